/*
 * Converts a StatusRecord to and from its 120-byte file image. Both directions go field by field
 * through the offsets in status_offset, using one pair of helpers for integers and one for texts.
 * EncodeStatusRecord and DecodeStatusRecord must list the same fields, or a value is lost on the
 * way through the file.
 */
#include "status_format/status_record.h"

#include <algorithm>
#include <cstring>

namespace lumafendns {

// 8 integers of 4 bytes, 8 reserved bytes and texts of 16, 16 and 48 make 120. A field added to
// the struct stops the build here.
static_assert(sizeof(StatusRecord) == kStatusRecordSize,
              "the status record is 120 bytes with no padding");

namespace {

// Lowest byte first: 0x01020304 is stored as 04 03 02 01. The caller keeps offset + 3 inside the
// image.
void PutLittleEndian(StatusImage& image, std::size_t offset,
                     std::uint32_t value) {
  for (std::size_t i = 0; i < 4; ++i) {
    image[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
  }
}

std::uint32_t GetLittleEndian(const StatusImage& image, std::size_t offset) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    // Widened before the shift: a byte of 0x80 or more moved up 24 places would not fit a signed
    // int.
    value |= static_cast<std::uint32_t>(image[offset + i]) << (8 * i);
  }
  return value;
}

// Copies the full width, whatever follows a terminator included. A text that fills its field has
// no terminator at all.
template <std::size_t Width>
void PutText(StatusImage& image, std::size_t offset,
             const std::array<char, Width>& text) {
  std::memcpy(image.data() + offset, text.data(), Width);
}

template <std::size_t Width>
void GetText(const StatusImage& image, std::size_t offset,
             std::array<char, Width>& text) {
  std::memcpy(text.data(), image.data() + offset, Width);
}

}  // namespace

StatusImage EncodeStatusRecord(const StatusRecord& record) {
  namespace at = status_offset;
  StatusImage image{};
  PutLittleEndian(image, at::kTotalCount, record.totalCount);
  PutLittleEndian(image, at::kAddressCount, record.addressCount);
  PutLittleEndian(image, at::kSoaCount, record.soaCount);
  PutLittleEndian(image, at::kMxCount, record.mxCount);
  PutLittleEndian(image, at::kNsCount, record.nsCount);
  PutLittleEndian(image, at::kPtrCount, record.ptrCount);
  PutLittleEndian(image, at::kOtherCount, record.otherCount);
  // A negative port keeps its bits: -1 is stored as FF FF FF FF, and decoding casts it back to -1.
  PutLittleEndian(image, at::kPortNumber,
                  static_cast<std::uint32_t>(record.portNumber));
  std::copy(record.reserved.begin(), record.reserved.end(),
            image.begin() + at::kReserved);
  PutText(image, at::kServerAddress, record.serverAddress);
  PutText(image, at::kHostAddress, record.hostAddress);
  PutText(image, at::kDomainName, record.domainName);
  return image;
}

// Accepts any image: neither the counters' sum nor the reserved bytes are checked.
StatusRecord DecodeStatusRecord(const StatusImage& image) {
  namespace at = status_offset;
  StatusRecord record;
  record.totalCount = GetLittleEndian(image, at::kTotalCount);
  record.addressCount = GetLittleEndian(image, at::kAddressCount);
  record.soaCount = GetLittleEndian(image, at::kSoaCount);
  record.mxCount = GetLittleEndian(image, at::kMxCount);
  record.nsCount = GetLittleEndian(image, at::kNsCount);
  record.ptrCount = GetLittleEndian(image, at::kPtrCount);
  record.otherCount = GetLittleEndian(image, at::kOtherCount);
  record.portNumber =
      static_cast<std::int32_t>(GetLittleEndian(image, at::kPortNumber));
  std::copy_n(image.begin() + at::kReserved, record.reserved.size(),
              record.reserved.begin());
  GetText(image, at::kServerAddress, record.serverAddress);
  GetText(image, at::kHostAddress, record.hostAddress);
  GetText(image, at::kDomainName, record.domainName);
  return record;
}

}  // namespace lumafendns
