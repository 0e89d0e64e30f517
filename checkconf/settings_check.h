// What the server will make of a settings file, and what it will answer
// with it: the four values read by the server's own settings reader, the
// answers its own request path gives for its domain and for the reverse
// name of its address, and one warning for every surprise on the way.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "server/settings.h"

namespace lumafendns {

// Exit statuses of lumafendns-checkconf.
inline constexpr int kCheckClean = 0;
inline constexpr int kCheckWarnings = 1;
inline constexpr int kCheckDefaults = 2;  // the file cannot be read: defaults
inline constexpr int kCheckUsage = 64;

// What the checking process may do, taken to hold for a server started by
// the same user.
struct CheckEnvironment {
  // Ports below this one need a privilege the process lacks; 0 when it may
  // bind any port.
  std::uint32_t lowestUnprivilegedPort = 1024;
};

// The environment of this process: root (or CAP_NET_BIND_SERVICE) may bind
// any port, other users the ports from the system's lowest unprivileged one.
CheckEnvironment CurrentCheckEnvironment();

// What one question gets.
enum class Outcome {
  kAnswer,    // a record
  kNoRecord,  // no error and no record
  kFailure,   // an error code (rcode says which)
  kNoReply,   // nothing is sent back
  kNotAsked,  // no query can name it
};

struct ServedAnswer {
  Outcome outcome = Outcome::kNotAsked;
  int rcode = 0;
  std::string data;  // the record's data as dig shows it, when answered
};

struct ServedAnswers {
  std::uint16_t udpPort = 0;
  // The name a query for the domain itself asks ("example.com."), empty
  // when no query can name the domain or the domain name is empty.
  std::string domain;
  bool everyName = false;  // the empty domain name: every name is answered
  ServedAnswer a, ns, mx, soa;
  std::string reverseName;  // the reverse name of the A record's address
  ServedAnswer ptr;
};

struct SettingsWarning {
  int line = 0;  // 0: the file, or its directory, as a whole
  std::string text;
};

struct SettingsCheck {
  std::string path;
  ServerSettings settings;
  ServedAnswers served;
  std::vector<SettingsWarning> warnings;  // in the order of their lines
  int exitStatus = kCheckClean;
};

SettingsCheck CheckSettingsFile(const std::string& path,
                                const CheckEnvironment& environment);

// The values, the answers and the warnings, for a reader.
std::string CheckText(const SettingsCheck& check);
// The warnings alone, one line each: "FILE:LINE: text" ("FILE: text" for
// the whole file).
std::string CheckWarningLines(const SettingsCheck& check);
// One JSON object with the values, the answers and the warnings.
std::string CheckJson(const SettingsCheck& check);

}  // namespace lumafendns
