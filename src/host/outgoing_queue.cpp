#include "host/outgoing_queue.h"

#include <algorithm>
#include <utility>

void OutgoingQueue::PushKept(OutgoingMessage message, bool isPicture) {
  if (isPicture && pictures.erase(message.context) != 0) {
    pictureOrder.erase(std::find(pictureOrder.begin(), pictureOrder.end(), message.context));
  }
  kept.push_back(std::move(message));
}

void OutgoingQueue::PushLatestPicture(OutgoingMessage message) {
  auto found = pictures.find(message.context);
  if (found != pictures.end()) {
    found->second = std::move(message);
    return;
  }
  pictureOrder.push_back(message.context);
  pictures.emplace(message.context, std::move(message));
}

std::optional<OutgoingMessage> OutgoingQueue::Pop() {
  if (!kept.empty()) {
    OutgoingMessage next = std::move(kept.front());
    kept.pop_front();
    return next;
  }
  if (pictureOrder.empty()) return std::nullopt;
  auto found = pictures.find(pictureOrder.front());
  OutgoingMessage next = std::move(found->second);
  pictures.erase(found);
  pictureOrder.pop_front();
  return next;
}

void OutgoingQueue::Clear() {
  kept.clear();
  pictureOrder.clear();
  pictures.clear();
}
