/*
 * Parses the header strictly front to back and turns the outcome into a verdict for each datagram.
 * ReadProxyHeader judges each field once its bytes are there, so a wrong beginning is refused at
 * once, while a right but short one is incomplete. Nothing is remembered between calls: a caller
 * that gets more bytes passes them all again from the start. ReadProxiedDatagram drops an
 * incomplete header like an invalid one, since a datagram cannot grow.
 */
#include "server/proxy_header.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace lumafendns {

namespace {

constexpr std::array<std::uint8_t, 12> kSignature{0x0D, 0x0A, 0x0D, 0x0A, 0x00, 0x0D,
                                                  0x0A, 0x51, 0x55, 0x49, 0x54, 0x0A};
constexpr std::size_t kVersionCommandAt = 12;
constexpr std::size_t kFamilyAt = 13;
constexpr std::size_t kLengthAt = 14;

constexpr std::uint8_t kVersion2 = 0x20;
constexpr std::uint8_t kCommandLocal = 0x00;
constexpr std::uint8_t kCommandProxy = 0x01;

// Family in the high half, transport in the low half.
constexpr std::uint8_t kUnspecified = 0x00;
constexpr std::uint8_t kInetStream = 0x11;
constexpr std::uint8_t kInetDatagram = 0x12;

// Source address, destination address, source port, destination port.
constexpr std::size_t kInetAddresses = 12;
constexpr std::size_t kSourceAddressAt = kProxyHeaderFixed;
constexpr std::size_t kSourcePortAt = kProxyHeaderFixed + 8;
// Type, and a 2-byte length of the value that follows.
constexpr std::size_t kTlvHead = 3;

// Big-endian: 0x01 0x02 reads as 258. The caller must already know that at + 1 lies within the
// bytes.
std::uint16_t Read16(std::span<const std::uint8_t> bytes, std::size_t at) {
  return static_cast<std::uint16_t>(bytes[at] << 8 | bytes[at + 1]);
}

ProxyHeader Invalid() { return {}; }
ProxyHeader Incomplete() { return {ProxyHeaderKind::kIncomplete, 0, {}}; }

bool InetFamily(std::uint8_t family) {
  return family == kInetStream || family == kInetDatagram;
}

// The TLVs fill [at, end) exactly, each within it.
bool TlvsFit(std::span<const std::uint8_t> bytes, std::size_t at, std::size_t end) {
  while (at < end) {
    if (end - at < kTlvHead) return false;
    const std::size_t value = Read16(bytes, at + 1);
    // Subtracted rather than added to `at`; the check above keeps this from wrapping below zero.
    // With at 28 and end 35, a value of 4 fits exactly and 5 is refused.
    if (value > end - at - kTlvHead) return false;
    at += kTlvHead + value;
  }
  return true;
}

// Needs a whole header with INET addresses. Address and port are copied as they stand, already in
// network order.
sockaddr_in SourceOf(std::span<const std::uint8_t> bytes) {
  sockaddr_in source{};
  source.sin_family = AF_INET;
  std::memcpy(&source.sin_addr.s_addr, &bytes[kSourceAddressAt], 4);
  std::memcpy(&source.sin_port, &bytes[kSourcePortAt], 2);
  return source;
}

}  // namespace

ProxyHeader ReadProxyHeader(std::span<const std::uint8_t> bytes) {
  // Only the bytes present are compared, so empty input matches and ends up incomplete, not
  // invalid.
  const std::size_t seen = std::min(bytes.size(), kSignature.size());
  if (!std::equal(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(seen),
                  kSignature.begin())) {
    return Invalid();
  }
  if (bytes.size() <= kVersionCommandAt) return Incomplete();
  const std::uint8_t versionCommand = bytes[kVersionCommandAt];
  const bool local = versionCommand == (kVersion2 | kCommandLocal);
  if (!local && versionCommand != (kVersion2 | kCommandProxy)) return Invalid();

  if (bytes.size() <= kFamilyAt) return Incomplete();
  const std::uint8_t family = bytes[kFamilyAt];
  // A LOCAL header may leave the family unspecified, as dnsdist's health
  // checks do; the addresses of one that names it are ignored.
  if (!InetFamily(family) && !(local && family == kUnspecified)) return Invalid();

  if (bytes.size() < kProxyHeaderFixed) return Incomplete();
  const std::size_t length = kProxyHeaderFixed + Read16(bytes, kLengthAt);
  const std::size_t addresses = InetFamily(family) ? kInetAddresses : 0;
  // Comes before the wait for more bytes, so a length that can never be accepted is refused at
  // once. An INET header needs at least 16 + 12 = 28 bytes.
  if (length > kProxyHeaderMax || length < kProxyHeaderFixed + addresses) return Invalid();
  if (bytes.size() < length) return Incomplete();
  // With the family unspecified there is no address block, so TLVs are expected straight after the
  // fixed part.
  if (!TlvsFit(bytes, kProxyHeaderFixed + addresses, length)) return Invalid();

  if (local) return {ProxyHeaderKind::kLocal, length, {}};
  return {ProxyHeaderKind::kProxy, length, SourceOf(bytes)};
}

sockaddr_in ProxiedClient(const ProxyHeader& header, const sockaddr_in& peer) {
  return header.kind == ProxyHeaderKind::kProxy ? header.source : peer;
}

ProxiedDatagram ReadProxiedDatagram(std::span<const std::uint8_t> bytes,
                                    const sockaddr_in& sender, bool listed) {
  if (!listed) return {false, 0, sender};
  const ProxyHeader header = ReadProxyHeader(bytes);
  if (header.kind != ProxyHeaderKind::kProxy && header.kind != ProxyHeaderKind::kLocal) {
    return {true, 0, sender};
  }
  return {false, header.length, ProxiedClient(header, sender)};
}

}  // namespace lumafendns
