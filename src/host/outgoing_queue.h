#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>

// One message for the host, serialised, waiting for the socket to take it.
struct OutgoingMessage {
  std::string context;
  // Whoever asked for the message, passed back to the write-time check.
  std::uint64_t sender = 0;
  std::string text;
};

// What waits for a host that reads slower than the keys stream. Camera
// pictures are only worth their newest: at most one waits per key, and a newer
// one takes its place (and its turn). Everything else (status lines, titles,
// built-in pictures) waits in arrival order and is never dropped. Used by the
// event thread alone.
class OutgoingQueue {
public:
  // A status line, title or built-in picture. A built-in picture also drops
  // the camera picture still waiting for its key, which it would otherwise
  // be overwritten by.
  void PushKept(OutgoingMessage message, bool isPicture);
  // A camera picture; replaces the one still waiting for the same key.
  void PushLatestPicture(OutgoingMessage message);

  // The kept messages first, in order, then the waiting pictures, the key
  // that has waited longest first. Nothing when empty.
  std::optional<OutgoingMessage> Pop();

  bool Empty() const { return kept.empty() && pictureOrder.empty(); }
  std::size_t Size() const { return kept.size() + pictureOrder.size(); }
  void Clear();

private:
  std::deque<OutgoingMessage> kept;
  std::deque<std::string> pictureOrder;  // contexts with a waiting picture
  std::map<std::string, OutgoingMessage> pictures;
};
