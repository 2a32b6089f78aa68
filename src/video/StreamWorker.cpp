#include "video/StreamWorker.h"

#include "plugin/MyStreamDeckPlugin.h"
#include "plugin/default_images.h"
#include "plugin/status_texts.h"
#include "video/CallBackTimer.h"
#include "video/crop.h"
#include "video/ffmpeg_holders.h"
#include "video/key_image.h"
#include "video/stream_detail.h"
#include "support/url_secrets.h"

#include <chrono>
#include <cstdio>
#include <string>

namespace {

constexpr int kReconnectBudget = 100;
constexpr std::chrono::milliseconds kReconnectPause{5000};
// Only names the input in the console's stream description.
constexpr char kDumpLabel[] = "http://127.0.0.1:8080/mjpg/video.mjpg";
// FFmpeg evaluates these as expressions, in microseconds.
constexpr char kRtspSocketTimeout[] = "1000*1000";
// Long enough for a camera that sends a picture every two seconds, short
// enough that a stalled connection is noticed and reconnected.
constexpr char kHttpSocketTimeout[] = "5*1000*1000";

void PrintLine(const char* text) {
  std::fputs(text, stdout);
  std::fflush(stdout);
}

bool StartsWith(const std::string& text, const char* prefix) {
  return text.compare(0, std::char_traits<char>::length(prefix), prefix) == 0;
}

// Lets FFmpeg give up a blocking open, probe or read once the key is stopped.
int InterruptOnStop(void* timer) { return static_cast<CallBackTimer*>(timer)->StopRequested() ? 1 : 0; }

const char* AnimationStatus(int n) {
  if (n % 41 == 0) return kStatusStreamingDot1;
  if (n % 81 == 0) return kStatusStreamingDot2;
  if (n % 121 == 0) return kStatusStreamingDot3;
  return nullptr;
}

// One run of the worker for one key: connection attempts, each streaming until
// its connection ends, paced by the reconnect budget.
class WorkerRun {
public:
  WorkerRun(MyStreamDeckPlugin& plugin, CallBackTimer& timer, const std::string& context)
      : plugin(plugin), timer(timer), context(context) {}

  void Run();

private:
  // Proceed: the attempt goes on. Retry: the next attempt follows.
  enum class Next { Proceed, Retry, End, EndOnRequest };

  Next Attempt();
  Next Pause();
  Next OpenInput(ffmpeg::FormatInput& input);
  Next OpenDecoder(AVFormatContext* input, ffmpeg::CodecContext& decoder, int& videoStream);
  Next Stream(AVFormatContext* input, AVCodecContext* decoder, int videoStream);
  Next ReadFailed(int n, int error);
  void ShowPicture(const AVFrame* picture, const AVCodecContext* decoder, const CameraRecord& record);
  enum class ErrorImage { None, BeforeStatus, AfterStatus };
  // The console line, the status line and the error picture of a failed step.
  void Fail(const char* status, ErrorImage errorImage, const std::string& reason);
  bool Stopped() const { return timer.StopRequested(); }

