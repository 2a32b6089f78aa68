#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace camera {

// An HTTP camera on 127.0.0.1 that serves JPEG pictures as
// multipart/x-mixed-replace, the way network cameras serve MJPEG. Every client
// gets its own stream at its own pace, whatever path it asks for. Tests use the
// controls to make the camera drop, stall, vanish and come back.
//
// All members are thread-safe. The server runs on a thread of its own, which
// also calls the picture source.
class MjpegCameraServer {
public:
  // Picture index of one client's stream (0, 1, 2, ...) -> JPEG bytes.
  using PictureSource = std::function<std::string(std::uint64_t index)>;

  // The answer to a client beyond Options::maxClients.
  static constexpr char kBusy[] = "503 Service Unavailable";

  struct Options {
    int port = 0;  // 0: an ephemeral port, see Port()
    // Pictures per second for each client; 0 or less sends each picture as
    // soon as the previous one has been written.
    double picturesPerSecond = 25;
    // Not empty: every request is answered with this HTTP status ("404 Not
    // Found") and no pictures.
    std::string refusal;
    // Clients streaming at once; 0: no limit. Many network cameras serve a
    // single viewer: a client beyond the limit is answered kBusy with no
    // pictures, as a refused one.
    int maxClients = 0;
    // A still camera's snapshot address: every request gets one JPEG picture
    // (image/jpeg) and the connection ends; the next request the next picture.
    bool snapshot = false;

    static Options Rate(double picturesPerSecond, int port = 0) {
      Options options;
      options.port = port;
      options.picturesPerSecond = picturesPerSecond;
      return options;
    }
  };

  // Which pictures of each client's stream go out damaged: their bytes zeroed,
  // length kept, so no JPEG marker survives and a decoder rejects them outright
  // while the stream itself stays intact. Both rules may apply at once.
  struct Damage {
    int oneIn = 0;  // N > 0: pictures N-1, 2N-1, ... (one in N, never the first)
    std::int64_t allFrom = -1;  // K >= 0: every picture from index K on
  };

  // Starts listening at once; throws std::runtime_error if it cannot.
  MjpegCameraServer(PictureSource source, Options options);
  MjpegCameraServer(std::string jpeg, Options options);
  ~MjpegCameraServer();
  MjpegCameraServer(const MjpegCameraServer&) = delete;
  MjpegCameraServer& operator=(const MjpegCameraServer&) = delete;

  // Listens again on the port of the first start, so URLs stay valid across
  // Stop() and Start(). False if that port cannot be bound; true if already
  // listening.
  bool Start();
  // Closes the listener and every client connection; waits until they are closed.
  void Stop();
  // Closes every client connection now and keeps listening.
  void Drop();
  // While stalled, connections stay open but receive nothing, not even the
  // response header of a new client. Clearing it resumes every stream.
  void SetStalled(bool stalled);
  void SetPictureSource(PictureSource source);
  void SetDamage(Damage damage);

  int Port() const;
  // "http://127.0.0.1:PORT/mjpg/video.mjpg"
  std::string Url() const;
  bool Listening() const;
  // Client connections open now.
  int ClientCount() const;
  // Requests answered since construction: with a stream, or with a refusal
  // (Options::refusal, or kBusy beyond Options::maxClients).
  std::uint64_t ConnectionsServed() const;
  std::uint64_t ConnectionsRefused() const;
  // Pictures written completely, over all clients since construction.
  std::uint64_t PicturesSent() const;
  // Of those, the pictures sent damaged.
  std::uint64_t DamagedPicturesSent() const;

  // Hang guards for tests: wait until the condition holds or the time is up.
  bool WaitForClientCount(int count, std::chrono::milliseconds timeout) const;
  bool WaitForPicturesSent(std::uint64_t count, std::chrono::milliseconds timeout) const;

private:
  struct Impl;
  std::unique_ptr<Impl> impl;
};

}  // namespace camera
