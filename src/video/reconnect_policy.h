#pragma once

// When a worker tries its camera again, and how long it waits first.

#include <chrono>
#include <string>

struct ReconnectTiming {
  // The countdown after a lost connection: paced attempts, and the pause before each.
  int budget;
  std::chrono::milliseconds pause;
  // After a stream that could not be read, or whose decoding failed: a broken
  // camera is tried at most once a second at first and rarely later, and a
  // mended one still comes back within half a minute.
  std::chrono::milliseconds unreadableFirst;
  std::chrono::milliseconds unreadableLongest;
  // Watching a camera that is away (its open failed with no countdown left):
  // the first wait is the countdown's own pause, so a camera that is only
  // restarting is back as soon as it would have been during the countdown; the
  // waits double to a minute, which costs a camera that stays away for hours
  // one connection attempt a minute and still finds it within a minute of its
  // return.
  std::chrono::milliseconds watchFirst;
  std::chrono::milliseconds watchLongest;

  // The numbers a user meets. Tests that must live through a whole countdown
  // start the plugin with KEYCAM_SHORT_RECONNECT in its environment, which
  // shortens every one of them; the host never sets it.
  static const ReconnectTiming& Current();
};

// Whether a failure to open or probe a stream can mend itself, so that the
// camera is worth trying again without the user: a camera or network that is
// away, busy or restarting. Refused credentials are not tried again (cameras
// lock an account after a few failed logins), nor anything only the settings
// can mend: a malformed URL, an unknown protocol, a missing path or file.
// lastError is FFmpeg's last logged error on the worker's thread.
bool MayComeBack(int averror, const std::string& lastError);
