#include "server/settings.h"

#include <fcntl.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "lumafendns_config.h"
#include "server/privileges.h"
#include "server/regular_file.h"
#include "server/trusted_file.h"
#include "server/system_log.h"

namespace lumafendns {

ServerSettings gServerSettings;

namespace {

// The bytes read from the start of the settings file, and where the next
// read begins.
struct SettingsBytes {
  std::array<char, kSettingsReadLimit> bytes{};
  std::size_t size = 0;
  std::size_t at = 0;
};

// One read of the settings file, with fgets semantics and a buffer of
// `readSize` bytes: at most readSize - 1 characters, up to and including the
// next line feed. The field keeps at most `keep` characters, up to the
// first NUL, and stays zero after its text.
template <std::size_t Width>
void ReadLine(SettingsBytes& in, std::size_t readSize, std::size_t keep,
              std::array<char, Width>& field) {
  if (in.at >= in.size) return;  // end of file before any character: the field stays empty
  const char* start = in.bytes.data() + in.at;
  const std::size_t most = std::min(readSize - 1, in.size - in.at);
  const void* lineFeed = std::memchr(start, '\n', most);
  const std::size_t taken =
      lineFeed != nullptr ? static_cast<std::size_t>(static_cast<const char*>(lineFeed) - start) + 1
                          : most;
  in.at += taken;
  std::memcpy(field.data(), start, strnlen(start, std::min(taken, keep)));
}

void NoteReadEnd(const SettingsBytes& in, SettingsReadEnds* ends, std::size_t read) {
  if (ends != nullptr) (*ends)[read] = static_cast<long>(in.at);
}

// The start of the settings file, if it is one the server may take (see
// LoadSettingsFrom); opening and reading never wait. Empty with the
// reason when it is not, or cannot be read.
SettingsRefusal ReadSettingsFile(const char* path, uid_t user, SettingsBytes& in) {
  SettingsRefusal refusal;
  const OpenedFile opened = OpenTrustedFile(path, user);
  if (opened.fd < 0) {
    refusal.problem = opened.problem;
    refusal.missing = opened.error == ENOENT;
    return refusal;
  }
  while (in.size < in.bytes.size()) {
    const ssize_t n = ::read(opened.fd, in.bytes.data() + in.size, in.bytes.size() - in.size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      refusal.problem = std::string("cannot be read: ") + std::strerror(errno);
      break;
    }
    if (n == 0) break;
    in.size += static_cast<std::size_t>(n);
  }
  ::close(opened.fd);
  return refusal;
}

template <std::size_t Width>
void PutText(std::array<char, Width>& field, const char* text) {
  field.fill(0);
  std::strncpy(field.data(), text, Width - 1);
}

}  // namespace

void StripNewlines(char* text, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) {
    if (text[i] == '\n') text[i] = '\0';
  }
}

SettingsRefusal LoadSettingsAs(uid_t user, const char* path, ServerSettings& settings,
                               SettingsReadEnds* ends) {
  settings.serverAddress.fill(0);
  settings.port.fill(0);
  settings.domainName.fill(0);
  settings.hostAddress.fill(0);
  settings.exitStatus = kSettingsComplete;

  SettingsBytes in;
  const SettingsRefusal refusal = ReadSettingsFile(path, user, in);
  if (!refusal.problem.empty()) {
    PutText(settings.serverAddress, kDefaultServerAddress);
    PutText(settings.port, kDefaultPort);
    PutText(settings.domainName, kDefaultDomainName);
    PutText(settings.hostAddress, kDefaultHostAddress);
    settings.exitStatus = kSettingsDefaults;
    return refusal;
  }
  ReadLine(in, 17, 16, settings.serverAddress);
  NoteReadEnd(in, ends, 0);
  ReadLine(in, 7, 6, settings.port);
  NoteReadEnd(in, ends, 1);
  ReadLine(in, 256, 49, settings.domainName);
  NoteReadEnd(in, ends, 2);
  ReadLine(in, 17, 16, settings.hostAddress);
  NoteReadEnd(in, ends, 3);

  if (settings.serverAddress[0] == '\0' || settings.port[0] == '\0' ||
      settings.domainName[0] == '\0' || settings.hostAddress[0] == '\0') {
    settings.exitStatus = kSettingsIncomplete;
  }
  StripNewlines(settings.hostAddress.data(), settings.hostAddress.size());
  StripNewlines(settings.domainName.data(), settings.domainName.size());
  StripNewlines(settings.port.data(), settings.port.size());
  StripNewlines(settings.serverAddress.data(), settings.serverAddress.size());
  return refusal;
}

SettingsRefusal LoadSettingsFrom(const char* path, ServerSettings& settings,
                                 SettingsReadEnds* ends) {
  return LoadSettingsAs(ServingUid(LUMAFENDNS_USER), path, settings, ends);
}

void LoadSettings() {
  const SettingsRefusal refusal = LoadSettingsFrom(SettingsFilePath(), gServerSettings);
  if (!refusal.problem.empty() && !refusal.missing) {
    SystemLog(LOG_WARNING, "settings file %s: %s; running with the defaults", SettingsFilePath(),
              refusal.problem.c_str());
  }
}

std::int32_t PortNumber(const ServerSettings& settings) {
  // The field is NUL-terminated within its 10 bytes, so atoi stays inside it.
  return std::atoi(settings.port.data());
}

std::uint16_t BoundPort(const ServerSettings& settings) {
  return static_cast<std::uint16_t>(
      static_cast<std::uint32_t>(PortNumber(settings)) & 0xFFFFu);
}

}  // namespace lumafendns
