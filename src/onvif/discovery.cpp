/*
 * Finds ONVIF cameras on the local network by WS-Discovery. A SOAP Probe is multicast from each
 * multicast interface, and every ProbeMatches answer that arrives within the listening time is
 * parsed into FoundCamera records. DiscoverCameras keeps one UDP socket per interface on a single
 * asio io_context, with a receive always pending on each. CamerasInAnswer turns one datagram into
 * cameras, and for each one picks the device service address best reachable from the interface the
 * answer came in on. Each camera is reported once, keyed by endpoint reference, through the found
 * callback, which runs on the calling thread.
 */
#include "onvif/discovery.h"

#include "onvif/camera_address.h"
#include "onvif/credentials.h"
#include "onvif/xml_reader.h"
#include "platform/network.h"

#include <asio.hpp>

#include <array>
#include <cstdio>
#include <memory>
#include <set>
#include <sstream>

namespace onvif {

namespace {

constexpr char kMulticastGroup[] = "239.255.255.250";
constexpr unsigned short kDiscoveryPort = 3702;
constexpr char kOnvifScope[] = "onvif://www.onvif.org/";
// run_for never runs longer than this, so cancellation is noticed within about this time.
constexpr std::chrono::milliseconds kPollEvery{50};
// An answer larger than one datagram can carry is dropped.
constexpr std::size_t kLargestAnswer = 64 * 1024;

// Splits on any whitespace, the separator of the Types, Scopes and XAddrs lists.
std::vector<std::string> Words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> out;
  for (std::string word; in >> word;) out.push_back(word);
  return out;
}

struct HttpAddress {
  std::string host;
  int port = 80;
  std::string path;
};

std::optional<HttpAddress> ReadHttpAddress(const std::string& text) {
  if (text.compare(0, 7, "http://") != 0) return std::nullopt;
  std::optional<CameraAddress> parsed = ReadCameraAddress(kScheme + text.substr(7));
  if (!parsed || parsed->hasUser) return std::nullopt;
  return HttpAddress{parsed->host, parsed->port, parsed->path};
}

// Matches 169.254. for IPv4 and fe80 for IPv6, the latter only as an all-lowercase or
// all-uppercase prefix.
bool IsLinkLocal(const std::string& host) {
  return host.compare(0, 8, "169.254.") == 0 || host.compare(0, 4, "fe80") == 0 || host.compare(0, 4, "FE80") == 0;
}

// Host names and IPv6 literals give none, so they can never rank as being on the interface's
// subnet.
std::optional<std::uint32_t> Ipv4(const std::string& host) {
  asio::error_code error;
  const asio::ip::address_v4 address = asio::ip::make_address_v4(host, error);
  if (error) return std::nullopt;
  return address.to_uint();
}

// The scope's value after prefix ("onvif://www.onvif.org/name/"), URL-decoded.
std::string ScopeValue(const std::vector<std::string>& scopes, const std::string& prefix) {
  // The first scope with the prefix wins. Returns empty when no scope has it.
  for (const std::string& scope : scopes)
    if (scope.compare(0, prefix.size(), prefix) == 0) return PercentDecoded(scope.substr(prefix.size()));
  return std::string();
}

}  // namespace

// typed limits the Probe to NetworkVideoTransmitter devices, while the untyped one asks with no
// type filter. The caller gives each message its own MessageID.
std::string ProbeMessage(bool typed, const std::string& messageId) {
  return std::string(
             "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
             "<s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\" "
             "xmlns:a=\"http://schemas.xmlsoap.org/ws/2004/08/addressing\" "
             "xmlns:d=\"http://schemas.xmlsoap.org/ws/2005/04/discovery\" "
             "xmlns:dn=\"http://www.onvif.org/ver10/network/wsdl\">"
             "<s:Header><a:Action s:mustUnderstand=\"1\">http://schemas.xmlsoap.org/ws/2005/04/discovery/Probe"
             "</a:Action><a:MessageID>") +
         messageId +
         "</a:MessageID><a:ReplyTo><a:Address>http://schemas.xmlsoap.org/ws/2004/08/addressing/role/anonymous"
         "</a:Address></a:ReplyTo><a:To s:mustUnderstand=\"1\">urn:schemas-xmlsoap-org:ws:2005:04:discovery</a:To>"
         "</s:Header><s:Body>" +
         (typed ? "<d:Probe><d:Types>dn:NetworkVideoTransmitter</d:Types></d:Probe>" : "<d:Probe/>") +
         "</s:Body></s:Envelope>";
}

