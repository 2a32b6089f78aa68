#pragma once

// A small HTTP/1.1 client for a camera's SOAP services: one POST per
// connection, every step bounded, and the status and body of any answer,
// faults included, handed back as they came. Authentication is its caller's:
// the answer's challenge is in the reply.

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace onvif {

// Polled while a call waits; true gives the call up at once.
using Cancelled = std::function<bool()>;

struct HttpLimits {
  std::chrono::milliseconds connect{3000};
  std::chrono::milliseconds whole{8000};
  std::size_t largestReply = 1 << 20;
};

struct HttpRequest {
  std::string host;  // a name, an IPv4 address, or an IPv6 address without brackets
  int port = 80;
  std::string path = "/";
  std::string contentType;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;  // extra ones, such as Authorization
};

struct HttpReply {
  enum class Outcome {
    kAnswered,    // status and body below
    kNoAnswer,    // no connection, or no complete answer in time
    kMalformed,   // an answer that is not HTTP, or larger than allowed
    kCancelled,
  };
  Outcome outcome = Outcome::kNoAnswer;
  int status = 0;
  std::string body;
  // Every WWW-Authenticate header's value: a camera may offer Digest and Basic.
  std::vector<std::string> challenges;
};

HttpReply HttpPost(const HttpRequest& request, const Cancelled& cancelled = {}, const HttpLimits& limits = {});

}  // namespace onvif
