#pragma once

#include "video/camera_source.h"
#include "video/key_inbox.h"
#include "video/timer_reaper.h"

#include <map>
#include <memory>
#include <string>

// Every camera that keys show, by URL: keys whose URL is the same text, after
// trimming and credentials included, share one connection. The hub only finds
// connections; the keys' workers own them. Used by one thread, the event
// thread, which never lets go of a connection's last share itself: that goes
// to the reaper.
class CameraHub {
public:
  explicit CameraHub(TimerReaper& reaper) : reaper(reaper) {}

  // The connection of url with the key's inbox joined; a new one, started,
  // when there is none, or when the one there is being given up. With
  // tryAgain, a camera that waits to be tried again, or has given up, is tried
  // again at once. The caller hands the share it gets to the reaper once the
  // key's worker holds its own.
  std::shared_ptr<CameraSource> Join(const std::string& url, const std::shared_ptr<KeyInbox>& inbox,
                                     bool tryAgain);

  // The URL that keys are matched by.
  static std::string Normalized(const std::string& url);

private:
  TimerReaper& reaper;
  std::map<std::string, std::weak_ptr<CameraSource>> sources;
};
