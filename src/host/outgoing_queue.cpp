/*
 * Holds serialised host messages until the socket takes them, in two stores. One is the kept list,
 * in arrival order, with a slot map that points at the single waiting title, inspector line or
 * built-in picture of each key. The other is a per-context map of camera pictures, with a deque
 * that records their turns. Pop drains kept first and then the camera pictures. Every slot entry
 * must point into kept, and pictureOrder must hold exactly the keys of pictures.
 */
#include "host/outgoing_queue.h"

#include <algorithm>
#include <utility>

namespace {

bool OnlyNewestWaits(OutgoingKind kind) {
  return kind == OutgoingKind::kTitle || kind == OutgoingKind::kInspectorLine || kind == OutgoingKind::kBuiltInPicture;
}

bool Refused(const OutgoingQueue::MayDisplace& mayDisplace, const OutgoingMessage& message) {
  return mayDisplace && !mayDisplace(message);
}

}  // namespace

void OutgoingQueue::Push(OutgoingMessage message, const MayDisplace& mayDisplace) {
  if (message.kind == OutgoingKind::kCameraPicture) {
    PushCameraPicture(std::move(message), mayDisplace);
    return;
  }
  if (!OnlyNewestWaits(message.kind)) {
    kept.push_back(std::move(message));
    return;
  }

  Slot slot{message.context, message.kind, message.field};
  const auto waiting = slots.find(slot);
  const auto picture =
      message.kind == OutgoingKind::kBuiltInPicture ? pictures.find(message.context) : pictures.end();
  // Asking is needed only when the entry being replaced or dropped belongs to a different sender;
  // a sender always replaces its own.
  const bool displacesOther = (waiting != slots.end() && waiting->second->sender != message.sender) ||
                              (picture != pictures.end() && picture->second.sender != message.sender);
  if (displacesOther && Refused(mayDisplace, message)) return;

  if (picture != pictures.end()) {
    // The built-in picture drops the key's waiting camera picture along with its turn in
    // pictureOrder, keeping the two stores matched.
    pictureOrder.erase(std::find(pictureOrder.begin(), pictureOrder.end(), message.context));
    pictures.erase(picture);
  }
  // The new message goes to the end before the old one is erased, so it gets a newer place in the
  // order and does not take the old one's turn.
  const Position position = kept.insert(kept.end(), std::move(message));
  if (waiting != slots.end()) {
    kept.erase(waiting->second);
    waiting->second = position;
  } else {
    slots.emplace(std::move(slot), position);
  }
}

void OutgoingQueue::PushCameraPicture(OutgoingMessage message, const MayDisplace& mayDisplace) {
  const auto found = pictures.find(message.context);
  if (found == pictures.end()) {
    pictureOrder.push_back(message.context);
    pictures.emplace(message.context, std::move(message));
    return;
  }
  // A replacement keeps the existing entry in pictureOrder, so the key keeps its turn.
  if (found->second.sender != message.sender && Refused(mayDisplace, message)) return;
  found->second = std::move(message);
}

std::optional<OutgoingMessage> OutgoingQueue::Pop() {
  if (!kept.empty()) {
    OutgoingMessage next = std::move(kept.front());
    kept.pop_front();
    // Removing the slot keeps slots from pointing at a message that has left kept.
    if (OnlyNewestWaits(next.kind)) slots.erase(Slot{next.context, next.kind, next.field});
    return next;
  }
  if (pictureOrder.empty()) return std::nullopt;
  const auto found = pictures.find(pictureOrder.front());
  OutgoingMessage next = std::move(found->second);
  pictures.erase(found);
  pictureOrder.pop_front();
  return next;
}

void OutgoingQueue::Clear() {
  kept.clear();
  slots.clear();
  pictureOrder.clear();
  pictures.clear();
}
