/*
 * Turns a tool's arguments into a CommandLine, guided by the tool's table of options.
 * ReadCommandLine walks the arguments once from left to right, looks options up with RuleFor, and
 * stores them under their table names in `given`, so later arguments can be checked against
 * earlier ones. The first wrong argument ends the walk through UsageError, whose status goes back
 * to the caller.
 */
#include "tools/command_line.h"

#include <cstdio>
#include <vector>

#include "lumafendns_config.h"

namespace lumafendns {

namespace {

const OptionRule* RuleFor(const ToolCommand& command, std::string_view name) {
  for (const OptionRule& rule : command.options) {
    if (rule.name == name) return &rule;
  }
  return nullptr;
}

// "choose one of -q and --json", the group's options in the table's order.
std::string ChooseOne(const ToolCommand& command, int group) {
  std::vector<std::string_view> names;
  for (const OptionRule& rule : command.options) {
    if (rule.group == group) names.push_back(rule.name);
  }
  std::string text = "choose one of ";
  for (std::size_t i = 0; i < names.size(); ++i) {
    // With three names the separators come out as "a, b and c": a comma at i = 1, and " and " at i
    // = 2, the last.
    if (i > 0) text += i + 1 == names.size() ? " and " : ", ";
    text += names[i];
  }
  return text;
}

// Another option of the same group, already given.
bool ConflictsWithGiven(const ToolCommand& command, const CommandLine& line,
                        const OptionRule& rule) {
  if (rule.group == 0) return false;
  for (const std::string_view given : line.given) {
    // The result is not tested for null: `given` must hold only names from this command's table,
    // as ReadCommandLine inserts them. Repeating the same option is no conflict.
    const OptionRule* other = RuleFor(command, given);
    if (other->group == rule.group && other->name != rule.name) return true;
  }
  return false;
}

}  // namespace

int UsageError(const ToolCommand& command, const std::string& problem) {
  std::fprintf(stderr, "%s: %s\n", command.program, problem.c_str());
  std::fprintf(stderr, command.usage, command.defaultFile);
  return command.usageStatus;
}

std::optional<int> ReadCommandLine(const ToolCommand& command, int argc,
                                   const char* const* argv, CommandLine& line) {
  bool haveFile = false;
  line.file = command.defaultFile;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "--help" || argument == "-h") {
      std::printf(command.usage, command.defaultFile);
      return 0;
    }
    if (argument == "--version") {
      std::printf("%s %s\n", command.program, LUMAFENDNS_VERSION);
      return 0;
    }
    const OptionRule* rule = RuleFor(command, argument);
    if (rule != nullptr) {
      if (ConflictsWithGiven(command, line, *rule)) {
        return UsageError(command, ChooseOne(command, rule->group));
      }
      line.given.insert(rule->name);
      if (rule->value == nullptr) continue;
      if (i + 1 >= argc) {
        return UsageError(command, std::string(argument) + " needs " + rule->value);
      }
      // The next argument is taken whatever it looks like, even "--help"; a repeated option keeps
      // its last value.
      line.values[rule->name] = argv[++i];
    } else if (!argument.empty() && argument[0] == '-') {
      return UsageError(command, "unknown option " + std::string(argument));
    } else if (haveFile) {
      return UsageError(command, std::string("give at most one ") + command.fileKind + " file");
    } else {
      line.file = argument;
      haveFile = true;
    }
  }
  // An argument of "" counts as a file name and replaces the default, so it ends up here.
  if (line.file.empty()) {
    return UsageError(command, std::string("the ") + command.fileKind + " file name is empty");
  }
  return std::nullopt;
}

}  // namespace lumafendns
