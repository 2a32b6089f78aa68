#include "video/camera_connection.h"

#include "platform/local_time.h"
#include "support/url_secrets.h"
#include "video/camera_source.h"
#include "video/decode_demand.h"
#include "video/decode_watch.h"
#include "video/ffmpeg_holders.h"
#include "video/file_pacer.h"
#include "video/onvif_input.h"
#include "video/reconnect_policy.h"
#include "video/retry_backoff.h"
#include "video/stream_detail.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <utility>

namespace {

using std::chrono::milliseconds;

constexpr char kDumpSeparatorTop[] = "---------------- File Information ---------------\n";
constexpr char kDumpSeparatorBottom[] = "-------------------------------------------------\n";
// FFmpeg evaluates these as expressions, in microseconds.
constexpr char kRtspSocketTimeout[] = "1000*1000";
// Over UDP only silence tells of a camera that has gone, and its first
// packets come later after the PLAY than over the connection.
constexpr char kRtspUdpTimeout[] = "5*1000*1000";
// Long enough for a camera that sends a picture every two seconds, short
// enough that a stalled connection is noticed and reconnected.
constexpr char kHttpSocketTimeout[] = "5*1000*1000";

bool StartsWith(const std::string& text, const char* prefix) {
  return text.compare(0, std::char_traits<char>::length(prefix), prefix) == 0;
}

// What ShowDecodedPictures gives instead of a count.
constexpr int kAbandoned = -1;
constexpr int kNoMemory = -2;

// Lets FFmpeg give up a blocking open, probe or read once every key has left.
int InterruptWhenAbandoned(void* source) { return static_cast<CameraSource*>(source)->Abandoned() ? 1 : 0; }

StreamReport Report(StreamStep step, std::string text = std::string(), milliseconds nextTry = milliseconds{0}) {
  StreamReport report;
  report.step = step;
  report.text = std::move(text);
  report.nextTry = nextTry;
  return report;
}

// The life of a camera's connection, one state at a time. Every change of
// state goes through Enter; Run does each state's work, which ends in the
// next state:
//
//   start -----------------------------------------------> kAttempt
//   kAttempt       stream lost ----------------------------> kCountingDown (budget set)
//   kAttempt       open failed, budget left ---------------> kCountingDown
//   kAttempt       failed, may come back by itself --------> kBackingOff (pendingWait grows)
//   kAttempt       one picture, then the input ended ------> kStill
//   kAttempt       failed, cannot mend by itself ----------> kGivenUp
//   kCountingDown  its pause (budget - 1) -----------------> kAttempt
//   kBackingOff    its wait -------------------------------> kAttempt
//   kStill         its keys' refresh time -----------------> kAttempt, a quiet fetch
//   kGivenUp       a key asks again -----------------------> kAttempt
//   any wait       a key asks for a fresh try (Connect) ---> kAttempt, fresh
//   any state      every key has left ---------------------> kEnded
class ConnectionRun {
public:
  explicit ConnectionRun(CameraSource& source)
      : source(source),
        url(source.Url()),
        timing(ReconnectTiming::Current()),
        unreadableBackoff(timing.unreadableFirst, timing.unreadableLongest),
        watchBackoff(timing.watchFirst, timing.watchLongest) {}

  void Run();

private:
  enum class State {
    kAttempt,       // open, probe, set up the decoder and stream
    kCountingDown,  // the stream was lost: paced attempts, budget of them left
    kBackingOff,    // a failure that may mend: one wait, pendingWait, first
    kStill,         // a still camera between its fetches
    kGivenUp,       // a failure that cannot mend by itself: until a key asks again
    kEnded,         // every key has left
  };
  void Enter(State next) { state = next; }

