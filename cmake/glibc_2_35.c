// Linked into the Linux package's keycam only (cmake/linux_static_dependencies.cmake).
// Debian 12's static C++ runtime reads std::random_device through arc4random,
// which glibc offers only since 2.36. keycam carries its own, on getrandom
// (glibc 2.25), so that the executable runs with glibc 2.35 (Ubuntu 22.04).
#include <errno.h>
#include <stdint.h>
#include <stdlib.h>
#include <sys/random.h>

uint32_t arc4random(void) {
  uint32_t value;
  unsigned char* bytes = (unsigned char*)&value;
  size_t filled = 0;
  while (filled < sizeof value) {
    const ssize_t got = getrandom(bytes + filled, sizeof value - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      abort();  // as glibc's own arc4random does when the kernel gives no randomness
    }
    filled += (size_t)got;
  }
  return value;
}
