#include "video/StreamWorker.h"

#include "plugin/MyStreamDeckPlugin.h"
#include "plugin/default_images.h"
#include "plugin/status_texts.h"
#include "video/CallBackTimer.h"
#include "video/crop.h"
#include "video/decode_watch.h"
#include "video/ffmpeg_holders.h"
#include "video/file_pacer.h"
#include "video/key_image.h"
#include "video/reconnect_policy.h"
#include "video/retry_backoff.h"
#include "video/stream_detail.h"
#include "support/url_secrets.h"

#include <chrono>
#include <cstdio>
#include <string>

namespace {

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
      : plugin(plugin),
        timer(timer),
        context(context),
        timing(ReconnectTiming::Current()),
        unreadableBackoff(timing.unreadableFirst, timing.unreadableLongest),
        watchBackoff(timing.watchFirst, timing.watchLongest) {}

  void Run();

private:
  // Proceed: the attempt goes on. Retry: the next attempt follows.
  enum class Next { Proceed, Retry, End, EndOnRequest };

  Next Attempt();
  Next Pause();
  Next OpenInput(ffmpeg::FormatInput& input);
  Next OpenDecoder(AVFormatContext* input, ffmpeg::CodecContext& decoder, int& videoStream);
  Next Stream(AVFormatContext* input, AVCodecContext* decoder, int videoStream);
  int ShowDecodedPictures(AVCodecContext* decoder, AVFrame* picture, FilePacer& pacer, const CameraRecord& record);
  Next ReadFailed(int n, int error);
  Next DecodingFailed();
  // After a failed open or probe that leaves no countdown: Retry, after a
  // growing wait, when the camera may come back by itself; otherwise End.
  // The wait, if any, goes into nextTry for the failure's reason line.
  Next WatchOrEnd(int error, std::chrono::milliseconds& nextTry);
  void ShowPicture(const AVFrame* picture, const AVCodecContext* decoder, const CameraRecord& record);
  enum class ErrorImage { None, BeforeStatus, AfterStatus };
  // The console line, the status line, its reason and the error picture of a
  // failed step; with a next try, the reason says when it comes.
  void Fail(const char* status, ErrorImage errorImage, const std::string& reason,
            std::chrono::milliseconds nextTry = std::chrono::milliseconds{0});
  bool Stopped() const { return timer.StopRequested(); }

  MyStreamDeckPlugin& plugin;
  CallBackTimer& timer;
  const std::string& context;
  std::string url;
  const ReconnectTiming& timing;
  int budget = 0;
  // The wait before the next attempt that the countdown does not pace.
  std::chrono::milliseconds pendingWait{0};
  RetryBackoff unreadableBackoff;
  RetryBackoff watchBackoff;
  FfmpegErrorCapture ffmpegErrors;
};

void WorkerRun::Run() {
  CameraRecord record;
  // A key whose record is gone has nothing left to show.
  if (!plugin.CopyRecord(context, record)) return;
  url = record.url;
  plugin.ShowDefaultImage(kIdleImage, context, timer.id);
  budget = 0;

  Next next = Stopped() ? Next::EndOnRequest : Next::Retry;
  while (next == Next::Retry) {
    next = Attempt();
    if (next == Next::Retry && Stopped()) next = Next::EndOnRequest;
  }
  if (next == Next::EndOnRequest) plugin.ShowDefaultImage(kIdleImage, context, timer.id);
}

WorkerRun::Next WorkerRun::Attempt() {
  if (Next next = Pause(); next != Next::Proceed) return next;
  plugin.SetKeyTitle(kTitleProblem, context, timer.id);
  plugin.ShowStatus(kStatusOpen + url, context, timer.id);
  // A reason from an earlier attempt no longer applies.
  plugin.ShowDetail("", context, timer.id);
  ffmpegErrors.Clear();

  ffmpeg::FormatInput input;
  if (Next next = OpenInput(input); next != Next::Proceed) return next;
  ffmpeg::CodecContext decoder;
  int videoStream = -1;
  if (Next next = OpenDecoder(input.get(), decoder, videoStream); next != Next::Proceed) return next;
  return Stream(input.get(), decoder.get(), videoStream);
}

