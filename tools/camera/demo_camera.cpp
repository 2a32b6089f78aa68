// A stand-in network camera for trying the plugin without hardware: serves a
// moving test picture as HTTP MJPEG on 127.0.0.1 until SIGINT or SIGTERM.
// With --snapshot it is a still camera instead: each request gets one JPEG and
// the connection ends, as a camera's snapshot address answers.
//
// Usage: demo_camera [--snapshot] [port]   (port 0 or none: any free port)

#include "camera/mjpeg_camera_server.h"
#include "camera/test_pictures.h"

#include <pthread.h>
#include <signal.h>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>
#include <string_view>

int main(int argc, char** argv) {
  int first = 1;
  const bool snapshot = argc > 1 && std::string_view(argv[1]) == "--snapshot";
  if (snapshot) ++first;
  int port = 0;
  if (argc == first + 1) port = std::atoi(argv[first]);
  const bool portOk = argc == first ||
                      (argc == first + 1 && port >= 0 && port <= 65535 && std::to_string(port) == argv[first]);
  if (!portOk) {
    std::cerr << "usage: demo_camera [--snapshot] [port]\n";
    return 2;
  }

  // Block the stop signals before the server thread exists, so that every
  // thread inherits the mask and only sigwait below receives them.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  constexpr int kWidth = 640;
  constexpr int kHeight = 480;
  try {
    camera::MjpegCameraServer::Options options;
    options.port = port;
    options.snapshot = snapshot;
    camera::MjpegCameraServer server(
        [](std::uint64_t index) { return camera::MakeMovingJpeg(index, kWidth, kHeight); }, options);
    std::cout << "READY " << server.Url() << std::endl;
    int signal = 0;
    sigwait(&stopSignals, &signal);
  } catch (const std::exception& error) {
    std::cerr << "demo_camera: " << error.what() << "\n";
    return 1;
  }
  return 0;
}
