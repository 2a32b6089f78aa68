// CPU time per shown picture for a 720p H.264 camera, three ways:
//   (a) decoding alone, the floor that no key image can go below;
//   (b) keycam's whole per-picture path as a key's worker runs it: decode,
//       crop window, crop, the key's kept scaler and JPEG encoder, base64,
//       "setImage" message;
//   (c) FFmpeg's own command line doing the same crop, scale and JPEG work.
// (b) and (c) run at each key size of the Stream Deck models: 72, 96 and 120.
// Usage: bench_picture_path [repetitions [pictures]]

#include "bench_support.h"
#include "host/host_messages.h"
#include "video/crop.h"
#include "video/ffmpeg_holders.h"
#include "video/key_image.h"

#include <cstdio>
#include <ctime>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
// Zoom 2 at the centre: the 360 x 360 window at (460, 180), as in (c)'s filter.
constexpr int kZoom = 2;
constexpr char kCommandLineCrop[] = "crop=360:360:460:180";
// Standard and Neo/XL keys, and the largest, the Stream Deck +; the Mini's 80 lies between.
constexpr int kKeySides[] = {72, 96, 120};
constexpr char kContext[] = "0123456789ABCDEF0123456789ABCDEF";

struct Measurement {
  double cpuSeconds = 0;
  int pictures = 0;
  std::size_t messageBytes = 0;
};

// The camera side of a stream worker: one input, one single-threaded decoder.
class ClipDecoder {
public:
  bool Open(const std::string& clip) {
    AVFormatContext* opened = nullptr;
    if (avformat_open_input(&opened, clip.c_str(), nullptr, nullptr) < 0) return false;
    input.reset(opened);
    if (avformat_find_stream_info(input.get(), nullptr) < 0) return false;
    const AVCodec* codec = nullptr;
    streamIndex = av_find_best_stream(input.get(), AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (streamIndex < 0 || !codec) return false;
    decoder.reset(avcodec_alloc_context3(codec));
    if (!decoder || avcodec_parameters_to_context(decoder.get(), input->streams[streamIndex]->codecpar) < 0) {
      return false;
    }
    decoder->thread_count = 1;
    picture.reset(av_frame_alloc());
    packet.reset(av_packet_alloc());
    return picture && packet && avcodec_open2(decoder.get(), codec, nullptr) >= 0;
  }

  // Calls onPicture for every decoded picture, the decoder's tail included.
  template <typename OnPicture>
  int DecodeAll(OnPicture onPicture) {
    int count = 0;
    auto drain = [&] {
      while (avcodec_receive_frame(decoder.get(), picture.get()) >= 0) {
        onPicture(*decoder, picture.get());
        av_frame_unref(picture.get());
        ++count;
      }
    };
    while (av_read_frame(input.get(), packet.get()) >= 0) {
      if (packet->stream_index == streamIndex && avcodec_send_packet(decoder.get(), packet.get()) >= 0) drain();
      av_packet_unref(packet.get());
    }
    avcodec_send_packet(decoder.get(), nullptr);
    drain();
    return count;
  }

private:
  ffmpeg::FormatInput input;
  ffmpeg::CodecContext decoder;
  ffmpeg::Frame picture;
  ffmpeg::Packet packet;
  int streamIndex = -1;
};

template <typename OnPicture>
Measurement MeasureInProcess(const std::string& clip, OnPicture onPicture) {
  Measurement m;
  const double start = bench::ProcessCpuSeconds();
  ClipDecoder decoder;
  if (!decoder.Open(clip)) return m;
  m.pictures = decoder.DecodeAll([&](const AVCodecContext& context, const AVFrame* picture) {
    m.messageBytes += onPicture(context, picture);
  });
  m.cpuSeconds = bench::ProcessCpuSeconds() - start;
  return m;
}

Measurement DecodeAlone(const std::string& clip) {
  return MeasureInProcess(clip, [](const AVCodecContext&, const AVFrame*) { return std::size_t{0}; });
}

// CPU time of this thread, for splitting (b) into its stages.
double ThreadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

struct Stages {
  double crop = 0, scale = 0, encode = 0, message = 0;
};

// What a key's worker keeps from picture to picture.
struct KeyTools {
  PictureScaler scaler;
  KeyImageEncoder encoder;
};

// What the worker does for every picture, from the decoded picture to the
// text handed to the connection manager.
std::size_t KeyImageMessage(const AVCodecContext& decoder, const AVFrame* picture, int side, KeyTools& tools,
                            Stages& stages) {
  double mark = ThreadCpuSeconds();
  auto lap = [&mark](double& stage) {
    const double now = ThreadCpuSeconds();
    stage += now - mark;
    mark = now;
  };
  const CropWindow window = ComputeCropWindow(decoder.width, decoder.height, kZoom, 0, 0);
  const ffmpeg::Frame cut = CropFrame(picture, window.x, window.y, window.width, window.height);
  lap(stages.crop);
  if (!cut) return 0;
  const ffmpeg::Frame key = tools.scaler.Scale(cut.get(), side, side);
  lap(stages.scale);
  if (!key) return 0;
  std::string text;
  tools.encoder.Encode(key.get(), text);
  lap(stages.encode);
  const std::size_t size = SetImageText(text, kContext).size();
  lap(stages.message);
  return size;
}

Measurement FullPath(const std::string& clip, int side, Stages& stages) {
  KeyTools tools;
  return MeasureInProcess(clip, [side, &tools, &stages](const AVCodecContext& decoder, const AVFrame* picture) {
    return KeyImageMessage(decoder, picture, side, tools, stages);
  });
}

std::string CommandLineFilter(int side) {
  const std::string size = std::to_string(side);
  return std::string(kCommandLineCrop) + ",scale=" + size + ":" + size + ":flags=bicubic";
}

Measurement CommandLine(const std::string& clip, int pictures, int side) {
  const bench::ChildRun run =
      bench::RunChild({"ffmpeg", "-nostdin", "-hide_banner", "-threads", "1", "-i", clip, "-vf",
                       CommandLineFilter(side), "-c:v", "mjpeg", "-f", "null", "-"});
  Measurement m;
  if (run.exitStatus != 0) return m;
  m.cpuSeconds = run.cpuSeconds;
  m.pictures = pictures;  // the command line shows every picture of the clip
  return m;
}

int PositiveArgument(int argc, char** argv, int index, int fallback) {
  if (argc <= index) return fallback;
  const int value = std::atoi(argv[index]);
  return value > 0 ? value : fallback;
}

}  // namespace

