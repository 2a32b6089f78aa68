/*
 * Binds a TCP socket to the given loopback port without listening and keeps it until destruction.
 * SO_REUSEADDR is set before bind, so a later listener that also sets it can share the port.
 */
#include "camera/port_hold.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace camera {

namespace {

// Programs that the tests start must not inherit the hold.
#ifdef SOCK_CLOEXEC
constexpr int kStream = SOCK_STREAM | SOCK_CLOEXEC;
#else
constexpr int kStream = SOCK_STREAM;
#endif

}  // namespace

PortHold::PortHold(int port) {
  const int held = ::socket(AF_INET, kStream, 0);
  if (held < 0) return;
  const int on = 1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<unsigned short>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::setsockopt(held, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) == 0 &&
      ::bind(held, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
    // Only a fully bound socket is kept; any failed step closes it and leaves socket at -1, which
    // Holds() and the destructor test.
    socket = held;
    return;
  }
  ::close(held);
}

PortHold::~PortHold() {
  if (socket >= 0) ::close(socket);
}

}  // namespace camera
