/*
 * Sends one HTTP POST per call over a fresh TCP connection, driving every Asio step from the
 * caller's thread through Waiter, which runs the io_context in short slices and checks the
 * deadline and cancellation between them. The steps run strictly in order: take the host as an
 * address or resolve it, connect, write the text RequestText builds, then read until the head and
 * body are complete. ReadHead parses the status line and headers, and Unchunked reassembles a
 * chunked body. Resolving and connecting share the connect deadline, which is capped by the whole
 * one; writing and reading have only the whole deadline.
 */
#include "onvif/http_client.h"

#include <asio.hpp>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <optional>

namespace onvif {

namespace {

using Clock = std::chrono::steady_clock;
// The longest slice the context runs before cancellation and the deadline are checked again, so a
// cancel is noticed within about this long.
constexpr std::chrono::milliseconds kPollEvery{50};
// Room for the status line and the headers beyond the largest body.
constexpr std::size_t kHeaderAllowance = 64 * 1024;

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string Trim(const std::string& text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return std::string();
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Runs the context's handlers until done() holds, the deadline passes or the
// caller gives up; false in the two last cases, with every operation stopped.
class Waiter {
public:
  Waiter(asio::io_context& io, const Cancelled& cancelled) : io(io), cancelled(cancelled) {}

  // Each slice is the smaller of kPollEvery and the time left, but at least 1 ms. For example, 20
  // ms left runs 20 ms, and 300 ms left runs 50 ms.
  bool RunUntil(const std::function<bool()>& done, Clock::time_point deadline) {
    while (!done()) {
      if ((cancelled && cancelled()) || Clock::now() >= deadline) return false;
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      io.run_for((std::min)(kPollEvery, (std::max)(left, std::chrono::milliseconds{1})));
      // run_for stops the context once it has no work; a stopped context runs no handlers until
      // restarted, so later operations would never complete.
      if (io.stopped()) io.restart();
    }
    return true;
  }
  bool GaveUp() const { return cancelled && cancelled(); }

private:
  asio::io_context& io;
  const Cancelled& cancelled;
};

// An IPv6 literal is recognised by its colon and bracketed, and the port is left out only when it
// is 80. For example, host fe80::1 on port 8080 gives "Host: [fe80::1]:8080". Connection: close
// lets the end of the connection mark the end of the answer.
std::string RequestText(const HttpRequest& request) {
  const bool ipv6 = request.host.find(':') != std::string::npos;
  std::string host = ipv6 ? "[" + request.host + "]" : request.host;
  if (request.port != 80) host += ":" + std::to_string(request.port);
  std::string text = "POST " + request.path + " HTTP/1.1\r\nHost: " + host + "\r\n";
  if (!request.contentType.empty()) text += "Content-Type: " + request.contentType + "\r\n";
  for (const auto& [name, value] : request.headers) text += name + ": " + value + "\r\n";
  text += "Content-Length: " + std::to_string(request.body.size()) + "\r\nConnection: close\r\n\r\n";
  return text + request.body;
}

// A chunked body made whole; none when it is malformed.
std::optional<std::string> Unchunked(const std::string& body) {
  std::string out;
  std::size_t at = 0;
  for (;;) {
    const std::size_t lineEnd = body.find("\r\n", at);
    if (lineEnd == std::string::npos) return std::nullopt;
    char* end = nullptr;
    const std::string sizeText = body.substr(at, lineEnd - at);
    const unsigned long long size = std::strtoull(sizeText.c_str(), &end, 16);
    if (end == sizeText.c_str()) return std::nullopt;
    at = lineEnd + 2;
    if (size == 0) return out;
    // A size larger than what remains is refused before anything is appended, so a lying size line
    // never reads past the body.
    if (size > body.size() - at) return std::nullopt;
    out.append(body, at, static_cast<std::size_t>(size));
    at += static_cast<std::size_t>(size) + 2;
    if (at > body.size()) return std::nullopt;
  }
}

struct Head {
  int status = 0;
  std::optional<std::size_t> contentLength;
  bool chunked = false;
  std::vector<std::string> challenges;
};

// The status is the number after the first space, and it must fall within 100 to 999. Lines
// without a colon are skipped. A repeated Content-Length keeps the last value, and every
// WWW-Authenticate value is kept in order.
std::optional<Head> ReadHead(const std::string& head) {
  Head out;
  std::size_t at = head.find("\r\n");
  const std::string statusLine = head.substr(0, at);
  if (statusLine.compare(0, 5, "HTTP/") != 0) return std::nullopt;
  const auto space = statusLine.find(' ');
  if (space == std::string::npos) return std::nullopt;
  out.status = std::atoi(statusLine.c_str() + space + 1);
  if (out.status < 100 || out.status > 999) return std::nullopt;
  // The loop stops when no complete line follows the previous CRLF; the head passed in already
  // lacks its blank line.
  while (at != std::string::npos && at + 2 < head.size()) {
    const std::size_t next = head.find("\r\n", at + 2);
    const std::string line = head.substr(at + 2, next == std::string::npos ? std::string::npos : next - at - 2);
    at = next;
    const auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    const std::string name = Lower(Trim(line.substr(0, colon)));
    const std::string value = Trim(line.substr(colon + 1));
    if (name == "content-length") {
      char* end = nullptr;
      const unsigned long long length = std::strtoull(value.c_str(), &end, 10);
      if (end == value.c_str()) return std::nullopt;
      out.contentLength = static_cast<std::size_t>(length);
    } else if (name == "transfer-encoding") {
      out.chunked = Lower(value).find("chunked") != std::string::npos;
    } else if (name == "www-authenticate") {
      out.challenges.push_back(value);
    }
  }
  return out;
}

}  // namespace

HttpReply HttpPost(const HttpRequest& request, const Cancelled& cancelled, const HttpLimits& limits) {
  HttpReply reply;
  const Clock::time_point start = Clock::now();
  const Clock::time_point wholeDeadline = start + limits.whole;
  // With the defaults (3000 ms and 8000 ms), the connect deadline is 3 s after the start; with
  // whole set to 2000 ms it would be 2 s.
  const Clock::time_point connectDeadline = (std::min)(wholeDeadline, start + limits.connect);

  asio::io_context io;
  Waiter waiter(io, cancelled);
  asio::ip::tcp::socket socket(io);
  // Cancellation is polled again here, so a call given up by the caller reports kCancelled and not
  // kNoAnswer.
  const auto givenUp = [&] {
    reply.outcome = waiter.GaveUp() ? HttpReply::Outcome::kCancelled : HttpReply::Outcome::kNoAnswer;
    return reply;
  };

  // An address is used as it is; a name is looked up on Asio's own thread.
  std::vector<asio::ip::tcp::endpoint> endpoints;
  asio::error_code error;
  const asio::ip::address address = asio::ip::make_address(request.host, error);
  if (!error) {
    endpoints.emplace_back(address, static_cast<unsigned short>(request.port));
  } else {
    asio::ip::tcp::resolver resolver(io);
    bool resolved = false;
    resolver.async_resolve(request.host, std::to_string(request.port),
                           [&](const asio::error_code& e, asio::ip::tcp::resolver::results_type results) {
                             resolved = true;
                             if (!e)
                               for (const auto& entry : results) endpoints.push_back(entry.endpoint());
                           });
    if (!waiter.RunUntil([&] { return resolved; }, connectDeadline)) {
      resolver.cancel();
      return givenUp();
    }
    // A failed lookup leaves endpoints empty, and that counts as no answer.
    if (endpoints.empty()) return givenUp();
  }

  bool connected = false;
  asio::error_code connectError;
  // async_connect tries the endpoints in order and completes on the first that connects, or with
  // the last error.
  asio::async_connect(socket, endpoints, [&](const asio::error_code& e, const asio::ip::tcp::endpoint&) {
    connected = true;
    connectError = e;
  });
  if (!waiter.RunUntil([&] { return connected; }, connectDeadline) || connectError) {
    socket.close(error);
    return givenUp();
  }

  const std::string text = RequestText(request);
  bool written = false;
  asio::error_code writeError;
  asio::async_write(socket, asio::buffer(text), [&](const asio::error_code& e, std::size_t) {
    written = true;
    writeError = e;
  });
  if (!waiter.RunUntil([&] { return written; }, wholeDeadline) || writeError) {
    socket.close(error);
    return givenUp();
  }

  // Read until the connection ends, the body is complete, or it is too large.
  std::string received;
  std::array<char, 16 * 1024> chunk{};
  bool ended = false;
  bool tooLarge = false;
  std::optional<Head> head;
  std::size_t bodyAt = std::string::npos;
  // The head is parsed once, the first time its blank line is seen, and bodyAt then stays fixed.
  // An unparseable head ends the wait at once, to be reported as malformed below. Without
  // Content-Length or chunking, only the end of the connection completes the answer.
  const auto complete = [&] {
    if (ended || tooLarge) return true;
    if (bodyAt == std::string::npos) {
      bodyAt = received.find("\r\n\r\n");
      if (bodyAt == std::string::npos) return false;
      bodyAt += 4;
      head = ReadHead(received.substr(0, bodyAt - 4));
      if (!head) return true;
    }
    if (head->contentLength) return received.size() - bodyAt >= *head->contentLength;
    // The search starts two bytes before the body, so an empty chunked body "0\r\n\r\n" still
    // matches: the head's closing CRLF supplies the leading one.
    if (head->chunked) return received.find("\r\n0\r\n\r\n", bodyAt - 2) != std::string::npos;
    return false;
  };
  // Every read appends whatever arrived, then either stops or asks for more. An error, end of file
  // included, marks the connection ended. The size cap counts head and body together: 1 MiB plus
  // 64 KiB with the defaults.
  std::function<void()> readMore = [&] {
    socket.async_read_some(asio::buffer(chunk), [&](const asio::error_code& e, std::size_t n) {
      received.append(chunk.data(), n);
      if (received.size() > limits.largestReply + kHeaderAllowance) tooLarge = true;
      if (e) ended = true;
      if (!e && !complete()) readMore();
    });
  };
  readMore();
  const bool finished = waiter.RunUntil(complete, wholeDeadline);
  socket.close(error);
  if (!finished) return givenUp();
  if (tooLarge) {
    reply.outcome = HttpReply::Outcome::kMalformed;
    return reply;
  }
  // The connection ended before a head was complete: nothing at all means no answer, and a partial
  // answer is malformed.
  if (bodyAt == std::string::npos || !head) {
    reply.outcome = received.empty() ? HttpReply::Outcome::kNoAnswer : HttpReply::Outcome::kMalformed;
    return reply;
  }
  std::string body = received.substr(bodyAt);
  if (head->contentLength) {
    // For example, Content-Length 100 with only 60 bytes before the close gives no answer. Bytes
    // beyond the declared length are cut off.
    if (body.size() < *head->contentLength) return givenUp();
    body.resize(*head->contentLength);
  } else if (head->chunked) {
    std::optional<std::string> whole = Unchunked(body);
    if (!whole) {
      reply.outcome = HttpReply::Outcome::kMalformed;
      return reply;
    }
    body = std::move(*whole);
  }
  // This checks the body itself, after unchunking, against the limit alone.
  if (body.size() > limits.largestReply) {
    reply.outcome = HttpReply::Outcome::kMalformed;
    return reply;
  }
  // Any status counts as an answer, so error and fault statuses reach the caller with their
  // bodies.
  reply.outcome = HttpReply::Outcome::kAnswered;
  reply.status = head->status;
  reply.body = std::move(body);
  reply.challenges = std::move(head->challenges);
  return reply;
}

}  // namespace onvif