std::vector<FoundCamera> CamerasInAnswer(std::string_view answer, std::uint32_t interfaceAddress,
                                         std::uint32_t netmask) {
  std::vector<FoundCamera> cameras;
  // Oversized text is dropped before any XML parsing. An answer that is not an Envelope with
  // Body/ProbeMatches gives no cameras.
  if (answer.size() > kLargestAnswer) return cameras;
  const std::optional<XmlElement> envelope = ReadXml(answer);
  if (!envelope || envelope->name != "Envelope") return cameras;
  const XmlElement* body = envelope->Child("Body");
  const XmlElement* matches = body != nullptr ? body->Child("ProbeMatches") : nullptr;
  if (matches == nullptr) return cameras;
  for (const XmlElement* match : matches->Children("ProbeMatch")) {
    // A match counts as a camera when any Types word has the local name NetworkVideoTransmitter,
    // whatever its namespace prefix, or when any scope starts with the ONVIF scope prefix.
    bool transmitter = false;
    for (const std::string& type : Words(match->TextAt({"Types"})))
      if (LocalName(type) == "NetworkVideoTransmitter") transmitter = true;
    const std::vector<std::string> scopes = Words(match->TextAt({"Scopes"}));
    for (const std::string& scope : scopes)
      if (scope.compare(0, sizeof kOnvifScope - 1, kOnvifScope) == 0) transmitter = true;
    if (!transmitter) continue;

    std::optional<HttpAddress> chosen;
    int chosenRank = -1;
    for (const std::string& xaddr : Words(match->TextAt({"XAddrs"}))) {
      const std::optional<HttpAddress> candidate = ReadHttpAddress(xaddr);
      if (!candidate) continue;
      // On the answer's own subnet best; then any but a link-local one.
      const std::optional<std::uint32_t> ip = Ipv4(candidate->host);
      int rank = IsLinkLocal(candidate->host) ? 0 : 1;
      if (ip && netmask != 0 && (*ip & netmask) == (interfaceAddress & netmask)) rank = 2;
      if (rank > chosenRank) {
        chosen = candidate;
        chosenRank = rank;
      }
    }
    if (!chosen) continue;
    FoundCamera camera;
    // The endpoint reference is the key for de-duplication. Without one, the shown address is
    // used, so a camera answering several probes is still reported once.
    camera.endpoint = match->TextAt({"EndpointReference", "Address"});
    CameraAddress address;
    address.host = chosen->host;
    address.port = chosen->port;
    address.path = chosen->path;
    camera.address = address.Shown();
    if (camera.endpoint.empty()) camera.endpoint = camera.address;
    // name and hardware are percent-decoded scope values, empty when the camera sent no such
    // scope.
    camera.name = ScopeValue(scopes, std::string(kOnvifScope) + "name/");
    camera.hardware = ScopeValue(scopes, std::string(kOnvifScope) + "hardware/");
    cameras.push_back(std::move(camera));
  }
  return cameras;
}

