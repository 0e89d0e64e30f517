// Accessors of a received query's header fields, and the section counts
// the writers put.
#pragma once

#include <cstddef>
#include <cstdint>

#include "wire/bytes.h"
#include "wire/constants.h"
#include "wire/receive_buffer.h"

namespace lumafendns {

// Section counts of the answers.
inline constexpr Wire16 kCountNone{0x00, 0x00};
inline constexpr Wire16 kCountOne{0x00, 0x01};

inline Wire16 QueryId(const ReceiveBuffer& message) {
  return {message.At(header_offset::kId), message.At(header_offset::kId + 1)};
}

inline std::uint8_t FirstFlagsByte(const ReceiveBuffer& message) {
  return message.At(header_offset::kFlags);
}

inline bool IsResponse(const ReceiveBuffer& message) {
  return (FirstFlagsByte(message) & kQrBit) != 0;
}

inline std::uint8_t Opcode(const ReceiveBuffer& message) {
  return (FirstFlagsByte(message) & kOpcodeBits) >> kOpcodeShift;
}

}  // namespace lumafendns