  // Each state's work, and the state that follows. Within an attempt, the
  // steps return kAttempt while it goes on.
  State Attempt();
  State CountDown();
  // After a wait: cut short, it is a fresh try, or the end once every key has left.
  State AfterWait(bool cutShort);
  State OpenInput(ffmpeg::FormatInput& input);
  // One avformat_open_input over the current RTSP transport; its result.
  int OpenOverTransport(ffmpeg::FormatInput& input);
  State OpenDecoder(AVFormatContext* input, ffmpeg::CodecContext& decoder, int& videoStream);
  State Stream(AVFormatContext* input, AVCodecContext* decoder, int videoStream);
  struct Decoded {
    bool accepted = false;   // the decoder took the packet
    int shown = 0;           // pictures handed to the keys
    bool abandoned = false;  // every key left while a picture was held back
    bool outOfMemory = false;  // no memory for a picture's reference
  };
  // Gives the decoder a packet (null: the input has ended, so it hands out
  // what it still holds) and the keys every picture it has ready, each
  // counted packet before the pictures made of it.
  Decoded Decode(AVCodecContext* decoder, const AVPacket* packet, AVFrame* picture, FilePacer& pacer,
                 DecodeDemand& demand);
  // Hands each picture the decoder has ready to the keys, when it is due;
  // how many, kAbandoned when every key left while one was held back, or
  // kNoMemory when a picture's reference could not be made.
  // uncounted: packets the keys have not been told of, told with the first
  // picture handed over, and then zero.
  int ShowDecodedPictures(AVCodecContext* decoder, AVFrame* picture, FilePacer& pacer, DecodeDemand& demand,
                          int& uncounted);
  // A video packet the decoder took, or that no key needed decoded: the keys' animation counts it.
  void CountPacket();
  State ReadFailed(int n, int error);
  State DecodingFailed();
  // No memory for the input, the decoder, a picture or a packet: told, and
  // tried again later, like every failure that may mend.
  State OutOfMemory();
  // After a failed open or probe that leaves no countdown: backing off, with
  // a growing wait, when the camera may come back by itself; otherwise given up.
  State WatchOrGiveUp(int error, milliseconds& nextTry);
  // The input ended after its only picture: a still camera, fetched again
  // after its keys' refresh time, quietly.
  State StillPictureShown();
  // What the keys hear: a still camera's fetches show no connecting steps,
  // only its pictures and failures.
  void Emit(const StreamReport& report);
  // The input's description on the console, as FFmpeg gives it, under the
  // camera's own address with its password masked.
  void DescribeInput(AVFormatContext* input) const;
  // Why the camera failed; FFmpeg's reason for a local file, which delivers
  // nothing from a camera.
  std::string Reason(int error, bool delivered) const;
  // A key asked for a fresh try: no countdown, no wait.
  void FreshStart();

