#pragma once

extern "C" {
#include <libavutil/frame.h>
}

#include <memory>

// One reference to a decoded picture, shared by the keys that show it; the
// last holder frees it.
using SharedFrame = std::shared_ptr<const AVFrame>;

// A new reference to picture's buffers, no copy of them; null on failure.
SharedFrame ShareFrame(const AVFrame* picture);
