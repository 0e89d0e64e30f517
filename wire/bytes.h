// Multi-byte wire fields, held most significant byte first.
#pragma once

#include <array>
#include <cstdint>

namespace lumafendns {

using Wire16 = std::array<std::uint8_t, 2>;
using Wire32 = std::array<std::uint8_t, 4>;

constexpr Wire16 ToWire16(std::uint16_t value) {
  return {static_cast<std::uint8_t>(value >> 8),
          static_cast<std::uint8_t>(value & 0xFF)};
}

constexpr std::uint16_t FromWire16(const Wire16& bytes) {
  return static_cast<std::uint16_t>(bytes[0] << 8 | bytes[1]);
}

}  // namespace lumafendns
