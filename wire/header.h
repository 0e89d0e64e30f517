// The 12-byte DNS message header: named offsets, one accessor per field of
// a received query, the flag words and the response codes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "wire/bytes.h"
#include "wire/receive_buffer.h"

namespace lumafendns {

namespace header_offset {
inline constexpr std::size_t kId = 0;
inline constexpr std::size_t kFlags = 2;
inline constexpr std::size_t kQdcount = 4;
inline constexpr std::size_t kAncount = 6;
inline constexpr std::size_t kNscount = 8;
inline constexpr std::size_t kArcount = 10;
}  // namespace header_offset

inline constexpr std::size_t kHeaderSize = 12;
// The question section begins right after the header.
inline constexpr std::size_t kQuestionOffset = kHeaderSize;

// Bits of the first flags byte.
inline constexpr std::uint8_t kQrBit = 0x80;        // set in responses
inline constexpr std::uint8_t kOpcodeBits = 0x78;   // bits 3 to 6
inline constexpr std::uint8_t kOpcodeShift = 3;
inline constexpr std::uint8_t kOpcodeQuery = 0;

// Response codes, the low four bits of the second flags byte.
inline constexpr std::uint8_t kRcodeNoError = 0;
inline constexpr std::uint8_t kRcodeServerFailure = 2;
inline constexpr std::uint8_t kRcodeNotImplemented = 4;
inline constexpr std::uint8_t kRcodeRefused = 5;

// Flag words the server answers with.
inline constexpr Wire16 kFlagsAuthoritative{0x84, kRcodeNoError};  // QR, AA
inline constexpr Wire16 kFlagsServerFailure{kQrBit, kRcodeServerFailure};
inline constexpr Wire16 kFlagsRefused{kQrBit, kRcodeRefused};
inline constexpr Wire16 kFlagsNoError{kQrBit, kRcodeNoError};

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
