#pragma once

#include <chrono>

// Tells a damaged picture now and then, which a stream rides out, from a
// decoder that keeps failing, which only a fresh connection can mend.
//
// Decoding has failed for good once no picture has come for kPackets video
// packets in a row AND for at least kQuiet. Both are needed: the packet count
// keeps a slow camera (one picture every two seconds) from being dropped for a
// short run of damaged pictures, and the time keeps a fast one (60 pictures/s)
// from being dropped for a burst of interference. The time also covers
// decoders that hold back their first pictures, and an H.264 stream joined a
// few seconds before its next key picture.
class DecodeWatch {
public:
  using Clock = std::chrono::steady_clock;
  static constexpr int kPackets = 25;
  static constexpr std::chrono::seconds kQuiet{5};

  explicit DecodeWatch(Clock::time_point start) : lastPicture(start) {}

  void Picture(Clock::time_point now) {
    packetsWithoutPicture = 0;
    lastPicture = now;
  }
  // A video packet that the decoder rejected or made no picture of. True once
  // decoding has failed for good.
  bool NoPicture(Clock::time_point now) {
    ++packetsWithoutPicture;
    return packetsWithoutPicture >= kPackets && now - lastPicture >= kQuiet;
  }

private:
  int packetsWithoutPicture = 0;
  Clock::time_point lastPicture;
};
