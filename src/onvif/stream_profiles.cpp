/*
 * Picks the profile to stream by comparing pixel count first and codec cost second, and renders
 * codec names for display.
 */
#include "onvif/stream_profiles.h"

#include <algorithm>
#include <cctype>
#include <tuple>

namespace onvif {

namespace {

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// The cheaper to decode at the same size comes first.
int CodecRank(const std::string& codec) {
  const std::string name = Upper(codec);
  if (name == "H264") return 0;
  if (name == "H265" || name == "HEVC") return 1;
  if (name == "JPEG" || name == "MJPEG") return 2;
  return 3;
}

// Widened before multiplying, so large sides cannot overflow int.
long long Pixels(const StreamProfile& profile) { return 1LL * profile.width * profile.height; }

}  // namespace

std::optional<StreamProfile> ChooseProfile(const std::vector<StreamProfile>& profiles, PictureNeed need) {
  if (profiles.empty()) return std::nullopt;
  // For example, two 1920×1080 profiles in H265 and H264 compare by codec rank, so H264 wins. A
  // full tie keeps the earlier profile, because the comparison is strict.
  const auto smaller = [](const StreamProfile& a, const StreamProfile& b) {
    return std::make_tuple(Pixels(a), CodecRank(a.codec)) < std::make_tuple(Pixels(b), CodecRank(b.codec));
  };
  const StreamProfile* best = nullptr;
  for (const StreamProfile& profile : profiles) {
    // A zero need passes every profile.
    if (profile.width < need.width || profile.height < need.height) continue;
    if (best == nullptr || smaller(profile, *best)) best = &profile;
  }
  if (best != nullptr) return *best;
  // None fills the keys: the largest, and of those the cheapest to decode.
  for (const StreamProfile& profile : profiles)
    if (best == nullptr || Pixels(profile) > Pixels(*best) ||
        (Pixels(profile) == Pixels(*best) && CodecRank(profile.codec) < CodecRank(best->codec)))
      best = &profile;
  return *best;
}

std::string CodecShown(const std::string& codec) {
  const std::string name = Upper(codec);
  if (name == "H264") return "H.264";
  if (name == "H265") return "H.265";
  // Other names come back exactly as given; "hevc" stays "hevc".
  return codec;
}

}  // namespace onvif