  MyStreamDeckPlugin& plugin;
  CallBackTimer& timer;
  const std::string& context;
  std::string url;
  int budget = 0;
  FfmpegErrorCapture ffmpegErrors;
};

void WorkerRun::Run() {
  CameraRecord record;
  // A key whose record is gone has nothing left to show.
  if (!plugin.CopyRecord(context, record)) return;
  url = record.url;
  plugin.ShowDefaultImage(kIdleImage, context);
  budget = 0;

  Next next = Stopped() ? Next::EndOnRequest : Next::Retry;
  while (next == Next::Retry) {
    next = Attempt();
    if (next == Next::Retry && Stopped()) next = Next::EndOnRequest;
  }
  if (next == Next::EndOnRequest) plugin.ShowDefaultImage(kIdleImage, context);
}

WorkerRun::Next WorkerRun::Attempt() {
  if (Next next = Pause(); next != Next::Proceed) return next;
  plugin.SetKeyTitle(kTitleProblem, context);
  plugin.ShowStatus(kStatusOpen + url, context);
  // A reason from an earlier attempt no longer applies.
  plugin.ShowDetail("", context);
  ffmpegErrors.Clear();

  ffmpeg::FormatInput input;
  if (Next next = OpenInput(input); next != Next::Proceed) return next;
  ffmpeg::CodecContext decoder;
  int videoStream = -1;
  if (Next next = OpenDecoder(input.get(), decoder, videoStream); next != Next::Proceed) return next;
  return Stream(input.get(), decoder.get(), videoStream);
}

WorkerRun::Next WorkerRun::Pause() {
  if (budget <= 0) return Next::Proceed;
  plugin.ShowStatus(kStatusWaitBefore + std::to_string(budget) + kStatusWaitAfter, context);
  // A stop cuts the pause short, so removing a key never waits out the countdown.
  if (timer.SleepUnlessStopped(kReconnectPause)) return Next::EndOnRequest;
  --budget;
  return Next::Proceed;
}

WorkerRun::Next WorkerRun::OpenInput(ffmpeg::FormatInput& input) {
  AVFormatContext* format = avformat_alloc_context();
  if (format == nullptr) {
    Fail(kErrorOpen, ErrorImage::BeforeStatus, FailureReason(AVERROR(ENOMEM)));
    return Next::End;
  }
  format->interrupt_callback = {InterruptOnStop, &timer};
  plugin.SetKeyTitle(kTitleConnecting, context);

  AVDictionary* options = nullptr;
  av_dict_set(&options, "rtsp_transport", "tcp", 0);
  if (StartsWith(url, "rtsp")) av_dict_set(&options, "timeout", kRtspSocketTimeout, 0);
  if (StartsWith(url, "http")) av_dict_set(&options, "timeout", kHttpSocketTimeout, 0);

  // On failure FFmpeg frees the format context itself.
  const int opened = avformat_open_input(&format, url.c_str(), nullptr, &options);
  ffmpeg::Dictionary unusedOptions(options);
  input.reset(format);

  if (opened != 0) {
    if (Stopped()) return Next::EndOnRequest;
    Fail(kErrorOpen, ErrorImage::BeforeStatus, FailureReason(opened, ffmpegErrors.Last()));
    plugin.SetKeyTitle(kTitleProblem, context);
    return budget > 0 ? Next::Retry : Next::End;
  }
  budget = 0;
  plugin.ShowStatus(kStatusConnected, context);
  plugin.SetKeyTitle(kTitleProblem, context);
  return Next::Proceed;
}

WorkerRun::Next WorkerRun::OpenDecoder(AVFormatContext* input, ffmpeg::CodecContext& decoder, int& videoStream) {
  if (const int found = avformat_find_stream_info(input, nullptr); found < 0) {
    if (Stopped()) return Next::EndOnRequest;
    Fail(kErrorStreamInfo, ErrorImage::BeforeStatus, FailureReason(found, ffmpegErrors.Last()));
    return Next::End;
  }
  plugin.ShowStatus(kStatusFindingVideo, context);

  for (unsigned i = 0; i < input->nb_streams && videoStream < 0; ++i)
    if (input->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) videoStream = static_cast<int>(i);
  if (videoStream < 0) {
    Fail(kErrorNoVideo, ErrorImage::None, kReasonNoVideo);
    return Next::End;
  }
  plugin.ShowStatus(kStatusFoundVideo, context);

  const AVStream* stream = input->streams[videoStream];
  const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
  if (codec == nullptr) {
    Fail(kErrorNoCodec, ErrorImage::AfterStatus, kReasonUnsupportedCodec);
    return Next::End;
  }
  decoder.reset(avcodec_alloc_context3(codec));
  int opened = decoder ? avcodec_parameters_to_context(decoder.get(), stream->codecpar) : AVERROR(ENOMEM);
  if (opened >= 0) {
    decoder->pkt_timebase = stream->time_base;
    opened = avcodec_open2(decoder.get(), codec, nullptr);
  }
  if (opened < 0) {
    Fail(kErrorCodecOpen, ErrorImage::AfterStatus, FailureReason(opened, ffmpegErrors.Last()));
    return Next::End;
  }
  plugin.ShowStatus(kStatusCodecOpened, context);
  return Next::Proceed;
}

WorkerRun::Next WorkerRun::Stream(AVFormatContext* input, AVCodecContext* decoder, int videoStream) {
  ffmpeg::Frame picture(av_frame_alloc());
  PrintLine(kDumpSeparatorTop);
  av_dump_format(input, 0, kDumpLabel, 0);
  PrintLine(kDumpSeparatorBottom);
  ffmpeg::Packet packet(av_packet_alloc());
  if (!picture || !packet) return Next::End;

  plugin.ShowStatus(kStatusStreaming, context);
  plugin.ShowDetail(StreamLine(decoder->width, decoder->height, decoder->codec_id,
                               input->streams[videoStream]->avg_frame_rate),
                    context);
  plugin.SetKeyTitle(kTitleNone, context);

  CameraRecord record;
  int n = 0;
  for (;;) {
    // Read afresh for every packet, so a crop change shows on the next picture.
    plugin.CopyRecord(context, record);
    if (Stopped()) {
      plugin.ShowDefaultImage(kIdleImage, context);
      return Next::Retry;
    }
    if (const int read = av_read_frame(input, packet.get()); read < 0) return ReadFailed(n, read);
    if (packet->stream_index != videoStream) {
      // Other streams (audio) are neither counted nor shown.
      av_packet_unref(packet.get());
      continue;
    }

    int decoded = avcodec_send_packet(decoder, packet.get());
    av_packet_unref(packet.get());
    if (decoded >= 0) {
      if (const char* status = AnimationStatus(n)) plugin.ShowStatus(status, context);
      ++n;
      while ((decoded = avcodec_receive_frame(decoder, picture.get())) >= 0) {
        ShowPicture(picture.get(), decoder, record);
        av_frame_unref(picture.get());
      }
      if (decoded == AVERROR(EAGAIN) || decoded == AVERROR_EOF) decoded = 0;
    }
    if (decoded < 0) {
      PrintLine(kErrorDecode);
      plugin.ShowStatus(kErrorDecode, context);
      plugin.ShowDetail(FailureReason(decoded, ffmpegErrors.Last()), context);
      return Next::Retry;
    }
  }
}

WorkerRun::Next WorkerRun::ReadFailed(int n, int error) {
  // A read cut short by a stop is no lost connection.
  if (Stopped()) return Next::Retry;
  if (n != 0) {
    plugin.ShowStatus(kErrorConnectionLost, context);
    budget = kReconnectBudget;
  } else {
    plugin.ShowStatus(kErrorUnreadable, context);
  }
  plugin.ShowDetail(FailureReason(error, ffmpegErrors.Last()), context);
  return Next::Retry;
}

void WorkerRun::ShowPicture(const AVFrame* picture, const AVCodecContext* decoder, const CameraRecord& record) {
  const bool present = plugin.HasRecord(context);
  const int zoom = present ? record.zoom : 1;
  const int x = present ? record.x : 0;
  const int y = present ? record.y : 0;

  // The picture's own size: a camera may change resolution without a reconnect.
  const CropWindow window = ComputeCropWindow(picture->width, picture->height, zoom, x, y);
  ffmpeg::Frame cropped = CropFrame(picture, window.x, window.y, window.side, window.side);
  if (!cropped) return;
  ffmpeg::Frame keyPicture = ScaleToKeyPicture(cropped.get());
  cropped.reset();
  if (!keyPicture) return;

  std::string imageText;
  EncodeKeyImage(decoder, keyPicture.get(), imageText);
  keyPicture.reset();
  plugin.SendKeyImage(imageText, context);
}

void WorkerRun::Fail(const char* status, ErrorImage errorImage, const std::string& reason) {
  std::printf("%s\n", MaskUrlPasswords(status).c_str());
  std::fflush(stdout);
  if (errorImage == ErrorImage::BeforeStatus) plugin.ShowDefaultImage(kErrorImage, context);
  plugin.ShowStatus(status, context);
  plugin.ShowDetail(reason, context);
  if (errorImage == ErrorImage::AfterStatus) plugin.ShowDefaultImage(kErrorImage, context);
}

}  // namespace

void StreamWorker::operator()(const std::string& context) const {
  WorkerRun(*plugin, *ownTimer, context).Run();
}
