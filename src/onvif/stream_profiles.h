#pragma once

// A camera's media profiles, and the one that fits the picture its viewers need.

#include <optional>
#include <string>
#include <vector>

namespace onvif {

struct StreamProfile {
  std::string token;
  std::string name;
  std::string codec;  // as the camera names it: "H264", "H265", "JPEG", ...
  int width = 0;
  int height = 0;
  bool media2 = false;  // listed by the second media service, whose GetStreamUri differs
};

// The smallest picture that fills what is shown of it at its own pixels:
// both sides at least this large. Zero: any picture does.
struct PictureNeed {
  int width = 0;
  int height = 0;
};

// The profile to stream: the smallest (by pixels) that meets need; when none
// does, the largest; at equal size H.264 before H.265 before JPEG. None only
// when there are no profiles.
std::optional<StreamProfile> ChooseProfile(const std::vector<StreamProfile>& profiles, PictureNeed need);

// "H.264" for "H264": the way keycam's lines name codecs.
std::string CodecShown(const std::string& codec);

}  // namespace onvif
