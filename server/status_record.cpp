/*
 * Keeps the server's running query counters and publishes them as a fixed-size binary image at the
 * start of the status file. StartStatusRecord opens the file and writes the first record; after
 * that UpdateStatusRecord counts a datagram in memory and WriteStatusRecord puts the whole record
 * on disk. Both counting steps copy the text settings and port afresh from gServerSettings, so the
 * settings must be loaded first. Encoding and decoding use the same offsets and mirror each other
 * field by field.
 */
#include "server/status_record.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace lumafendns {

static_assert(sizeof(StatusRecord) == kStatusRecordSize,
              "the status record is 120 bytes with no padding");

namespace {

// Lowest byte first whatever the host's byte order: 300 (0x12C) becomes 2C 01 00 00.
void PutLittleEndian(StatusImage& image, std::size_t offset,
                     std::uint32_t value) {
  for (std::size_t i = 0; i < 4; ++i) {
    image[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
  }
}

std::uint32_t GetLittleEndian(const StatusImage& image, std::size_t offset) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    // Widened before the shift: a byte of 0x80 or more, promoted to a signed int, would reach the
    // sign bit at 24.
    value |= static_cast<std::uint32_t>(image[offset + i]) << (8 * i);
  }
  return value;
}

// Copies the full width, NULs included, so the field needs no length and no terminator.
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

// The record's field widths set how many bytes are copied, so the settings fields must be at least
// as wide.
void RefreshCopiedSettings(StatusRecord& record) {
  const ServerSettings& settings = gServerSettings;
  record.portNumber = PortNumber(settings);
  std::memcpy(record.serverAddress.data(), settings.serverAddress.data(),
              record.serverAddress.size());
  std::memcpy(record.domainName.data(), settings.domainName.data(),
              record.domainName.size());
  std::memcpy(record.hostAddress.data(), settings.hostAddress.data(),
              record.hostAddress.size());
}

// Returns a reference for the caller to increment. Negative values, such as the -1 for no type
// found, fall to the default.
std::uint32_t& CounterFor(StatusRecord& record, std::int32_t queryType) {
  switch (queryType) {
    case 1:
    case 28:
    case 38:
      return record.addressCount;
    case 2:
      return record.nsCount;
    case 6:
      return record.soaCount;
    case 12:
      return record.ptrCount;
    case 15:
      return record.mxCount;
    default:
      return record.otherCount;
  }
}

}  // namespace

StatusImage EncodeStatusRecord(const StatusRecord& record) {
  namespace at = status_offset;
  // Zero-filled first, so a byte that no field covers is written as 0.
  StatusImage image{};
  PutLittleEndian(image, at::kTotalCount, record.totalCount);
  PutLittleEndian(image, at::kAddressCount, record.addressCount);
  PutLittleEndian(image, at::kSoaCount, record.soaCount);
  PutLittleEndian(image, at::kMxCount, record.mxCount);
  PutLittleEndian(image, at::kNsCount, record.nsCount);
  PutLittleEndian(image, at::kPtrCount, record.ptrCount);
  PutLittleEndian(image, at::kOtherCount, record.otherCount);
  // A negative port keeps its bit pattern: -1 is stored as FF FF FF FF and decodes to -1 again.
  PutLittleEndian(image, at::kPortNumber,
                  static_cast<std::uint32_t>(record.portNumber));
  std::copy(record.reserved.begin(), record.reserved.end(),
            image.begin() + at::kReserved);
  PutText(image, at::kServerAddress, record.serverAddress);
  PutText(image, at::kHostAddress, record.hostAddress);
  PutText(image, at::kDomainName, record.domainName);
  return image;
}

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

// Searches backwards from offset 99 for a byte of 1, taken as the low byte of the class, and
// returns the byte two before it, the low byte of the type. A question ending 00 1C 00 01 gives
// 0x1C, 28. The byte is read as signed, so 255 gives -1. Stopping at 2 keeps k - 2 from wrapping
// below zero.
std::int32_t PeekQueryType(const ReceiveBuffer& datagram) {
  for (std::size_t k = 99; k >= 2; --k) {
    if (datagram.At(k) == 1) {
      return static_cast<std::int8_t>(datagram.At(k - 2));
    }
  }
  return -1;
}

std::FILE* OpenStatusFile(const char* path) {
  // Created 0644 whatever the file-creation mask: the counters of a root
  // daemon are not for every local user to rewrite.
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return nullptr;
  std::FILE* file = ::fdopen(fd, "wb");
  // Without a stream nothing else owns the descriptor, so it is closed here.
  if (file == nullptr) ::close(fd);
  return file;
}

void StartStatusRecord(StatusRecord& record) {
  record = StatusRecord{};
  // A file that is already open is kept. If opening fails the pointer stays null, and counting
  // goes on with nothing written.
  if (gServerSettings.statusFile == nullptr) {
    gServerSettings.statusFile = OpenStatusFile(StatusFilePath());
  }
  // The start itself counts as one "other" request, so the total equals the sum of the six type
  // counters from the first record on.
  record.totalCount += 1;
  record.otherCount += 1;
  RefreshCopiedSettings(record);
  WriteStatusRecord(record);
}

void UpdateStatusRecord(StatusRecord& record, const ReceiveBuffer& datagram) {
  record.totalCount += 1;
  RefreshCopiedSettings(record);
  CounterFor(record, PeekQueryType(datagram)) += 1;
}

void WriteStatusRecord(StatusRecord record) {
  std::FILE* file = gServerSettings.statusFile;
  if (file == nullptr) return;
  // One system call, straight to the file: the stream's buffer is never
  // used. The file is not mapped, since a mapping faults (SIGBUS) once
  // something else truncates the file, as a second server started on a
  // taken port does. A failed write is tried again with the next record.
  const StatusImage image = EncodeStatusRecord(record);
  // Offset 0 each time, so a record replaces the one before it and the file does not grow.
  const ssize_t written =
      ::pwrite(::fileno(file), image.data(), image.size(), 0);
  static_cast<void>(written);
}

}  // namespace lumafendns
