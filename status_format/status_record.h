// The status record: 120 bytes of query counters and copied settings, which
// is also the status file's format (little-endian integers, no header).
//
//   offset  width  field
//        0      4  totalCount      datagrams handled, plus 1 for the start-up
//        4      4  addressCount    types 1 (A), 28 (AAAA), 38 (A6)
//        8      4  soaCount        type 6
//       12      4  mxCount         type 15
//       16      4  nsCount         type 2
//       20      4  ptrCount        type 12
//       24      4  otherCount      every other type, plus 1 for the start-up
//       28      4  portNumber      signed: atoi of the port setting
//       32      8  reserved        zero
//       40     16  serverAddress   first 16 bytes of the setting
//       56     16  hostAddress     first 16 bytes of the setting
//       72     48  domainName      first 48 bytes of the setting
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace lumafendns {

inline constexpr std::size_t kStatusRecordSize = 120;

struct StatusRecord {
  std::uint32_t totalCount = 0;
  std::uint32_t addressCount = 0;
  std::uint32_t soaCount = 0;
  std::uint32_t mxCount = 0;
  std::uint32_t nsCount = 0;
  std::uint32_t ptrCount = 0;
  std::uint32_t otherCount = 0;
  std::int32_t portNumber = 0;
  std::array<std::uint8_t, 8> reserved{};
  std::array<char, 16> serverAddress{};
  std::array<char, 16> hostAddress{};
  std::array<char, 48> domainName{};
};

// The six type counters added up, wrapping as they do: the record's
// invariant is that this equals totalCount.
inline std::uint32_t SumOfTypeCounts(const StatusRecord& r) {
  return r.addressCount + r.soaCount + r.mxCount + r.nsCount + r.ptrCount +
         r.otherCount;
}

// Byte offsets of the fields in the file image.
namespace status_offset {
inline constexpr std::size_t kTotalCount = 0;
inline constexpr std::size_t kAddressCount = 4;
inline constexpr std::size_t kSoaCount = 8;
inline constexpr std::size_t kMxCount = 12;
inline constexpr std::size_t kNsCount = 16;
inline constexpr std::size_t kPtrCount = 20;
inline constexpr std::size_t kOtherCount = 24;
inline constexpr std::size_t kPortNumber = 28;
inline constexpr std::size_t kReserved = 32;
inline constexpr std::size_t kServerAddress = 40;
inline constexpr std::size_t kHostAddress = 56;
inline constexpr std::size_t kDomainName = 72;
}  // namespace status_offset

using StatusImage = std::array<std::uint8_t, kStatusRecordSize>;

// The record as the file holds it, little-endian whatever the machine.
StatusImage EncodeStatusRecord(const StatusRecord& record);
StatusRecord DecodeStatusRecord(const StatusImage& image);

}  // namespace lumafendns
