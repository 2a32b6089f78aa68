#pragma once

#include "video/camera_source.h"
#include "video/key_inbox.h"

#include <map>
#include <memory>
#include <string>

// Every camera that keys show, by URL: keys whose URL is the same text, after
// trimming and credentials included, share one connection. The hub only finds
// connections; the keys' workers own them. Used by one thread, the event thread.
class CameraHub {
public:
  // The connection of url with the key's inbox joined; a new one, started,
  // when there is none, or when the one there is being given up. With
  // tryAgain, a camera that waits to be tried again, or has given up, is tried
  // again at once.
  std::shared_ptr<CameraSource> Join(const std::string& url, const std::shared_ptr<KeyInbox>& inbox,
                                     bool tryAgain);

  // The URL that keys are matched by.
  static std::string Normalized(const std::string& url);

private:
  std::map<std::string, std::weak_ptr<CameraSource>> sources;
};
