// SipHash-2-4, the keyed hash of the server cookies and of the rate-limit
// table: with its 128-bit key secret, no one outside can choose inputs
// that collide or forge a value.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace lumafendns {

// The key's 16 bytes, in the order the reference implementation reads them.
using SipKey = std::array<std::uint8_t, 16>;

// The 64-bit hash of `data` under `key`.
std::uint64_t SipHash24(const SipKey& key, std::span<const std::uint8_t> data);

// The same hash as the eight bytes the reference implementation writes
// (least significant first), as it goes on the wire in a server cookie.
std::array<std::uint8_t, 8> SipHash24Bytes(const SipKey& key,
                                           std::span<const std::uint8_t> data);

}  // namespace lumafendns
