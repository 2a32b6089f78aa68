#include "video/camera_hub.h"

#include "video/camera_connection.h"

std::string CameraHub::Normalized(const std::string& url) {
  constexpr char kSpace[] = " \t\r\n\f\v";
  const auto first = url.find_first_not_of(kSpace);
  if (first == std::string::npos) return std::string();
  return url.substr(first, url.find_last_not_of(kSpace) - first + 1);
}

std::shared_ptr<CameraSource> CameraHub::Join(const std::string& url, const std::shared_ptr<KeyInbox>& inbox,
                                              bool tryAgain) {
  // Connections whose keys have all gone leave only their names behind.
  for (auto it = sources.begin(); it != sources.end();) it = it->second.expired() ? sources.erase(it) : std::next(it);

  const std::string key = Normalized(url);
  if (std::shared_ptr<CameraSource> running = sources[key].lock()) {
    if (running->Join(inbox, tryAgain)) return running;
    // Being given up: its last key's worker may let go of it meanwhile, which
    // would leave this share the last one, and its end joins its thread.
    reaper.Drop(std::move(running));
  }
  auto fresh = std::make_shared<CameraSource>(key);
  fresh->Join(inbox, false);
  fresh->Start(RunConnection);
  sources[key] = fresh;
  return fresh;
}
