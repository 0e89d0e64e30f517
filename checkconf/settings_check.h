// What the server will make of a settings file, and what it will answer
// with it: the four values read by the server's own settings reader, the
// answers its own request path gives for its domain and for the reverse
// name of its address, and one warning for every surprise on the way.
#pragma once

#include <string>
#include <vector>

#include "checkconf/request_probe.h"
#include "checkconf/rules.h"
#include "server/settings.h"

namespace lumafendns {

// Exit statuses of lumafendns-checkconf.
inline constexpr int kCheckClean = 0;
inline constexpr int kCheckWarnings = 1;
inline constexpr int kCheckDefaults = 2;  // the file cannot be read: defaults
inline constexpr int kCheckUsage = 64;

// The environment of this process: root (or CAP_NET_BIND_SERVICE) may bind
// any port, other users the ports from the system's lowest unprivileged one.
CheckEnvironment CurrentCheckEnvironment();

struct SettingsCheck {
  std::string path;
  ServerSettings settings;
  ServedAnswers served;
  std::vector<SettingsWarning> warnings;  // in the order of their lines
  int exitStatus = kCheckClean;
};

SettingsCheck CheckSettingsFile(const std::string& path,
                                const CheckEnvironment& environment);

// The four values as the server holds them.
std::array<std::string, kValueCount> ValuesOf(const ServerSettings& settings);

// "names under example.com are served up to a first label of 28
// characters"; empty when the domain itself is not answered.
std::string NamesUnderLine(const ServedAnswers& served);

// The values, the answers and the warnings, for a reader.
std::string CheckText(const SettingsCheck& check);
// The warnings alone, one line each: "FILE:LINE: text" ("FILE: text" for
// the whole file).
std::string CheckWarningLines(const SettingsCheck& check);
// One JSON object with the values, the answers and the warnings.
std::string CheckJson(const SettingsCheck& check);

}  // namespace lumafendns