  CameraSource& source;
  const std::string url;
  // What FFmpeg opens: the URL itself, or the stream an onvif:// camera named at this open.
  std::string inputUrl;
  const ReconnectTiming& timing;
  State state = State::kAttempt;
  // kCountingDown's attempts left; zero outside a countdown.
  int budget = 0;
  // kBackingOff's wait.
  milliseconds pendingWait{0};
  RetryBackoff unreadableBackoff;
  RetryBackoff watchBackoff;
  FfmpegErrorCapture ffmpegErrors;
  // This attempt is a still camera's fetch: its keys hear no connecting
  // steps, only its picture or its failure.
  bool quietFetch = false;
  // Video packets the decoder took since the stream began.
  int packets = 0;
  // kStill's: when the last picture came; the next fetch is due a refresh time later.
  std::chrono::steady_clock::time_point stillShownAt{};
  // The RTSP camera answered that it does not stream over TCP; kept for its
  // reconnects until a key asks for a fresh try.
  bool overUdp = false;
};

void ConnectionRun::Emit(const StreamReport& report) {
  if (IsProgress(report.step)) {
    if (quietFetch) return;
  } else if (report.step != StreamStep::kSnapshot) {
    // A failed fetch is a lost camera like any other, told in full from now on.
    quietFetch = false;
  }
  source.Emit(report);
}

void ConnectionRun::DescribeInput(AVFormatContext* input) const {
  std::fputs(kDumpSeparatorTop, stdout);
  std::fflush(stdout);
  av_dump_format(input, 0, MaskUrlPasswords(url).c_str(), 0);
  // Windows' C runtime buffers a redirected stderr; the description belongs beside its separators.
  std::fflush(stderr);
  std::fputs(kDumpSeparatorBottom, stdout);
  std::fflush(stdout);
}

std::string ConnectionRun::Reason(int error, bool delivered) const {
  if (NamesLocalFile(url)) return FailureReason(error, ffmpegErrors.Last());
  return StreamFailureReason(error, delivered, ffmpegErrors.Last());
}

void ConnectionRun::Run() {
  while (state != State::kEnded) {
    if (source.Abandoned()) {
      Enter(State::kEnded);
      continue;
    }
    switch (state) {
      case State::kAttempt:
        Enter(Attempt());
        break;
      case State::kCountingDown:
        Enter(CountDown());
        break;
      case State::kBackingOff:
        // Not paced by the countdown: still never straight back at a failing camera.
        Enter(AfterWait(source.Sleep(std::exchange(pendingWait, milliseconds{0}))));
        break;
      case State::kStill:
        // The refresh time is asked again while waiting: a key may change it meanwhile.
        quietFetch = true;
        Enter(AfterWait(source.WaitForRefresh(stillShownAt)));
        break;
      case State::kGivenUp:
        source.WaitForRetry();
        Enter(AfterWait(true));
        break;
      case State::kEnded:
        break;
    }
  }
}

void ConnectionRun::FreshStart() {
  budget = 0;
  quietFetch = false;
  overUdp = false;
  pendingWait = milliseconds{0};
  unreadableBackoff.Worked();
  watchBackoff.Worked();
}

ConnectionRun::State ConnectionRun::AfterWait(bool cutShort) {
  if (source.Abandoned()) return State::kEnded;
  if (cutShort) {
    source.TakeRetryRequest();
    FreshStart();
  }
  return State::kAttempt;
}

ConnectionRun::State ConnectionRun::CountDown() {
  if (source.TakeRetryRequest()) {
    FreshStart();
    return State::kAttempt;
  }
  StreamReport pausing = Report(StreamStep::kPausing);
  pausing.budget = budget;
  Emit(pausing);
  if (source.Sleep(timing.pause)) return AfterWait(true);
  --budget;
  return State::kAttempt;
}

ConnectionRun::State ConnectionRun::Attempt() {
  // A key asked for a fresh try since the last wait: this attempt is one.
  if (source.TakeRetryRequest()) FreshStart();
  Emit(Report(StreamStep::kOpening, url));
  ffmpegErrors.Clear();

  ffmpeg::FormatInput input;
  if (State next = OpenInput(input); next != State::kAttempt) return next;
  ffmpeg::CodecContext decoder;
  int videoStream = -1;
  if (State next = OpenDecoder(input.get(), decoder, videoStream); next != State::kAttempt) return next;
  return Stream(input.get(), decoder.get(), videoStream);
}

int ConnectionRun::OpenOverTransport(ffmpeg::FormatInput& input) {
  AVFormatContext* format = avformat_alloc_context();
  if (format == nullptr) return AVERROR(ENOMEM);
  format->interrupt_callback = {InterruptWhenAbandoned, &source};

  AVDictionary* options = nullptr;
  av_dict_set(&options, "rtsp_transport", overUdp ? "udp" : "tcp", 0);
  if (StartsWith(inputUrl, "rtsp"))
    av_dict_set(&options, "timeout", overUdp ? kRtspUdpTimeout : kRtspSocketTimeout, 0);
  if (StartsWith(inputUrl, "http")) av_dict_set(&options, "timeout", kHttpSocketTimeout, 0);

  // On failure FFmpeg frees the format context itself.
  const int opened = avformat_open_input(&format, inputUrl.c_str(), nullptr, &options);
  ffmpeg::Dictionary unusedOptions(options);
  input.reset(format);
  return opened;
}

ConnectionRun::State ConnectionRun::OpenInput(ffmpeg::FormatInput& input) {
  // An onvif:// camera is asked for its stream at every open: it may have changed since.
  const InputAddress address = ResolveInput(source, url, [this](const StreamReport& report) { Emit(report); });
  inputUrl = address.url;
  Emit(Report(StreamStep::kConnecting));
  int opened = address.error != 0 ? address.error : OpenOverTransport(input);
  // "461 Unsupported transport": the camera takes the other one, so the same
  // attempt is made over it.
  if (opened == AVERROR(EPROTONOSUPPORT) && StartsWith(inputUrl, "rtsp") && !source.Abandoned()) {
    overUdp = !overUdp;
    opened = OpenOverTransport(input);
  }

  if (opened != 0) {
    if (source.Abandoned()) return State::kEnded;
    if (opened == AVERROR(ENOMEM)) return OutOfMemory();
    // The countdown paces its own attempts, each after its pause; after its
    // last, the camera is watched.
    milliseconds nextTry{0};
    State next = State::kCountingDown;
    if (budget > 0) {
      nextTry = timing.pause;
    } else {
      next = WatchOrGiveUp(opened, nextTry);
    }
    Emit(Report(StreamStep::kOpenFailed, address.error != 0 ? address.reason : Reason(opened, false), nextTry));
    return next;
  }
  budget = 0;
  Emit(Report(StreamStep::kConnected));
  return State::kAttempt;
}

ConnectionRun::State ConnectionRun::OpenDecoder(AVFormatContext* input, ffmpeg::CodecContext& decoder,
                                               int& videoStream) {
  if (const int found = avformat_find_stream_info(input, nullptr); found < 0) {
    if (source.Abandoned()) return State::kEnded;
    milliseconds nextTry{0};
    const State next = WatchOrGiveUp(found, nextTry);
    Emit(Report(StreamStep::kProbeFailed, Reason(found, false), nextTry));
    return next;
  }
  Emit(Report(StreamStep::kFindingVideo));

  for (unsigned i = 0; i < input->nb_streams && videoStream < 0; ++i)
    if (input->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) videoStream = static_cast<int>(i);
  if (videoStream < 0) {
    Emit(Report(StreamStep::kNoVideo, kReasonNoVideo));
    return State::kGivenUp;
  }
  Emit(Report(StreamStep::kFoundVideo));

  const AVStream* stream = input->streams[videoStream];
  const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
  if (codec == nullptr) {
    Emit(Report(StreamStep::kNoDecoder, kReasonUnsupportedCodec));
    return State::kGivenUp;
  }
  decoder.reset(avcodec_alloc_context3(codec));
  if (!decoder) return OutOfMemory();
  int opened = avcodec_parameters_to_context(decoder.get(), stream->codecpar);
  if (opened == AVERROR(ENOMEM)) return OutOfMemory();
  if (opened >= 0) {
    decoder->pkt_timebase = stream->time_base;
    opened = avcodec_open2(decoder.get(), codec, nullptr);
  }
  if (opened < 0) {
    Emit(Report(StreamStep::kDecoderFailed, FailureReason(opened, ffmpegErrors.Last())));
    return State::kGivenUp;
  }
  Emit(Report(StreamStep::kDecoderOpened));
  return State::kAttempt;
}

ConnectionRun::State ConnectionRun::Stream(AVFormatContext* input, AVCodecContext* decoder, int videoStream) {
  ffmpeg::Frame picture(av_frame_alloc());
  // A still camera's quiet fetches would repeat its description every few seconds.
  if (!quietFetch) DescribeInput(input);
  ffmpeg::Packet packet(av_packet_alloc());
  if (!picture || !packet) return OutOfMemory();

  std::string line = StreamLine(decoder->width, decoder->height, decoder->codec_id,
                                input->streams[videoStream]->avg_frame_rate);
  if (overUdp) line += kDetailOverUdp;
  const StreamReport streaming = Report(StreamStep::kStreaming, std::move(line));
  Emit(streaming);

  FilePacer pacer(input, url, input->streams[videoStream]->time_base);
  DecodeDemand demand(decoder, input->streams[videoStream]->time_base);
  DecodeWatch watch(DecodeWatch::Clock::now());
  packets = 0;
  int videoPackets = 0;  // read, decoded or not
  int pictures = 0;
  for (;;) {
    if (source.Abandoned()) return State::kEnded;
    if (const int read = av_read_frame(input, packet.get()); read < 0) {
      if (read == AVERROR_EOF) {
        // The decoder may still hold the input's last pictures.
        const Decoded last = Decode(decoder, nullptr, picture.get(), pacer, demand);
        if (last.abandoned) return State::kEnded;
        if (last.outOfMemory) return OutOfMemory();
        pictures += last.shown;
        // One picture in all, and nothing else read: a capped stream that
        // ends is no still camera for having shown one picture of many.
        if (pictures == 1 && videoPackets == 1) return StillPictureShown();
      }
      return ReadFailed(packets, read);
    }
    if (packet->stream_index != videoStream) {
      // Other streams (audio) are neither counted nor shown.
      av_packet_unref(packet.get());
      continue;
    }

    ++videoPackets;
    const auto now = std::chrono::steady_clock::now();
    const bool decode = demand.Decode(decoder, *packet, source.PictureDemand(now));
    const bool pictureExpected = decode && demand.ExpectsPicture(*packet);
    Decoded decoded;
    if (decode) {
      decoded = Decode(decoder, packet.get(), picture.get(), pacer, demand);
    } else {
      CountPacket();
    }
    av_packet_unref(packet.get());
    if (decoded.abandoned) return State::kEnded;
    if (decoded.outOfMemory) return OutOfMemory();
    // A damaged picture is dropped and the stream read on; only a decoder
    // that keeps failing costs the connection.
    if (decoded.shown > 0) {
      pictures += decoded.shown;
      if (quietFetch && pictures > 1) {
        // The still camera streams now.
        quietFetch = false;
        Emit(streaming);
      }
      watch.Picture(DecodeWatch::Clock::now());
      unreadableBackoff.Worked();
      watchBackoff.Worked();
    } else if (pictureExpected && watch.NoPicture(DecodeWatch::Clock::now())) {
      return DecodingFailed();
    }
  }
}

ConnectionRun::Decoded ConnectionRun::Decode(AVCodecContext* decoder, const AVPacket* packet, AVFrame* picture,
                                             FilePacer& pacer, DecodeDemand& demand) {
  Decoded result;
  int sent = avcodec_send_packet(decoder, packet);
  // The decoder's output is full: once its pictures are taken, the same packet goes again.
  while (sent == AVERROR(EAGAIN)) {
    int none = 0;
    const int shown = ShowDecodedPictures(decoder, picture, pacer, demand, none);
    if (shown < 0) {
      result.abandoned = shown == kAbandoned;
      result.outOfMemory = shown == kNoMemory;
      return result;
    }
    result.shown += shown;
    if (shown == 0) break;  // nothing to take: a decoder that breaks its word is not asked forever
    sent = avcodec_send_packet(decoder, packet);
  }
  result.accepted = sent >= 0;
  if (!result.accepted) return result;
  // Counted with the first picture it gives, if any: the keys' workers wake
  // once for both.
  int uncounted = packet != nullptr ? 1 : 0;
  const int shown = ShowDecodedPictures(decoder, picture, pacer, demand, uncounted);
  if (uncounted > 0) CountPacket();
  if (shown < 0) {
    result.abandoned = shown == kAbandoned;
    result.outOfMemory = shown == kNoMemory;
    return result;
  }
  result.shown += shown;
  return result;
}

int ConnectionRun::ShowDecodedPictures(AVCodecContext* decoder, AVFrame* picture, FilePacer& pacer,
                                       DecodeDemand& demand, int& uncounted) {
  int shown = 0;
  while (avcodec_receive_frame(decoder, picture) >= 0) {
    demand.PictureDecoded(*picture);
    const bool cutShort = pacer.WaitFor(picture, [this](milliseconds wait) { return source.Pace(wait); });
    SharedFrame shared = cutShort ? nullptr : ShareFrame(picture);
    av_frame_unref(picture);
    if (cutShort) return kAbandoned;
    if (!shared) return kNoMemory;
    const int counted = std::exchange(uncounted, 0);
    packets += counted;
    source.EmitPicture(std::move(shared), quietFetch ? 0 : counted);
    ++shown;
  }
  return shown;
}

void ConnectionRun::CountPacket() {
  if (!quietFetch) source.EmitPacket();
  ++packets;
}

ConnectionRun::State ConnectionRun::DecodingFailed() {
  unreadableBackoff.Failed();
  pendingWait = unreadableBackoff.Current();
  Emit(Report(StreamStep::kUndecodable, FailureReason(AVERROR_INVALIDDATA, ffmpegErrors.Last()), pendingWait));
  return State::kBackingOff;
}

ConnectionRun::State ConnectionRun::OutOfMemory() {
  unreadableBackoff.Failed();
  pendingWait = unreadableBackoff.Current();
  Emit(Report(StreamStep::kDecoderFailed, FailureReason(AVERROR(ENOMEM), ffmpegErrors.Last()), pendingWait));
  return State::kBackingOff;
}

ConnectionRun::State ConnectionRun::ReadFailed(int n, int error) {
  // A read cut short because every key left is no lost connection.
  if (source.Abandoned()) return State::kEnded;
  const std::string reason = Reason(error, n != 0);
  if (n != 0) {
    budget = timing.budget;
    // The countdown's first attempt comes after its pause.
    Emit(Report(StreamStep::kConnectionLost, reason, timing.pause));
    return State::kCountingDown;
  }
  unreadableBackoff.Failed();
  pendingWait = unreadableBackoff.Current();
  Emit(Report(StreamStep::kUnreadable, reason, pendingWait));
  return State::kBackingOff;
}

ConnectionRun::State ConnectionRun::StillPictureShown() {
  stillShownAt = std::chrono::steady_clock::now();
  unreadableBackoff.Worked();
  watchBackoff.Worked();
  StreamReport shown = Report(StreamStep::kSnapshot, LocalTimeOfDay());
  shown.refresh = source.SnapshotRefresh();
  Emit(shown);
  return State::kStill;
}

ConnectionRun::State ConnectionRun::WatchOrGiveUp(int error, milliseconds& nextTry) {
  if (!MayComeBack(error, ffmpegErrors.Last())) return State::kGivenUp;
  watchBackoff.Failed();
  nextTry = pendingWait = watchBackoff.Current();
  return State::kBackingOff;
}

}  // namespace

void RunConnection(CameraSource& source) { ConnectionRun(source).Run(); }
