// The settings file as the checker reads it itself, and where each of the
// server's four reads found its value in it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "server/settings.h"

namespace lumafendns {

// The four values, in the order the server reads them.
inline constexpr std::size_t kValueCount = 4;
enum ValueIndex : std::size_t { kServer = 0, kPort = 1, kDomain = 2, kHost = 3 };
// As the warnings name them, and as the outputs' fields.
inline constexpr std::array<const char*, kValueCount> kValueNames{
    "server address", "port", "domain name", "host address"};
inline constexpr std::array<const char*, kValueCount> kFieldNames{
    "serverAddress", "port", "domainName", "hostAddress"};

struct FileImage {
  bool notRegular = false;
  bool untrusted = false;  // refused: another user could have planted or changed it
  std::string problem;  // why it cannot be read, as the server's opener says
  bool read = false;    // `bytes` holds the start of the file
  std::string bytes;
  std::uint64_t size = 0;
};

// The file opened as the server opens it, running as `servingUid`, and its
// first 64 KiB read.
FileImage ReadImage(const std::string& path, uid_t servingUid);

struct ReadTrace {
  bool known = false;  // the read could be followed in the file
  int line = 0;        // the line it began on
  std::size_t end = 0;  // the offset where it ended
  bool startsLine = true;
  bool missing = false;  // it began at the end of the file: nothing read
  bool endedAtLineFeed = false;
  bool ranOn = false;          // it stopped at its limit inside a line
  std::size_t characters = 0;  // taken by the read, a final line feed not counted
  std::size_t lineRest = 0;    // from where it began to the end of its line
  std::optional<std::size_t> nulAt;  // the first NUL byte among `characters`
};
using ReadTraces = std::array<ReadTrace, kValueCount>;

// Each read followed from where the one before it ended to where the
// settings reader says it ended; none known when those ends do not fit
// the image.
ReadTraces TraceReads(const FileImage& image, const SettingsReadEnds& ends);

// The line (from 1) of the byte at `offset`.
int LineAt(const std::string& bytes, std::size_t offset);
// The offset of the line feed ending the line that holds `from`, or the
// end of the bytes.
std::size_t LineEnd(const std::string& bytes, std::size_t from);

}  // namespace lumafendns
