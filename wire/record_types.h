// Record types and the class the server knows, by their numbers.
#pragma once

#include <cstdint>

#include "wire/bytes.h"

namespace lumafendns::rrtype {

inline constexpr std::uint16_t kA = 1;
inline constexpr std::uint16_t kNS = 2;
inline constexpr std::uint16_t kSOA = 6;
inline constexpr std::uint16_t kPTR = 12;
inline constexpr std::uint16_t kHINFO = 13;
inline constexpr std::uint16_t kMX = 15;
inline constexpr std::uint16_t kTXT = 16;
inline constexpr std::uint16_t kAAAA = 28;
inline constexpr std::uint16_t kA6 = 38;
inline constexpr std::uint16_t kIXFR = 251;
inline constexpr std::uint16_t kAXFR = 252;

}  // namespace lumafendns::rrtype

namespace lumafendns {

inline constexpr std::uint16_t kClassIN = 1;

// The same as byte strings, as the writers copy them.
namespace wire {
inline constexpr Wire16 kTypeA = ToWire16(rrtype::kA);
inline constexpr Wire16 kTypeNS = ToWire16(rrtype::kNS);
inline constexpr Wire16 kTypeSOA = ToWire16(rrtype::kSOA);
inline constexpr Wire16 kTypePTR = ToWire16(rrtype::kPTR);
inline constexpr Wire16 kTypeMX = ToWire16(rrtype::kMX);
inline constexpr Wire16 kClassIN = ToWire16(lumafendns::kClassIN);
}  // namespace wire

}  // namespace lumafendns
