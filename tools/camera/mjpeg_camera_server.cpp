#include "camera/mjpeg_camera_server.h"

#include "camera/port_hold.h"

#include <asio.hpp>

#include <atomic>
#include <future>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

namespace camera {

namespace {

using Clock = std::chrono::steady_clock;
using asio::ip::tcp;

constexpr char kBoundary[] = "keycamframe";
// A stalled stream looks again this often whether it may go on.
constexpr auto kStallPoll = std::chrono::milliseconds(10);
// Requests are only read to be discarded; this bounds what a client may send.
constexpr std::size_t kMaxRequestBytes = 16 * 1024;

std::string ResponseHeader() {
  return std::string("HTTP/1.0 200 OK\r\n"
                     "Server: keycam-camera\r\n"
                     "Connection: close\r\n"
                     "Cache-Control: no-cache, no-store\r\n"
                     "Pragma: no-cache\r\n"
                     "Content-Type: multipart/x-mixed-replace;boundary=") +
         kBoundary + "\r\n\r\n";
}

std::string PartHeader(std::size_t size) {
  return std::string("--") + kBoundary + "\r\nContent-Type: image/jpeg\r\nContent-Length: " + std::to_string(size) +
         "\r\n\r\n";
}

bool IsDamaged(const MjpegCameraServer::Damage& damage, std::uint64_t index) {
  const bool inOneInN = damage.oneIn > 0 && index % static_cast<std::uint64_t>(damage.oneIn) ==
                                                static_cast<std::uint64_t>(damage.oneIn - 1);
  const bool inTail = damage.allFrom >= 0 && index >= static_cast<std::uint64_t>(damage.allFrom);
  return inOneInN || inTail;
}

bool Poll(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto end = Clock::now() + timeout;
  while (!done()) {
    if (Clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

}  // namespace

struct MjpegCameraServer::Impl {
  class Session;

  // Declared first so that it outlives every socket and timer below.
  asio::io_context io;
  asio::executor_work_guard<asio::io_context::executor_type> work{io.get_executor()};

  const double picturesPerSecond;
  const std::string refusal;
  const int maxClients;
  const bool snapshot;
  // The picture that the next snapshot request gets.
  std::atomic<std::uint64_t> snapshotIndex{0};
  std::atomic<int> port;
  std::atomic<bool> listening{false};
  std::atomic<bool> stalled{false};
  std::atomic<int> clientCount{0};
  std::atomic<std::uint64_t> picturesSent{0};
  std::atomic<std::uint64_t> damagedPicturesSent{0};
  std::atomic<std::uint64_t> connectionsServed{0};
  std::atomic<std::uint64_t> connectionsRefused{0};

  mutable std::mutex sourceMutex;
  PictureSource source;
  Damage damage;

  // Owned by the io thread.
  std::shared_ptr<tcp::acceptor> acceptor;
  std::unique_ptr<PortHold> portHold;  // while stopped
  std::set<std::shared_ptr<Session>> sessions;
  int streaming = 0;  // sessions that were answered with a stream and are open

  std::thread thread;

  Impl(PictureSource pictureSource, const Options& options)
      : picturesPerSecond(options.picturesPerSecond),
        refusal(options.refusal),
        maxClients(options.maxClients),
        snapshot(options.snapshot),
        port(options.port),
        source(std::move(pictureSource)) {
    thread = std::thread([this] { io.run(); });
  }

  // Runs fn on the io thread and waits for it, so callers see its effect.
  template <typename Fn>
  auto OnIoThread(Fn fn) -> decltype(fn()) {
    if (std::this_thread::get_id() == thread.get_id()) return fn();
    // The handler shares the task, so the task outlives its own run even when
    // the caller wakes up and returns before the io thread leaves it.
    auto task = std::make_shared<std::packaged_task<decltype(fn())()>>(std::move(fn));
    auto result = task->get_future();
    asio::post(io, [task] { (*task)(); });
    return result.get();
  }

  PictureSource CurrentSource() const {
    std::lock_guard<std::mutex> lock(sourceMutex);
    return source;
  }

  Damage CurrentDamage() const {
    std::lock_guard<std::mutex> lock(sourceMutex);
    return damage;
  }

  bool Listen();
  void Accept(const std::shared_ptr<tcp::acceptor>& listener);
  void CloseListener();
  void CloseSessions();
};

// One client: reads its request, then writes pictures on its own schedule
// until either side closes.
class MjpegCameraServer::Impl::Session : public std::enable_shared_from_this<Session> {
public:
  Session(Impl& server, tcp::socket socket) : server(server), socket(std::move(socket)), timer(server.io) {}

  void Begin() {
    auto self = shared_from_this();
    asio::async_read_until(socket, request, "\r\n\r\n", [self](const asio::error_code& error, std::size_t) {
      if (error) return self->Close();
      self->request.consume(self->request.size());
      if (!self->server.refusal.empty()) return self->Refuse(self->server.refusal);
      if (self->server.maxClients > 0 && self->server.streaming >= self->server.maxClients) {
        return self->Refuse(kBusy);
      }
      self->streams = true;
      self->server.streaming++;
      self->server.connectionsServed++;
      self->WatchForClose();
      self->nextDue = Clock::now();
      self->SendNext();
    });
  }

  void Close() {
    if (closed) return;
    closed = true;
    asio::error_code ignored;
    socket.shutdown(tcp::socket::shutdown_both, ignored);
    socket.close(ignored);
    timer.cancel();
    if (streams) server.streaming--;
    server.clientCount--;
    server.sessions.erase(shared_from_this());
  }

private:
  // Clients send nothing after the request; a finished read means they left,
  // which would otherwise go unnoticed while the stream is stalled.
  void WatchForClose() {
    auto self = shared_from_this();
    socket.async_read_some(asio::buffer(discard), [self](const asio::error_code& error, std::size_t) {
      if (self->closed) return;
      if (error) return self->Close();
      self->WatchForClose();
    });
  }

  // Answers with the refusal status and no pictures, as a camera that turns the client away.
  void Refuse(const std::string& status) {
    server.connectionsRefused++;
    out = "HTTP/1.0 " + status +
          "\r\nServer: keycam-camera\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";
    auto self = shared_from_this();
    asio::async_write(socket, asio::buffer(out), [self](const asio::error_code&, std::size_t) { self->Close(); });
  }

  void SendNext() {
    if (closed) return;
    if (server.stalled) {
      WaitThen(Clock::now() + kStallPoll);
      return;
    }
    if (server.snapshot) return SendSnapshot();
    std::string jpeg = server.CurrentSource()(index);
    if (closed) return;
    const bool damaged = IsDamaged(server.CurrentDamage(), index);
    if (damaged) jpeg.assign(jpeg.size(), '\0');
    out.clear();
    if (!headerSent) out = ResponseHeader();
    out += PartHeader(jpeg.size());
    out += jpeg;
    out += "\r\n";
    headerSent = true;

    auto self = shared_from_this();
    asio::async_write(socket, asio::buffer(out), [self, damaged](const asio::error_code& error, std::size_t) {
      if (self->closed) return;
      if (error) return self->Close();
      self->server.picturesSent++;
      if (damaged) self->server.damagedPicturesSent++;
      self->index++;
      self->ScheduleNext();
    });
  }

  void SendSnapshot() {
    std::string jpeg = server.CurrentSource()(server.snapshotIndex++);
    if (closed) return;
    out = "HTTP/1.0 200 OK\r\nServer: keycam-camera\r\nConnection: close\r\nContent-Type: image/jpeg\r\n"
          "Content-Length: " +
          std::to_string(jpeg.size()) + "\r\n\r\n" + jpeg;
    auto self = shared_from_this();
    asio::async_write(socket, asio::buffer(out), [self](const asio::error_code& error, std::size_t) {
      if (self->closed) return;
      if (!error) self->server.picturesSent++;
      self->Close();
    });
  }

  void ScheduleNext() {
    if (server.picturesPerSecond <= 0) {
      auto self = shared_from_this();
      asio::post(server.io, [self] { self->SendNext(); });
      return;
    }
    const auto interval = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(1.0 / server.picturesPerSecond));
    nextDue += interval;
    // After a stall or a slow reader, carry on from now instead of catching up
    // in a burst.
    const auto now = Clock::now();
    if (nextDue + interval < now) nextDue = now;
    WaitThen(nextDue);
  }

  void WaitThen(Clock::time_point when) {
    timer.expires_at(when);
    auto self = shared_from_this();
    timer.async_wait([self](const asio::error_code& error) {
      if (error || self->closed) return;
      self->SendNext();
    });
  }

  Impl& server;
  tcp::socket socket;
  asio::steady_timer timer;
  asio::streambuf request{kMaxRequestBytes};
  char discard[512];
  std::string out;
  std::uint64_t index = 0;
  Clock::time_point nextDue;
  bool headerSent = false;
  bool streams = false;  // counted in server.streaming
  bool closed = false;
};

bool MjpegCameraServer::Impl::Listen() {
  if (acceptor) return true;
  auto listener = std::make_shared<tcp::acceptor>(io);
  const tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), static_cast<unsigned short>(port.load()));
  asio::error_code error;
  listener->open(endpoint.protocol(), error);
  // Lets Start() take the same port back from the hold and from old
  // connections that linger in TIME_WAIT.
  if (!error) listener->set_option(asio::socket_base::reuse_address(true), error);
  if (!error) listener->bind(endpoint, error);
  if (!error) listener->listen(asio::socket_base::max_listen_connections, error);
  if (error) return false;
  port = listener->local_endpoint().port();
  acceptor = listener;
  portHold.reset();
  listening = true;
  Accept(listener);
  return true;
}

void MjpegCameraServer::Impl::Accept(const std::shared_ptr<tcp::acceptor>& listener) {
  listener->async_accept([this, listener](const asio::error_code& error, tcp::socket socket) {
    if (listener != acceptor) return;  // closed by Stop(); a later Start() has its own loop
    if (!error) {
      auto session = std::make_shared<Session>(*this, std::move(socket));
      sessions.insert(session);
      clientCount++;
      session->Begin();
    }
    Accept(listener);
  });
}

void MjpegCameraServer::Impl::CloseListener() {
  if (!acceptor) return;
  asio::error_code ignored;
  acceptor->close(ignored);
  acceptor.reset();
  portHold = std::make_unique<PortHold>(port);
  listening = false;
}

void MjpegCameraServer::Impl::CloseSessions() {
  // Close() removes the session from the set, so walk a copy.
  const auto open = sessions;
  for (const auto& session : open) session->Close();
}

MjpegCameraServer::MjpegCameraServer(PictureSource source, Options options)
    : impl(std::make_unique<Impl>(std::move(source), options)) {
  if (!Start()) {
    const int port = options.port;
    impl->OnIoThread([this] { impl->CloseListener(); });
    impl->work.reset();
    impl->thread.join();
    throw std::runtime_error("MJPEG camera cannot listen on 127.0.0.1:" + std::to_string(port));
  }
}

MjpegCameraServer::MjpegCameraServer(std::string jpeg, Options options)
    : MjpegCameraServer([jpeg = std::move(jpeg)](std::uint64_t) { return jpeg; }, options) {}

MjpegCameraServer::~MjpegCameraServer() {
  Stop();
  // Every handler left sees a closed socket or a cancelled timer and schedules
  // nothing more, so the loop runs dry and the thread ends.
  impl->work.reset();
  impl->thread.join();
}

bool MjpegCameraServer::Start() { return impl->OnIoThread([this] { return impl->Listen(); }); }

void MjpegCameraServer::Stop() {
  impl->OnIoThread([this] {
    impl->CloseListener();
    impl->CloseSessions();
  });
}

void MjpegCameraServer::Drop() {
  impl->OnIoThread([this] { impl->CloseSessions(); });
}

void MjpegCameraServer::SetStalled(bool stalled) { impl->stalled = stalled; }

void MjpegCameraServer::SetPictureSource(PictureSource source) {
  std::lock_guard<std::mutex> lock(impl->sourceMutex);
  impl->source = std::move(source);
}

void MjpegCameraServer::SetDamage(Damage damage) {
  std::lock_guard<std::mutex> lock(impl->sourceMutex);
  impl->damage = damage;
}

int MjpegCameraServer::Port() const { return impl->port; }

std::string MjpegCameraServer::Url() const {
  return "http://127.0.0.1:" + std::to_string(Port()) + "/mjpg/video.mjpg";
}

bool MjpegCameraServer::Listening() const { return impl->listening; }

int MjpegCameraServer::ClientCount() const { return impl->clientCount; }

std::uint64_t MjpegCameraServer::ConnectionsServed() const { return impl->connectionsServed; }

std::uint64_t MjpegCameraServer::ConnectionsRefused() const { return impl->connectionsRefused; }

std::uint64_t MjpegCameraServer::PicturesSent() const { return impl->picturesSent; }

std::uint64_t MjpegCameraServer::DamagedPicturesSent() const { return impl->damagedPicturesSent; }

bool MjpegCameraServer::WaitForClientCount(int count, std::chrono::milliseconds timeout) const {
  return Poll([&] { return ClientCount() == count; }, timeout);
}

bool MjpegCameraServer::WaitForPicturesSent(std::uint64_t count, std::chrono::milliseconds timeout) const {
  return Poll([&] { return PicturesSent() >= count; }, timeout);
}

}  // namespace camera
