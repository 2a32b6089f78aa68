#pragma once

// Keeps a loopback TCP port while a test camera is off. The socket is bound
// but never listens, so clients are refused as by a camera without power,
// yet no connection made meanwhile on this machine can take the port for its
// own end (the system picks those from the same range as a camera's first
// port), and the camera gets its port back. Its listener has to bind with
// SO_REUSEADDR, as the hold does, to share the port with it.
namespace camera {

class PortHold {
public:
  // Holds nothing if the port cannot be bound.
  explicit PortHold(int port);
  ~PortHold();
  PortHold(const PortHold&) = delete;
  PortHold& operator=(const PortHold&) = delete;

  bool Holds() const { return socket >= 0; }

private:
  int socket = -1;
};

}  // namespace camera
