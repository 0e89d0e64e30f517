/*
 * Feeds arbitrary bytes to the server's settings loader through an in-memory file and compares the
 * outcome with a second reading of the same bytes. ReferenceRead splits the bytes into four texts,
 * FieldViolation holds each loaded field against its text, and SettingsViolation runs both and
 * then compares the exit status. The first mismatch is returned as text.
 */
#include "settings_properties.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "server/settings.h"

namespace lumafendns::check {

namespace {

// The settings file read again, independently: each read takes characters up
// to and including a line feed, or its limit, and keeps the text before the
// first NUL and without the line feed.
struct ReferenceSettings {
  std::string fields[4];
  bool missing = false;
};

// An overlong line spills into the next field, since each read starts where the last one stopped.
// With a first line of 20 characters, field 0 takes 16 and field 1 gets the remaining 4, its read
// ending at the line feed.
ReferenceSettings ReferenceRead(std::string_view file) {
  constexpr std::size_t kTaken[4] = {16, 6, 255, 16};
  constexpr std::size_t kKept[4] = {16, 6, 49, 16};
  ReferenceSettings reference;
  std::size_t position = 0;
  for (int i = 0; i < 4; ++i) {
    if (position >= file.size()) {
      reference.missing = true;
      continue;
    }
    const std::size_t lineFeed = file.find('\n', position);
    std::size_t end = std::min(position + kTaken[i], file.size());
    if (lineFeed != std::string_view::npos && lineFeed < end) end = lineFeed + 1;
    std::string_view read = file.substr(position, end - position);
    position = end;
    read = read.substr(0, std::min(read.find('\0'), kKept[i]));
    // Tested while the line feed is still in the text: a blank line gives an empty field that
    // counts as present, but a read that starts with a NUL counts as missing.
    if (read.empty()) reference.missing = true;
    reference.fields[i] = std::string(read.substr(0, read.find('\n')));
  }
  return reference;
}

template <std::size_t N>
std::string FieldViolation(const std::array<char, N>& field, const std::string& expected,
                           const char* name) {
  const std::size_t length = strnlen(field.data(), N);
  if (length == N) return std::string(name) + " is not terminated";
  for (std::size_t i = length; i < N; ++i) {
    if (field[i] != 0) return std::string(name) + " is not zero after its text";
  }
  if (std::string(field.data(), length) != expected) {
    return std::string(name) + " holds '" + std::string(field.data(), length) + "', not '" +
           expected + "'";
  }
  return "";
}

}  // namespace

std::string SettingsViolation(const std::uint8_t* bytes, std::size_t size) {
  const int fd = ::memfd_create("settings", 0);
  if (fd < 0) return "";
  // Made 0777: the server takes no settings file that others may write.
  ::fchmod(fd, 0600);
  std::size_t written = 0;
  while (written < size) {
    const ssize_t n = ::write(fd, bytes + written, size - written);
    if (n <= 0) break;
    written += static_cast<std::size_t>(n);
  }
  // Opening this path starts at offset 0, although the writes left fd's own offset at the end; fd
  // must stay open until the load is done.
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  ServerSettings settings;
  // Filled with non-zero bytes so that FieldViolation notices any the loader leaves untouched
  // after the text.
  settings.domainName.fill('X');
  LoadSettingsFrom(path.c_str(), settings);
  ::close(fd);

  const ReferenceSettings reference =
      ReferenceRead(std::string_view(reinterpret_cast<const char*>(bytes), size));
  std::string violation;
  for (const std::string& found :
       {FieldViolation(settings.serverAddress, reference.fields[0], "serverAddress"),
        FieldViolation(settings.port, reference.fields[1], "port"),
        FieldViolation(settings.domainName, reference.fields[2], "domainName"),
        FieldViolation(settings.hostAddress, reference.fields[3], "hostAddress")}) {
    if (violation.empty()) violation = found;
  }
  if (!violation.empty()) return violation;
  const std::int32_t expectedStatus = reference.missing ? kSettingsIncomplete : kSettingsComplete;
  if (settings.exitStatus != expectedStatus) {
    return "exitStatus " + std::to_string(settings.exitStatus) + ", not " +
           std::to_string(expectedStatus);
  }
  return "";
}

}  // namespace lumafendns::check