WorkerRun::Next WorkerRun::Pause() {
  if (budget <= 0) {
    // Not paced by the countdown: still never straight back at a failing camera.
    const std::chrono::milliseconds wait = pendingWait;
    pendingWait = std::chrono::milliseconds{0};
    return timer.SleepUnlessStopped(wait) ? Next::EndOnRequest : Next::Proceed;
  }
  plugin.ShowStatus(kStatusWaitBefore + std::to_string(budget) + kStatusWaitAfter, context, timer.id);
  // A stop cuts the pause short, so removing a key never waits out the countdown.
  if (timer.SleepUnlessStopped(timing.pause)) return Next::EndOnRequest;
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
  plugin.SetKeyTitle(kTitleConnecting, context, timer.id);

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
    std::chrono::milliseconds nextTry{0};
    // The countdown paces its own attempts; after its last, the camera is watched.
    const Next next = budget > 0 ? Next::Retry : WatchOrEnd(opened, nextTry);
    Fail(kErrorOpen, ErrorImage::BeforeStatus, FailureReason(opened, ffmpegErrors.Last()), nextTry);
    plugin.SetKeyTitle(kTitleProblem, context, timer.id);
    return next;
  }
  budget = 0;
  plugin.ShowStatus(kStatusConnected, context, timer.id);
  plugin.SetKeyTitle(kTitleProblem, context, timer.id);
  return Next::Proceed;
}

WorkerRun::Next WorkerRun::OpenDecoder(AVFormatContext* input, ffmpeg::CodecContext& decoder, int& videoStream) {
  if (const int found = avformat_find_stream_info(input, nullptr); found < 0) {
    if (Stopped()) return Next::EndOnRequest;
    std::chrono::milliseconds nextTry{0};
    const Next next = WatchOrEnd(found, nextTry);
    Fail(kErrorStreamInfo, ErrorImage::BeforeStatus, FailureReason(found, ffmpegErrors.Last()), nextTry);
    return next;
  }
  plugin.ShowStatus(kStatusFindingVideo, context, timer.id);

  for (unsigned i = 0; i < input->nb_streams && videoStream < 0; ++i)
    if (input->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) videoStream = static_cast<int>(i);
  if (videoStream < 0) {
    Fail(kErrorNoVideo, ErrorImage::None, kReasonNoVideo);
    return Next::End;
  }
  plugin.ShowStatus(kStatusFoundVideo, context, timer.id);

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
  plugin.ShowStatus(kStatusCodecOpened, context, timer.id);
  return Next::Proceed;
}

WorkerRun::Next WorkerRun::Stream(AVFormatContext* input, AVCodecContext* decoder, int videoStream) {
  ffmpeg::Frame picture(av_frame_alloc());
  PrintLine(kDumpSeparatorTop);
  av_dump_format(input, 0, kDumpLabel, 0);
  // Windows' C runtime buffers a redirected stderr; the description belongs beside its separators.
  std::fflush(stderr);
  PrintLine(kDumpSeparatorBottom);
  ffmpeg::Packet packet(av_packet_alloc());
  if (!picture || !packet) return Next::End;

  plugin.ShowStatus(kStatusStreaming, context, timer.id);
  plugin.ShowDetail(StreamLine(decoder->width, decoder->height, decoder->codec_id,
                               input->streams[videoStream]->avg_frame_rate),
                    context, timer.id);
  plugin.SetKeyTitle(kTitleNone, context, timer.id);

  FilePacer pacer(input, url, input->streams[videoStream]->time_base);
  DecodeWatch watch(DecodeWatch::Clock::now());
  CameraRecord record;
  int n = 0;
  for (;;) {
    // Read afresh for every packet, so a crop change shows on the next picture.
    plugin.CopyRecord(context, record);
    if (Stopped()) {
      plugin.ShowDefaultImage(kIdleImage, context, timer.id);
      return Next::Retry;
    }
    if (const int read = av_read_frame(input, packet.get()); read < 0) return ReadFailed(n, read);
    if (packet->stream_index != videoStream) {
      // Other streams (audio) are neither counted nor shown.
      av_packet_unref(packet.get());
      continue;
    }

    const bool accepted = avcodec_send_packet(decoder, packet.get()) >= 0;
    av_packet_unref(packet.get());
    if (accepted) {
      if (const char* status = AnimationStatus(n)) plugin.ShowStatus(status, context, timer.id);
      ++n;
    }
    const int shown = accepted ? ShowDecodedPictures(decoder, picture.get(), pacer, record) : 0;
    // A stop cut the wait for a picture short; the check above ends the stream.
    if (shown < 0) continue;
    // A damaged picture is dropped and the stream read on; only a decoder
    // that keeps failing costs the connection.
    if (shown > 0) {
      watch.Picture(DecodeWatch::Clock::now());
      unreadableBackoff.Worked();
      watchBackoff.Worked();
    } else if (watch.NoPicture(DecodeWatch::Clock::now())) {
      return DecodingFailed();
    }
  }
}

