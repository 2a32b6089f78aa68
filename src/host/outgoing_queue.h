#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <optional>
#include <string>
#include <tuple>

// What a message does to a key, as far as waiting for the host goes.
enum class OutgoingKind {
  kInOrder,         // anything a newer message does not make worthless
  kTitle,           // the key's title
  kInspectorLine,   // one line of the key's settings page, told apart by its field
  kBuiltInPicture,  // one of keycam's own pictures
  kCameraPicture,   // a picture from the key's camera
};

// One message for the host, serialised, waiting for the socket to take it.
struct OutgoingMessage {
  std::string context;
  // Whoever asked for the message, passed back to the write-time check.
  std::uint64_t sender = 0;
  OutgoingKind kind = OutgoingKind::kInOrder;
  // Which line an inspector line is ("state", "detail"); empty for other kinds.
  std::string field;
  std::string text;
};

// What waits for a host that reads slower than the keys stream: bounded by
// keys times kinds, however long the host is away. Of each key's title,
// settings-page lines (each field apart) and built-in picture only the newest
// waits: it replaces the waiting one and takes its own, newer place in the
// order, so a picture still lands after the status line that explains it. A
// built-in picture also drops the key's waiting camera picture, which would
// otherwise overwrite it. In-order messages all wait, in arrival order. Camera
// pictures come after everything else: at most one per key, a newer one taking
// the waiting one's place and turn, the key that has waited longest first.
// Used by the event thread alone.
class OutgoingQueue {
public:
  // Asked only when message would replace or drop a waiting message of another
  // sender; false drops message instead. The write-time check refuses a sender
  // that a newer one has superseded, so without this its late message would
  // cost the key the current sender's message and then be dropped itself.
  using MayDisplace = std::function<bool(const OutgoingMessage& message)>;

  // Without mayDisplace a newer message always displaces.
  void Push(OutgoingMessage message, const MayDisplace& mayDisplace = nullptr);

  // The oldest of the messages other than camera pictures first, then the
  // waiting camera pictures. Nothing when empty.
  std::optional<OutgoingMessage> Pop();

  bool Empty() const { return kept.empty() && pictureOrder.empty(); }
  std::size_t Size() const { return kept.size() + pictureOrder.size(); }
  void Clear();

private:
  using Slot = std::tuple<std::string, OutgoingKind, std::string>;  // context, kind, field
  using Position = std::list<OutgoingMessage>::iterator;

  void PushCameraPicture(OutgoingMessage message, const MayDisplace& mayDisplace);

  std::list<OutgoingMessage> kept;
  // Where the one waiting message of each slot stands in kept.
  std::map<Slot, Position> slots;
  std::deque<std::string> pictureOrder;  // contexts with a waiting camera picture
  std::map<std::string, OutgoingMessage> pictures;
};
