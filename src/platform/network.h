#pragma once

// The machine's network interfaces, for a search that must go out on each of
// them: a machine with a VPN or two network cards has cameras behind an
// interface that the default route does not take. One implementation per
// platform (network_posix.cpp: getifaddrs; network_windows.cpp:
// GetAdaptersAddresses).

#include <cstdint>
#include <string>
#include <vector>

struct NetworkInterface {
  std::string name;
  // IPv4 address and netmask in host byte order.
  std::uint32_t address = 0;
  std::uint32_t netmask = 0;
};

// The IPv4 interfaces that are up, can send multicast, and are not loopback.
std::vector<NetworkInterface> MulticastInterfaces();
