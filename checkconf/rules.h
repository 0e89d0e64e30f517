// The checker's warnings: one table of rules, each the line its warning
// stands on, the check that finds it, and its message.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "checkconf/file_trace.h"
#include "checkconf/request_probe.h"
#include "server/privileges.h"
#include "server/settings.h"

namespace lumafendns {

// What the process may do, taken to hold for a server started by the same
// user.
struct CheckEnvironment {
  // Ports below this one need a privilege the process lacks; 0 when it may
  // bind any port.
  std::uint32_t lowestUnprivilegedPort = 1024;
  // The uid the server runs as (ServingUid): besides root, the one owner
  // its settings file may have.
  uid_t servingUid = 0;
  // When the server, started by this user, drops root: the user it drops
  // to, and what the user database says of that user. Empty when it drops
  // nothing (not started as root, or built to keep root).
  std::string dropsTo;
  UserLookup dropUser;
};

// Everything the rules look at.
struct Reading {
  std::string path;
  const ServerSettings& settings;
  const FileImage& image;
  const ReadTraces& traces;
  const ServedAnswers& served;
  const CheckEnvironment& environment;
  std::array<std::string, kValueCount> values;   // as the server holds them
  std::array<std::string, kValueCount> checked;  // without a final CR

  bool Defaults() const { return settings.exitStatus == kSettingsDefaults; }
  // The line value k came from; for the defaults, none (0).
  int LineOf(std::size_t k) const;
};

// The line a rule's warning stands on.
enum class RuleLine : std::uint8_t {
  kFile,           // none: the file, or its directory, as a whole
  kServerAddress,  // the line of that value
  kPort,
  kDomain,
  kHost,
  kValue,  // the line of the value the finding names
  kFound,  // the line the finding names
};

// One thing a check found: the value or line it stands on (for kValue and
// kFound), and the texts that fill the message's {} in turn.
struct Finding {
  std::size_t at = 0;
  std::vector<std::string> fills;
};

struct Rule {
  RuleLine line;
  std::vector<Finding> (*check)(const Reading& reading);
  const char* message;
};

// Every rule, in the order their warnings on one line are given.
std::span<const Rule> SettingsRules();

struct SettingsWarning {
  int line = 0;  // 0: the file, or its directory, as a whole
  std::string text;
  std::size_t rule = 0;  // its place in SettingsRules()
};

// The warnings of every rule, in the order of their lines.
std::vector<SettingsWarning> Warnings(const Reading& reading);

}  // namespace lumafendns
