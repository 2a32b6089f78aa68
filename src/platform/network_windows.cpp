/*
 * Asks Windows for IPv4 adapter addresses, growing the buffer on each overflow for up to three
 * attempts, and returns empty on any other failure. Each unicast IPv4 address of an adapter that
 * is up, not loopback and can multicast becomes its own entry, named by the adapter's friendly
 * name in UTF-8.
 */
#include "platform/network.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>

#include <vector>

std::vector<NetworkInterface> MulticastInterfaces() {
  std::vector<NetworkInterface> found;
  ULONG size = 16 * 1024;
  std::vector<unsigned char> buffer;
  ULONG result = ERROR_BUFFER_OVERFLOW;
  // The list may grow between the calls: asked again with the size it needs.
  for (int attempt = 0; attempt < 3 && result == ERROR_BUFFER_OVERFLOW; ++attempt) {
    buffer.resize(size);
    result = GetAdaptersAddresses(AF_INET, GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_DNS_SERVER, nullptr,
                                  reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()), &size);
  }
  // Three overflows in a row also end here, with an empty list.
  if (result != NO_ERROR) return found;
  for (auto* adapter = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()); adapter != nullptr;
       adapter = adapter->Next) {
    if (adapter->OperStatus != IfOperStatusUp || adapter->IfType == IF_TYPE_SOFTWARE_LOOPBACK) continue;
    if ((adapter->Flags & IP_ADAPTER_NO_MULTICAST) != 0) continue;
    for (auto* unicast = adapter->FirstUnicastAddress; unicast != nullptr; unicast = unicast->Next) {
      const sockaddr* address = unicast->Address.lpSockaddr;
      if (address == nullptr || address->sa_family != AF_INET) continue;
      NetworkInterface card;
      const int nameSize = WideCharToMultiByte(CP_UTF8, 0, adapter->FriendlyName, -1, nullptr, 0, nullptr, nullptr);
      if (nameSize > 1) {
        card.name.resize(static_cast<std::size_t>(nameSize));
        WideCharToMultiByte(CP_UTF8, 0, adapter->FriendlyName, -1, card.name.data(), nameSize, nullptr, nullptr);
        // The converted length counts the terminating null, which pop_back drops from the string.
        card.name.pop_back();
      }
      card.address = ntohl(reinterpret_cast<const sockaddr_in*>(address)->sin_addr.s_addr);
      const unsigned prefix = unicast->OnLinkPrefixLength;
      // A prefix of 24 gives ~((1u << 8) - 1) = 0xFFFFFF00; 0 is kept apart since 1u << 32 is
      // undefined.
      card.netmask = prefix == 0 ? 0 : (prefix >= 32 ? 0xFFFFFFFFu : ~((1u << (32 - prefix)) - 1));
      found.push_back(card);
    }
  }
  return found;
}
