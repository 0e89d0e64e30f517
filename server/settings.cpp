#include "server/settings.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "server/regular_file.h"

namespace lumafendns {

ServerSettings gServerSettings;

namespace {

// One read of the settings file, with fgets semantics and a buffer of
// `readSize` bytes: at most readSize - 1 characters, up to and including the
// next line feed. The field keeps at most `keep` characters and stays zero
// after its text.
template <std::size_t Width>
void ReadLine(std::FILE* file, std::size_t readSize, std::size_t keep,
              std::array<char, Width>& field) {
  std::array<char, 256> line{};
  if (std::fgets(line.data(), static_cast<int>(readSize), file) == nullptr) {
    return;  // end of file before any character: the field stays empty
  }
  const std::size_t length = strnlen(line.data(), keep);
  std::memcpy(field.data(), line.data(), length);
}

void NoteReadEnd(std::FILE* file, SettingsReadEnds* ends, std::size_t read) {
  if (ends != nullptr) (*ends)[read] = std::ftell(file);
}

// The settings file for reading, if it is a regular file (or a symbolic
// link to one). A FIFO, device, socket or directory counts as no settings
// file; opening never waits.
std::FILE* OpenSettingsFile(const char* path) {
  const OpenedFile opened = OpenRegularFile(path, O_RDONLY);
  if (opened.fd < 0) return nullptr;
  std::FILE* file = ::fdopen(opened.fd, "r");
  if (file == nullptr) ::close(opened.fd);
  return file;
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

void LoadSettingsFrom(const char* path, ServerSettings& settings,
                      SettingsReadEnds* ends) {
  settings.serverAddress.fill(0);
  settings.port.fill(0);
  settings.domainName.fill(0);
  settings.hostAddress.fill(0);
  settings.exitStatus = kSettingsComplete;

  std::FILE* file = OpenSettingsFile(path);
  if (file == nullptr) {
    PutText(settings.serverAddress, kDefaultServerAddress);
    PutText(settings.port, kDefaultPort);
    PutText(settings.domainName, kDefaultDomainName);
    PutText(settings.hostAddress, kDefaultHostAddress);
    settings.exitStatus = kSettingsDefaults;
    return;
  }
  ReadLine(file, 17, 16, settings.serverAddress);
  NoteReadEnd(file, ends, 0);
  ReadLine(file, 7, 6, settings.port);
  NoteReadEnd(file, ends, 1);
  ReadLine(file, 256, 49, settings.domainName);
  NoteReadEnd(file, ends, 2);
  ReadLine(file, 17, 16, settings.hostAddress);
  NoteReadEnd(file, ends, 3);

  if (settings.serverAddress[0] == '\0' || settings.port[0] == '\0' ||
      settings.domainName[0] == '\0' || settings.hostAddress[0] == '\0') {
    settings.exitStatus = kSettingsIncomplete;
  }
  StripNewlines(settings.hostAddress.data(), settings.hostAddress.size());
  StripNewlines(settings.domainName.data(), settings.domainName.size());
  StripNewlines(settings.port.data(), settings.port.size());
  StripNewlines(settings.serverAddress.data(), settings.serverAddress.size());
  std::fclose(file);
}

void LoadSettings() { LoadSettingsFrom(SettingsFilePath(), gServerSettings); }

std::int32_t PortNumber(const ServerSettings& settings) {
  // The field is NUL-terminated within its 10 bytes, so atoi stays inside it.
  return std::atoi(settings.port.data());
}

std::uint16_t BoundPort(const ServerSettings& settings) {
  return static_cast<std::uint16_t>(
      static_cast<std::uint32_t>(PortNumber(settings)) & 0xFFFFu);
}

}  // namespace lumafendns
