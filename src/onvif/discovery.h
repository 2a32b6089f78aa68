#pragma once

// Finding the cameras on the network: a WS-Discovery probe on every IPv4
// interface that can send multicast, and the answers read as they come. Only
// answers that name a video transmitter are cameras (a printer answers a
// probe too); garbage, oversized or hostile answers are dropped.

#include "onvif/http_client.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace onvif {

struct FoundCamera {
  std::string endpoint;  // the device's own name for itself (urn:uuid:...): one entry per device
  std::string address;   // onvif://host:port[/path]
  std::string name;      // from its scopes, URL-decoded
  std::string hardware;
};

// Probes, then listens for listen; found is called on the caller's thread for
// each camera the first time it answers.
void DiscoverCameras(std::chrono::milliseconds listen, const std::function<void(const FoundCamera&)>& found,
                     const Cancelled& cancelled = {});

// The cameras in one answer received on an interface with this address and
// netmask (host byte order): the service address on that subnet is taken, and
// never a link-local one when another is given.
std::vector<FoundCamera> CamerasInAnswer(std::string_view answer, std::uint32_t interfaceAddress,
                                         std::uint32_t netmask);

// The probe sent: typed asks for video transmitters only.
std::string ProbeMessage(bool typed, const std::string& messageId);

}  // namespace onvif