// Shows each picture the decoder has ready, when it is due; returns how many,
// or -1 when a stop cut the wait for one short. A rejected packet gives none.
int WorkerRun::ShowDecodedPictures(AVCodecContext* decoder, AVFrame* picture, FilePacer& pacer,
                                   const CameraRecord& record) {
  int shown = 0;
  while (avcodec_receive_frame(decoder, picture) >= 0) {
    const bool stopped = pacer.WaitFor(picture, timer);
    if (!stopped) ShowPicture(picture, decoder, record);
    av_frame_unref(picture);
    if (stopped) return -1;
    ++shown;
  }
  return shown;
}

WorkerRun::Next WorkerRun::DecodingFailed() {
  PrintLine(kErrorDecode);
  plugin.ShowStatus(kErrorDecode, context, timer.id);
  plugin.ShowDetail(FailureReason(AVERROR_INVALIDDATA, ffmpegErrors.Last()), context, timer.id);
  unreadableBackoff.Failed();
  pendingWait = unreadableBackoff.Current();
  return Next::Retry;
}

WorkerRun::Next WorkerRun::ReadFailed(int n, int error) {
  // A read cut short by a stop is no lost connection.
  if (Stopped()) return Next::Retry;
  if (n != 0) {
    plugin.ShowStatus(kErrorConnectionLost, context, timer.id);
    budget = timing.budget;
  } else {
    plugin.ShowStatus(kErrorUnreadable, context, timer.id);
    unreadableBackoff.Failed();
    pendingWait = unreadableBackoff.Current();
  }
  plugin.ShowDetail(FailureReason(error, ffmpegErrors.Last()), context, timer.id);
  return Next::Retry;
}

WorkerRun::Next WorkerRun::WatchOrEnd(int error, std::chrono::milliseconds& nextTry) {
  if (!MayComeBack(error, ffmpegErrors.Last())) return Next::End;
  watchBackoff.Failed();
  nextTry = pendingWait = watchBackoff.Current();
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
  plugin.SendKeyImage(imageText, context, timer.id);
}

void WorkerRun::Fail(const char* status, ErrorImage errorImage, const std::string& reason,
                     std::chrono::milliseconds nextTry) {
  std::printf("%s\n", MaskUrlPasswords(status).c_str());
  std::fflush(stdout);
  if (errorImage == ErrorImage::BeforeStatus) plugin.ShowDefaultImage(kErrorImage, context, timer.id);
  plugin.ShowStatus(status, context, timer.id);
  if (nextTry.count() > 0) {
    plugin.ShowNextTry(reason, nextTry, context, timer.id);
  } else {
    plugin.ShowDetail(reason, context, timer.id);
  }
  if (errorImage == ErrorImage::AfterStatus) plugin.ShowDefaultImage(kErrorImage, context, timer.id);
}

}  // namespace

void StreamWorker::operator()(const std::string& context) const {
  WorkerRun(*plugin, *ownTimer, context).Run();
}
