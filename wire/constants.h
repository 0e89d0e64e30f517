// The numbers of the DNS wire format that the server and its tools use:
// header offsets, flag bits, response codes, record types and classes, and
// the limits of names and labels, each named for the rule it states.
#pragma once

#include <cstddef>
#include <cstdint>

#include "wire/bytes.h"

namespace lumafendns {

// The 12-byte message header.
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
inline constexpr std::uint8_t kQrBit = 0x80;       // set in responses
inline constexpr std::uint8_t kOpcodeBits = 0x78;  // bits 3 to 6
inline constexpr std::uint8_t kOpcodeShift = 3;
inline constexpr std::uint8_t kAaBit = 0x04;  // authoritative answer
inline constexpr std::uint8_t kTcBit = 0x02;  // truncated
inline constexpr std::uint8_t kRdBit = 0x01;  // recursion desired
inline constexpr std::uint8_t kOpcodeQuery = 0;

// Bits of the second flags byte.
inline constexpr std::uint8_t kRaBit = 0x80;  // recursion available
inline constexpr std::uint8_t kRcodeBits = 0x0F;

// Response codes, the low four bits of the second flags byte.
inline constexpr std::uint8_t kRcodeNoError = 0;
inline constexpr std::uint8_t kRcodeFormatError = 1;
inline constexpr std::uint8_t kRcodeServerFailure = 2;
inline constexpr std::uint8_t kRcodeNameError = 3;
inline constexpr std::uint8_t kRcodeNotImplemented = 4;
inline constexpr std::uint8_t kRcodeRefused = 5;

// Flag words the server answers with.
inline constexpr Wire16 kFlagsAuthoritative{kQrBit | kAaBit, kRcodeNoError};
inline constexpr Wire16 kFlagsServerFailure{kQrBit, kRcodeServerFailure};
inline constexpr Wire16 kFlagsRefused{kQrBit, kRcodeRefused};
inline constexpr Wire16 kFlagsNoError{kQrBit, kRcodeNoError};
inline constexpr Wire16 kFlagsNameError{kQrBit | kAaBit, kRcodeNameError};

// Names and labels on the wire: a label is 1 to 63 bytes after its length
// byte, and a whole name, length bytes and root byte included, at most 255.
inline constexpr std::uint8_t kLongestLabel = 63;
inline constexpr std::size_t kLongestName = 255;
// A length byte whose top two bits are set starts a compression pointer;
// the other 14 bits are the offset it points to.
inline constexpr std::uint8_t kPointerBits = 0xC0;
inline constexpr std::size_t kPointerOffsetMask = 0x3FFF;

// A resource record after its owner: type, class, TTL and RDLENGTH.
inline constexpr std::size_t kRecordFixedSize = 10;
// A question after its name: type and class.
inline constexpr std::size_t kQuestionFixedSize = 4;

}  // namespace lumafendns

// Record types the server knows, by their numbers.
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
inline constexpr std::uint16_t kOPT = 41;
inline constexpr std::uint16_t kTSIG = 250;
inline constexpr std::uint16_t kIXFR = 251;
inline constexpr std::uint16_t kAXFR = 252;
inline constexpr std::uint16_t kANY = 255;

}  // namespace lumafendns::rrtype

namespace lumafendns {

inline constexpr std::uint16_t kClassIN = 1;
inline constexpr std::uint16_t kClassCH = 3;
inline constexpr std::uint16_t kClassANY = 255;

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
