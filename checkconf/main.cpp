// lumafendns-checkconf: what the server will make of its settings file.
#include <cstdio>
#include <string>

#include "checkconf/settings_check.h"
#include "server/settings.h"
#include "tools/command_line.h"

namespace {

using namespace lumafendns;

// The %s stands for the default path, which main hands over beside this text.
const char kUsage[] =
    "usage: lumafendns-checkconf [-q | --json] [FILE]\n"
    "       lumafendns-checkconf --help | --version\n"
    "\n"
    "Shows what lumafendns will read from its settings file, what it will\n"
    "answer with it, and a warning for every surprise on the way. FILE is by\n"
    "default %s.\n"
    "\n"
    "  -q      print only the warnings\n"
    "  --json  one JSON object with the values, the answers and the warnings\n"
    "\n"
    "Exit status: 0 no warning; 1 warnings; 2 the file cannot be read (the\n"
    "server would run with the defaults); 64 wrong options.\n";

// main asks for these options by the same spellings, so a change here has to be made there and in
// the usage text too.
constexpr OptionRule kOptions[] = {{"-q", 1}, {"--json", 1}};

}  // namespace

int main(int argc, char** argv) {
  const ToolCommand command{"lumafendns-checkconf", kUsage, SettingsFilePath(), "settings",
                            kCheckUsage, kOptions};
  CommandLine line;
  // A value means the run is over and is its exit status; without one, `line` holds the file and
  // the options for the check.
  if (const auto done = ReadCommandLine(command, argc, argv, line)) return *done;
  const SettingsCheck check = CheckSettingsFile(line.file, CurrentCheckEnvironment());
  if (line.Has("-q")) {
    std::fputs(CheckWarningLines(check).c_str(), stdout);
  } else if (line.Has("--json")) {
    std::fputs(CheckJson(check).c_str(), stdout);
  } else {
    std::fputs(CheckText(check).c_str(), stdout);
  }
  // The check runs once and the options choose only how it is printed, so the status is the same
  // for all three outputs.
  return check.exitStatus;
}