void DiscoverCameras(std::chrono::milliseconds listen, const std::function<void(const FoundCamera&)>& found,
                     const Cancelled& cancelled) {
  asio::io_context io;
  // Each Probe is heap-allocated through unique_ptr so its address stays fixed as the vector
  // grows, because the receive handler keeps a raw pointer to it.
  struct Probe {
    NetworkInterface card;
    asio::ip::udp::socket socket;
    // The buffer holds one byte more than the largest accepted answer. A larger datagram then
    // shows a size over kLargestAnswer, or an error, and is skipped rather than parsed cut short.
    std::array<char, kLargestAnswer + 1> buffer{};
    asio::ip::udp::endpoint sender;
    explicit Probe(asio::io_context& io, const NetworkInterface& card) : card(card), socket(io) {}
  };
  std::vector<std::unique_ptr<Probe>> probes;
  std::set<std::string> seen;

  const auto messageId = [] {
    const std::string bytes = RandomBytes(16);
    char text[64];
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
    // Formats a random version-4 UUID: the version nibble is forced to 4 and the top two bits of
    // byte 8 to binary 10.
    std::snprintf(text, sizeof text, "uuid:%02x%02x%02x%02x-%02x%02x-4%01x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", b[0],
                  b[1], b[2], b[3], b[4], b[5], b[6] & 15, b[7], (b[8] & 0x3F) | 0x80, b[9], b[10], b[11], b[12], b[13],
                  b[14], b[15]);
    return std::string(text);
  };
  const std::string typed = ProbeMessage(true, messageId());
  const std::string untyped = ProbeMessage(false, messageId());
  const asio::ip::udp::endpoint group(asio::ip::make_address_v4(kMulticastGroup), kDiscoveryPort);

  // The receive re-arms itself after every datagram and after every error except
  // operation_aborted, which closing the socket causes. found therefore runs inside run_for on
  // this thread, and seen filters repeats across all interfaces.
  std::function<void(Probe&)> receive = [&](Probe& probe) {
    probe.socket.async_receive_from(asio::buffer(probe.buffer), probe.sender,
                                    [&, target = &probe](const asio::error_code& error, std::size_t size) {
                                      if (error == asio::error::operation_aborted) return;
                                      if (!error && size <= kLargestAnswer) {
                                        for (FoundCamera& camera :
                                             CamerasInAnswer(std::string_view(target->buffer.data(), size),
                                                             target->card.address, target->card.netmask))
                                          if (seen.insert(camera.endpoint).second) found(camera);
                                      }
                                      receive(*target);
                                    });
  };

  // A card is skipped when its socket fails to open, bind or take the multicast options. Binding
  // to the card's address with port 0 brings replies back to this socket, and disabling loopback
  // keeps our own probes from being received.
  for (const NetworkInterface& card : MulticastInterfaces()) {
    auto probe = std::make_unique<Probe>(io, card);
    asio::error_code error;
    const asio::ip::address_v4 local(card.address);
    probe->socket.open(asio::ip::udp::v4(), error);
    if (!error) probe->socket.bind(asio::ip::udp::endpoint(local, 0), error);
    if (!error) probe->socket.set_option(asio::ip::multicast::outbound_interface(local), error);
    if (!error) probe->socket.set_option(asio::ip::multicast::enable_loopback(false), error);
    if (error) continue;
    // Each probe twice: a datagram may be lost.
    for (const std::string* message : {&typed, &untyped, &typed, &untyped})
      probe->socket.send_to(asio::buffer(*message), group, 0, error);
    receive(*probe);
    probes.push_back(std::move(probe));
  }
  // With no usable card there is nothing to listen on, so this returns at once instead of waiting.
  if (probes.empty()) return;

  const auto deadline = std::chrono::steady_clock::now() + listen;
  while (std::chrono::steady_clock::now() < deadline && !(cancelled && cancelled())) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // Each slice lasts at most 50 ms and at least 1 ms, so cancelled is polled often and the last
    // slice ends near the deadline; 120 ms left runs 50, 50, then about 20. If run_for leaves the
    // context stopped, restart lets the next slice run.
    io.run_for((std::min)(kPollEvery, (std::max)(left, std::chrono::milliseconds{1})));
    if (io.stopped()) io.restart();
  }
  // Closing cancels the pending receives. The context is not run again, so their handlers, which
  // refer to this function's locals, are never invoked.
  for (auto& probe : probes) {
    asio::error_code ignored;
    probe->socket.close(ignored);
  }
}

}  // namespace onvif
