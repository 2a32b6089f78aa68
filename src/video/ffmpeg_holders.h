#pragma once

// One owner per FFmpeg object: each alias frees with the matching FFmpeg call,
// so every way out of a stage releases what the stage set up.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavfilter/avfilter.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include <memory>

// The static builds are checked here as the system build is by CMake: before
// libavformat 59, the RTSP option "timeout" turns RTSP into a listening server.
static_assert(LIBAVFORMAT_VERSION_MAJOR >= 59 && LIBAVCODEC_VERSION_MAJOR >= 59,
              "keycam needs FFmpeg 5.0 or newer (libavformat 59, libavcodec 59)");

namespace ffmpeg {

struct FrameFree { void operator()(AVFrame* f) const { av_frame_free(&f); } };
struct PacketFree { void operator()(AVPacket* p) const { av_packet_free(&p); } };
struct CodecContextFree { void operator()(AVCodecContext* c) const { avcodec_free_context(&c); } };
struct FormatInputClose { void operator()(AVFormatContext* f) const { avformat_close_input(&f); } };
struct FilterGraphFree { void operator()(AVFilterGraph* g) const { avfilter_graph_free(&g); } };
struct FilterInOutFree { void operator()(AVFilterInOut* io) const { avfilter_inout_free(&io); } };
struct ScalerFree { void operator()(SwsContext* s) const { sws_freeContext(s); } };
struct DictionaryFree { void operator()(AVDictionary* d) const { av_dict_free(&d); } };

using Frame = std::unique_ptr<AVFrame, FrameFree>;
using Packet = std::unique_ptr<AVPacket, PacketFree>;
using CodecContext = std::unique_ptr<AVCodecContext, CodecContextFree>;
using FormatInput = std::unique_ptr<AVFormatContext, FormatInputClose>;
using FilterGraph = std::unique_ptr<AVFilterGraph, FilterGraphFree>;
using FilterInOut = std::unique_ptr<AVFilterInOut, FilterInOutFree>;
using Scaler = std::unique_ptr<SwsContext, ScalerFree>;
using Dictionary = std::unique_ptr<AVDictionary, DictionaryFree>;

}  // namespace ffmpeg
