#include "video/crop.h"

extern "C" {
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/pixdesc.h>
}

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace {

// exact: the window starts where it was asked to, at odd x and y too; the
// filter would otherwise round them down to the chroma's grid, and a block's
// neighbouring cells would share a column of pixels.
constexpr char kCropTemplate[] =
    "buffer=video_size=%dx%d:pix_fmt=%d:time_base=1/1:pixel_aspect=0/1[in];"
    "[in]crop=x=%d:y=%d:out_w=%d:out_h=%d:exact=1[out];[out]buffersink";

// Graph parsing names each filter after its type and position in the chain.
constexpr char kSourceName[] = "Parsed_buffer_0";
constexpr char kSinkName[] = "Parsed_buffersink_2";

constexpr double kLargestZoom = 1e12;

int ClampToInt(std::int64_t value, std::int64_t low, std::int64_t high) {
  return static_cast<int>(std::clamp(value, low, high));
}

}  // namespace

CropWindow ComputeCropWindow(int width, int height, double zoom, int x, int y, Proportions shape) {
  // 64-bit throughout: settings come from the property inspector as free text,
  // and a large x or y must clamp rather than wrap.
  const std::int64_t w = width;
  const std::int64_t h = height;
  const std::int64_t sw = std::max(shape.width, 1);
  const std::int64_t sh = std::max(shape.height, 1);
  // Written so that NaN counts as 1 too; the upper bound only keeps the
  // rounding in range, far beyond a one-pixel window.
  const double bounded = zoom >= 1 ? std::min(zoom, kLargestZoom) : 1.0;
  const std::int64_t hundredths = std::llround(bounded * 100);

  std::int64_t windowHeight = (h * 100) / hundredths;
  std::int64_t windowWidth = windowHeight * sw / sh;
  // Portrait pictures and zooms beyond the height would give a window that
  // does not fit: it takes the picture's width, in its own shape.
  if (windowWidth > w) {
    windowWidth = w;
    windowHeight = w * sh / sw;
  }
  windowHeight = std::min(windowHeight, h);
  // At least one pixel each way, so the crop has something to cut.
  if (w >= 1 && h >= 1) {
    windowWidth = std::max<std::int64_t>(windowWidth, 1);
    windowHeight = std::max<std::int64_t>(windowHeight, 1);
  } else {
    windowWidth = windowHeight = 0;
  }

  const std::int64_t cx = ((static_cast<std::int64_t>(x) + 100) * (w - windowWidth)) / 200;
  const std::int64_t cy = ((static_cast<std::int64_t>(y) + 100) * (h - windowHeight)) / 200;

  CropWindow window;
  window.width = static_cast<int>(windowWidth);
  window.height = static_cast<int>(windowHeight);
  window.x = ClampToInt(cx, 0, std::max<std::int64_t>(w - windowWidth, 0));
  window.y = ClampToInt(cy, 0, std::max<std::int64_t>(h - windowHeight, 0));
  return window;
}

CropWindow ComputeBlockCellWindow(int width, int height, const BlockCell& cell, Proportions shape) {
  const bool inside = cell.columns > 0 && cell.rows > 0 && cell.column >= 0 && cell.row >= 0 &&
                      cell.column < cell.columns && cell.row < cell.rows;
  if (!inside || width <= 0 || height <= 0) return CropWindow{};
  const std::int64_t w = width;
  const std::int64_t h = height;
  const std::int64_t sw = std::max(shape.width, 1);
  const std::int64_t sh = std::max(shape.height, 1);
  // The picture is wider than the block: the block takes its full height.
  const bool wider = w * cell.rows * sh >= h * cell.columns * sw;
  std::int64_t cellHeight = wider ? h / cell.rows : (w / cell.columns) * sh / sw;
  // The cell's width follows from its height, so every cell has the key's shape exactly.
  std::int64_t cellWidth = cellHeight * sw / sh;
  // A block of more keys than the picture has pixels: nothing to show.
  if (cellWidth < 1 || cellHeight < 1) return CropWindow{};
  CropWindow window;
  window.width = static_cast<int>(cellWidth);
  window.height = static_cast<int>(cellHeight);
  window.x = static_cast<int>((w - cellWidth * cell.columns) / 2 + cellWidth * cell.column);
  window.y = static_cast<int>((h - cellHeight * cell.rows) / 2 + cellHeight * cell.row);
  return window;
}

void FormatCropDescription(char (&buffer)[512], int width, int height, int pixelFormat, int cx, int cy,
                           int outWidth, int outHeight) {
  std::snprintf(buffer, sizeof buffer, kCropTemplate, width, height, pixelFormat, cx, cy, outWidth,
                outHeight);
}

