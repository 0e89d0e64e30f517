// The command line of a tool: its options from a table, at most one file
// name, and --help and --version, with one message and the usage text on
// standard error for every wrong option.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>

namespace lumafendns {

struct OptionRule {
  std::string_view name;      // "--json"
  int group = 0;              // options of one group above 0 exclude each other
  const char* value = nullptr;  // what its value is, when the next argument is one
};

struct ToolCommand {
  const char* program;      // "lumafendns-status"
  const char* usage;        // a printf format whose one %s is the default file
  const char* defaultFile;
  const char* fileKind;     // "status": "give at most one status file"
  int usageStatus;          // the exit status for wrong options
  std::span<const OptionRule> options;
};

struct CommandLine {
  std::set<std::string_view> given;               // the options given
  std::map<std::string_view, std::string> values;  // of those that take one
  std::string file;                                // the default when none is given

  bool Has(std::string_view option) const { return given.contains(option); }
};

// Reads the arguments into `line`. Gives the exit status when the program
// is done: 0 after --help or --version, the usage status after a wrong
// option; nothing when it goes on.
std::optional<int> ReadCommandLine(const ToolCommand& command, int argc,
                                   const char* const* argv, CommandLine& line);

// The message and the usage text on standard error; the usage status.
int UsageError(const ToolCommand& command, const std::string& problem);

}  // namespace lumafendns