int main(int argc, char** argv) {
  const int repetitions = PositiveArgument(argc, argv, 1, 5);
  const int frames = PositiveArgument(argc, argv, 2, 300);
  av_log_set_level(AV_LOG_ERROR);

  const bench::ScratchDir scratch;
  const std::string clip = bench::MakeH264Clip(scratch.path(), kWidth, kHeight, frames);
  if (clip.empty()) {
    std::fprintf(stderr, "could not generate the H.264 clip with the ffmpeg command line\n");
    return 1;
  }

  // Figures of one key side over the repetitions.
  struct SideFigures {
    int side = 0;
    std::vector<double> pathMs, commandMs;
    Stages stages;
    std::size_t messageBytes = 0;
  };
  std::vector<SideFigures> sides;
  for (const int side : kKeySides) sides.push_back({side, {}, {}, {}, 0});
  std::vector<double> decodeMs;
  int pictures = 0;
  for (int r = 0; r < repetitions; ++r) {
    const Measurement a = DecodeAlone(clip);
    if (a.pictures <= 0) {
      std::fprintf(stderr, "decoding alone failed\n");
      return 1;
    }
    pictures = a.pictures;
    decodeMs.push_back(1000 * a.cpuSeconds / a.pictures);
    std::printf("run %d: (a) %.3f ms", r + 1, decodeMs.back());
    for (SideFigures& figures : sides) {
      const Measurement b = FullPath(clip, figures.side, figures.stages);
      const Measurement c = CommandLine(clip, a.pictures, figures.side);
      if (b.pictures != a.pictures || c.pictures <= 0) {
        std::fprintf(stderr, "\na run at %d px failed: decode %d, path %d, command line %d pictures\n", figures.side,
                     a.pictures, b.pictures, c.pictures);
        return 1;
      }
      figures.pathMs.push_back(1000 * b.cpuSeconds / b.pictures);
      figures.commandMs.push_back(1000 * c.cpuSeconds / c.pictures);
      figures.messageBytes = b.messageBytes / b.pictures;
      std::printf("  | %d px: (b) %.3f ms  (c) %.3f ms", figures.side, figures.pathMs.back(), figures.commandMs.back());
    }
    std::printf("\n");
    std::fflush(stdout);
  }

  const double a = bench::Median(decodeMs);
  std::printf("\n%dx%d H.264, %d pictures, %d repetitions; median CPU time (user + system) per picture:\n", kWidth,
              kHeight, pictures, repetitions);
  std::printf("  (a) decode alone, 1 thread            %8.3f ms\n", a);
  const double perPicture = 1000.0 / (static_cast<double>(pictures) * repetitions);
  for (const SideFigures& figures : sides) {
    const double b = bench::Median(figures.pathMs);
    const double c = bench::Median(figures.commandMs);
    std::printf("\n  key side %d px:\n", figures.side);
    std::printf("  (b) keycam per-picture path           %8.3f ms  (%.3f ms above decoding)\n", b, b - a);
    std::printf("  (c) ffmpeg command line               %8.3f ms\n", c);
    std::printf("  (b)/(c) = %.3f  (target 1.25 or less)\n", b / c);
    std::printf("  (b)/(a) = %.3f\n", b / a);
    const Stages& stages = figures.stages;
    std::printf("  (b) stages, mean: crop %.3f ms, scaler %.3f ms, JPEG encoder %.3f ms, message %.3f ms\n",
                stages.crop * perPicture, stages.scale * perPicture, stages.encode * perPicture,
                stages.message * perPicture);
    std::printf("  setImage message: %zu bytes on average\n", figures.messageBytes);
  }
  return 0;
}