namespace {

bool WindowInside(const AVFrame& picture, int cx, int cy, int outWidth, int outHeight) {
  return cx >= 0 && cy >= 0 && outWidth > 0 && outHeight > 0 &&
         static_cast<std::int64_t>(cx) + outWidth <= picture.width &&
         static_cast<std::int64_t>(cy) + outHeight <= picture.height;
}

// Planes whose samples the window can be cut from by moving their pointers
// alone: memory formats without a palette, and either planar or with one
// sample of every component per pixel. A packed 4:2:2 pixel pair cut at an
// odd column would start with the wrong chroma byte.
bool CutByPointers(const AVFrame& picture) {
  const AVPixFmtDescriptor* format = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(picture.format));
  if (!format || picture.data[0] == nullptr) return false;
  if (format->flags & (AV_PIX_FMT_FLAG_HWACCEL | AV_PIX_FMT_FLAG_BITSTREAM | AV_PIX_FMT_FLAG_PAL)) return false;
  const bool subsampled = format->log2_chroma_w != 0 || format->log2_chroma_h != 0;
  return (format->flags & AV_PIX_FMT_FLAG_PLANAR) || !subsampled;
}

// A new reference whose plane pointers start at the window: no copy, no
// graph. Chroma starts at the window's place halved, as the crop filter cuts.
ffmpeg::Frame CropByPointers(const AVFrame& picture, int cx, int cy, int outWidth, int outHeight) {
  ffmpeg::Frame result(av_frame_alloc());
  if (!result || av_frame_ref(result.get(), &picture) < 0) return nullptr;
  result->crop_left = static_cast<std::size_t>(cx);
  result->crop_top = static_cast<std::size_t>(cy);
  result->crop_right = static_cast<std::size_t>(picture.width - cx - outWidth);
  result->crop_bottom = static_cast<std::size_t>(picture.height - cy - outHeight);
  // Unaligned: the window starts exactly where it was asked to, at odd x and y too.
  if (av_frame_apply_cropping(result.get(), AV_FRAME_CROP_UNALIGNED) < 0) return nullptr;
  if (result->width != outWidth || result->height != outHeight) return nullptr;
  return result;
}

ffmpeg::Frame CropThroughGraph(const AVFrame* picture, int cx, int cy, int outWidth, int outHeight) {
  ffmpeg::FilterGraph graph(avfilter_graph_alloc());
  ffmpeg::Frame result(av_frame_alloc());
  if (!graph || !result || !picture) return nullptr;
  // The graph lives for one picture; a slice-thread pool per picture would
  // cost more than the crop itself, which only moves plane pointers.
  graph->nb_threads = 1;

  char description[512];
  FormatCropDescription(description, picture->width, picture->height, picture->format, cx, cy, outWidth,
                        outHeight);

  AVFilterInOut* openInputs = nullptr;
  AVFilterInOut* openOutputs = nullptr;
  const int parsed = avfilter_graph_parse2(graph.get(), description, &openInputs, &openOutputs);
  // The description closes every pad, so both lists come back empty; free them anyway.
  ffmpeg::FilterInOut inputsHolder(openInputs);
  ffmpeg::FilterInOut outputsHolder(openOutputs);
  if (parsed < 0) return nullptr;
  if (avfilter_graph_config(graph.get(), nullptr) < 0) return nullptr;

  AVFilterContext* source = avfilter_graph_get_filter(graph.get(), kSourceName);
  AVFilterContext* sink = avfilter_graph_get_filter(graph.get(), kSinkName);
  if (!source || !sink) return nullptr;

  // A new reference: the caller's picture stays whole, and the source takes
  // this reference over, leaving result empty for the sink to fill.
  if (av_frame_ref(result.get(), picture) < 0) return nullptr;
  if (av_buffersrc_add_frame(source, result.get()) < 0) return nullptr;
  if (av_buffersink_get_frame(sink, result.get()) < 0) return nullptr;
  return result;
}

}  // namespace

ffmpeg::Frame CropFrame(const AVFrame* picture, int cx, int cy, int outWidth, int outHeight) {
  if (!picture || !WindowInside(*picture, cx, cy, outWidth, outHeight)) return nullptr;
  // Building a filter graph costs more than a small key's whole picture; the
  // graph stays for the formats whose samples pointers cannot cut.
  if (CutByPointers(*picture)) {
    if (ffmpeg::Frame cut = CropByPointers(*picture, cx, cy, outWidth, outHeight)) return cut;
  }
  return CropThroughGraph(picture, cx, cy, outWidth, outHeight);
}
