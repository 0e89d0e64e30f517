// lumafendns-checkconf: what the server will make of its settings file.
#include <cstdio>
#include <string>

#include "checkconf/settings_check.h"
#include "lumafendns_config.h"
#include "server/settings.h"

namespace {

using namespace lumafendns;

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

enum class Output { kText, kQuiet, kJson };

struct Options {
  Output output = Output::kText;
  std::string path = SettingsFilePath();
};

int Usage(const std::string& problem) {
  std::fprintf(stderr, "lumafendns-checkconf: %s\n", problem.c_str());
  std::fprintf(stderr, kUsage, SettingsFilePath());
  return kCheckUsage;
}

// Parses the command line; returns -1 to go on, or an exit status.
int ParseOptions(int argc, char** argv, Options& options) {
  bool havePath = false;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--help" || argument == "-h") {
      std::printf(kUsage, SettingsFilePath());
      return kCheckClean;
    }
    if (argument == "--version") {
      std::printf("lumafendns-checkconf %s\n", LUMAFENDNS_VERSION);
      return kCheckClean;
    }
    if (argument == "-q" || argument == "--json") {
      const Output chosen = argument == "-q" ? Output::kQuiet : Output::kJson;
      if (options.output != Output::kText && options.output != chosen) {
        return Usage("choose one of -q and --json");
      }
      options.output = chosen;
    } else if (!argument.empty() && argument[0] == '-') {
      return Usage("unknown option " + argument);
    } else if (havePath) {
      return Usage("give at most one settings file");
    } else {
      options.path = argument;
      havePath = true;
    }
  }
  if (options.path.empty()) return Usage("the settings file name is empty");
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  const int parsed = ParseOptions(argc, argv, options);
  if (parsed >= 0) return parsed;
  const SettingsCheck check = CheckSettingsFile(options.path, CurrentCheckEnvironment());
  switch (options.output) {
    case Output::kQuiet:
      std::fputs(CheckWarningLines(check).c_str(), stdout);
      break;
    case Output::kJson:
      std::fputs(CheckJson(check).c_str(), stdout);
      break;
    case Output::kText:
      std::fputs(CheckText(check).c_str(), stdout);
      break;
  }
  return check.exitStatus;
}
