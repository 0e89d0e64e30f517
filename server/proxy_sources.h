// The proxies whose datagrams and TCP connections start with a PROXY
// protocol v2 header: the list LUMAFENDNS_PROXY_FROM gave the build, as a
// table fixed at compile time. From any other source a header is just the
// start of a malformed query.
#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <span>

namespace lumafendns {

struct ProxySource {
  std::uint32_t address = 0;  // host order, zero beyond the prefix
  std::uint32_t prefixLength = 32;
};

// Whether `source` lies in one of the prefixes of `list`.
bool InProxyList(std::span<const ProxySource> list, in_addr source);

// The build's list; empty when the build takes no PROXY headers.
std::span<const ProxySource> ListedProxies();

// Whether `source` is one of the build's proxies.
bool IsListedProxy(in_addr source);

}  // namespace lumafendns
