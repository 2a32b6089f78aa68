/*
 * Walks the getifaddrs list once and keeps the IPv4 entries that are up, can multicast and are not
 * loopback, with address and netmask in host byte order. A failed getifaddrs yields an empty list.
 */
#include "platform/network.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

std::vector<NetworkInterface> MulticastInterfaces() {
  std::vector<NetworkInterface> found;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return found;
  for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
    // An interface with several IPv4 addresses yields one entry per address.
    if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET) continue;
    const unsigned flags = entry->ifa_flags;
    if ((flags & IFF_UP) == 0 || (flags & IFF_MULTICAST) == 0 || (flags & IFF_LOOPBACK) != 0) continue;
    NetworkInterface card;
    card.name = entry->ifa_name != nullptr ? entry->ifa_name : "";
    card.address = ntohl(reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr.s_addr);
    // An entry without a netmask keeps netmask 0.
    if (entry->ifa_netmask != nullptr)
      card.netmask = ntohl(reinterpret_cast<const sockaddr_in*>(entry->ifa_netmask)->sin_addr.s_addr);
    found.push_back(card);
  }
  freeifaddrs(list);
  return found;
}
