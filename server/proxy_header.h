// The PROXY protocol version 2 header that a load balancer such as dnsdist
// puts in front of each datagram and each TCP connection it passes on, so
// that the server knows the client it speaks for. Only the binary version 2
// is read, and only what an IPv4 server needs: the command PROXY or LOCAL,
// the family INET over STREAM or DGRAM. TLVs are checked for their framing
// and skipped.
//
// The bytes come from the network: every length is checked against the
// bytes there are and against kProxyHeaderMax before anything is read.
#pragma once

#include <netinet/in.h>

#include <cstddef>
#include <cstdint>
#include <span>

namespace lumafendns {

// The fixed part: the 12-byte signature, version and command, family and
// transport, and the 2-byte length of what follows.
inline constexpr std::size_t kProxyHeaderFixed = 16;
// The longest header taken, fixed part, addresses and TLVs together. A
// longer one is refused, whatever it holds.
inline constexpr std::size_t kProxyHeaderMax = 256;

enum class ProxyHeaderKind : std::uint8_t {
  kInvalid,     // not a header this server takes: the message is dropped
  kIncomplete,  // the bytes so far begin a valid header, but it goes on
  kProxy,       // the client's address and port are in `source`
  kLocal,       // the proxy speaks for itself (a health check)
};

struct ProxyHeader {
  ProxyHeaderKind kind = ProxyHeaderKind::kInvalid;
  // Bytes of the header, which the DNS message follows; set for kProxy and
  // kLocal.
  std::size_t length = 0;
  // The client's address and port (network order), for kProxy.
  sockaddr_in source{};
};

// Reads the header at the start of `bytes`. kIncomplete only while they
// may still begin a valid header: the signature, version, command and
// family right as far as they go, and the length, once there, within
// kProxyHeaderMax (the TLVs are judged once the header is whole).
ProxyHeader ReadProxyHeader(std::span<const std::uint8_t> bytes);

// The address the message speaks for: the header's source for kProxy, the
// proxy's own address `peer` for kLocal.
sockaddr_in ProxiedClient(const ProxyHeader& header, const sockaddr_in& peer);

// A datagram as the server takes it. From a listed proxy (`listed`) it
// must begin with a whole header, which is cut off and names the client;
// without one it is dropped. From any other source it is taken whole, as
// from its sender, header bytes or not.
struct ProxiedDatagram {
  bool drop = false;
  std::size_t headerLength = 0;
  sockaddr_in client{};
};
ProxiedDatagram ReadProxiedDatagram(std::span<const std::uint8_t> bytes,
                                    const sockaddr_in& sender, bool listed);

}  // namespace lumafendns
