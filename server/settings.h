// The process-wide settings: four text values read from the settings file
// (or the built-in defaults), the open status file and the exit status.
#pragma once

#include <sys/types.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "server/server_paths.h"

namespace lumafendns {

struct ServerSettings {
  std::array<char, 20> serverAddress{};
  std::array<char, 10> port{};
  std::array<char, 50> domainName{};
  std::array<char, 17> hostAddress{};
  std::FILE* statusFile = nullptr;
  std::int32_t exitStatus = 0;
};

// exitStatus values.
inline constexpr std::int32_t kSettingsComplete = 0;
inline constexpr std::int32_t kSettingsIncomplete = 1;
inline constexpr std::int32_t kSettingsDefaults = 2;

inline constexpr const char* kDefaultServerAddress = "127.0.0.1";
inline constexpr const char* kDefaultPort = "53";
inline constexpr const char* kDefaultDomainName = "lumafen.example";
inline constexpr const char* kDefaultHostAddress = "127.0.0.1";

// The one instance of the process, zero-filled at program start.
extern ServerSettings gServerSettings;

// Fills gServerSettings from the settings file; a file that is there but
// refused or unreadable is logged, with its reason.
void LoadSettings();
// Where each of the four reads of the settings file ended, as offsets from
// the start of the file (ftell's; -1 where the file has none). The first
// read begins at offset 0, each later one where the one before it ended.
using SettingsReadEnds = std::array<long, 4>;

// Why the settings file gave the defaults.
struct SettingsRefusal {
  std::string problem;   // empty when the file was read
  bool missing = false;  // there is no such file: the defaults, and nothing to log
};

// The same, from the file at `path`, into `settings`. Only a regular file
// of an ordinary file system is read, and only one that nobody but root
// and `user` can have put there or changed (OpenTrustedFile's rules; by
// default `user` is the one the server runs as, ServingUid of the built-in
// user). Anything else, like a missing file, gives the defaults and
// kSettingsDefaults, and the refusal says why. At most kSettingsReadLimit
// bytes are read, with the four reads of fgets semantics. When `ends` is
// given, it is told where each read ended; it is left as it is when the
// file cannot be opened.
SettingsRefusal LoadSettingsFrom(const char* path, ServerSettings& settings,
                                 SettingsReadEnds* ends = nullptr);
SettingsRefusal LoadSettingsAs(uid_t user, const char* path, ServerSettings& settings,
                               SettingsReadEnds* ends = nullptr);

// Far more than the four reads can take (16, 6, 255 and 16 characters).
inline constexpr std::size_t kSettingsReadLimit = 1024;

// Replaces every line feed among the first `length` bytes of `text` by NUL.
void StripNewlines(char* text, std::size_t length);

// The port setting as an integer, as the status record reports it, and the
// UDP port the socket is bound to (its low-order 16 bits).
std::int32_t PortNumber(const ServerSettings& settings);
std::uint16_t BoundPort(const ServerSettings& settings);

}  // namespace lumafendns
