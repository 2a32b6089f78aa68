/*
 * Wraps a new reference to a decoded picture in a shared pointer that frees it.
 */
#include "video/shared_frame.h"

SharedFrame ShareFrame(const AVFrame* picture) {
  AVFrame* reference = av_frame_alloc();
  if (reference == nullptr) return nullptr;
  if (av_frame_ref(reference, picture) < 0) {
    av_frame_free(&reference);
    return nullptr;
  }
  // av_frame_free needs a pointer it may change, so const is cast away.
  return SharedFrame(reference, [](const AVFrame* frame) {
    AVFrame* owned = const_cast<AVFrame*>(frame);
    av_frame_free(&owned);
  });
}
