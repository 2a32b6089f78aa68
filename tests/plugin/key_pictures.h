#pragma once

// The colours a key's pictures show, for tests that check crops.

#include "fixtures/camera/picture_checks.h"
#include "fixtures/host/host_simulator.h"
#include "key_messages.h"
#include "camera/test_pictures.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <vector>

namespace keys {

using Quadrants = std::array<camera::Rgb, 4>;
inline const camera::Rgb kRed = camera::kQuadrantColours[camera::kTopLeft];
inline const camera::Rgb kGreen = camera::kQuadrantColours[camera::kTopRight];
inline const camera::Rgb kBlue = camera::kQuadrantColours[camera::kBottomLeft];
inline const camera::Rgb kYellow = camera::kQuadrantColours[camera::kBottomRight];
// JPEG at key size, and H.264 before it, move flat colours a little.
constexpr double kColourTolerance = 45;

inline std::optional<camera::Picture> LastPicture(const std::vector<HostMessage>& messages) {
  for (auto m = messages.rbegin(); m != messages.rend(); ++m)
    if (IsCameraImage(*m)) return camera::DecodeImageDataUrl(m->json["payload"]["image"].get<std::string>());
  return std::nullopt;
}

// The key's quadrant colours match within the tolerance.
inline testing::AssertionResult Shows(const camera::Picture& picture, const Quadrants& expected) {
  const Quadrants seen = camera::SampleQuadrants(picture);
  for (int q = 0; q < 4; ++q)
    if (camera::ColourDistance(seen[q], expected[q]) > kColourTolerance)
      return testing::AssertionFailure() << "quadrant " << q << " shows " << seen[q] << ", expected " << expected[q];
  return testing::AssertionSuccess();
}

inline testing::AssertionResult ShowsOnly(const std::optional<camera::Picture>& picture, const camera::Rgb& colour) {
  if (!picture) return testing::AssertionFailure() << "no camera picture";
  return Shows(*picture, {colour, colour, colour, colour});
}

}  // namespace keys
