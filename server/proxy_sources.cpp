/*
 * Tests an IPv4 source against address prefixes: the source is turned to host order, masked to
 * each entry's length and compared with that entry's address, for the build's table and a caller's
 * list alike.
 */
#include "server/proxy_sources.h"

#include <array>

#include "lumafendns_config.h"

namespace lumafendns {

namespace {

constexpr std::array<ProxySource, LUMAFENDNS_PROXY_FROM_COUNT> kListed{
    {LUMAFENDNS_PROXY_FROM_ENTRIES}};

constexpr std::uint32_t MaskOf(std::uint32_t prefixLength) {
  // Shifting a 32-bit value by 32 is undefined, so length 0 needs its own mask.
  if (prefixLength == 0) return 0;
  if (prefixLength >= 32) return ~std::uint32_t{0};
  // Length 24 shifts by 8 and gives 0xFFFFFF00.
  return ~std::uint32_t{0} << (32 - prefixLength);
}

}  // namespace

bool InProxyList(std::span<const ProxySource> list, in_addr source) {
  const std::uint32_t address = ntohl(source.s_addr);
  for (const ProxySource& proxy : list) {
    if ((address & MaskOf(proxy.prefixLength)) == proxy.address) return true;
  }
  return false;
}

std::span<const ProxySource> ListedProxies() { return kListed; }

bool IsListedProxy(in_addr source) { return InProxyList(kListed, source); }

}  // namespace lumafendns
