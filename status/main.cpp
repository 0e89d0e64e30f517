// lumafendns-status: shows the counters of a lumafendns status file.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "lumafendns_config.h"
#include "server/server_paths.h"
#include "status/status_report.h"

namespace {

using namespace lumafendns;

const char kUsage[] =
    "usage: lumafendns-status [--json | --prometheus] [--watch SECONDS] [FILE]\n"
    "       lumafendns-status --help | --version\n"
    "\n"
    "Shows the query counters of a lumafendns status file (by default\n"
    "%s).\n"
    "\n"
    "  --json           one JSON object, for scripts\n"
    "  --prometheus     the Prometheus text exposition format\n"
    "  --watch SECONDS  read the file again every SECONDS and show the queries\n"
    "                   per second since the last reading, until interrupted\n"
    "\n"
    "Exit status: 0 shown; 1 the file cannot be read (missing, not a regular\n"
    "file, a read error); 2 wrong options; 3 the file is not a status record\n"
    "(empty, or not 120 bytes long).\n";

enum class Format { kText, kJson, kPrometheus };

struct Options {
  Format format = Format::kText;
  double watchSeconds = 0;
  std::string path = StatusFilePath();
};

volatile sig_atomic_t gInterrupted = 0;

int Usage(const char* problem) {
  std::fprintf(stderr, "lumafendns-status: %s\n", problem);
  std::fprintf(stderr, kUsage, StatusFilePath());
  return kStatusUsage;
}

// Parses the command line; returns -1 to go on, or an exit status.
int ParseOptions(int argc, char** argv, Options& options) {
  bool havePath = false;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--help" || argument == "-h") {
      std::printf(kUsage, StatusFilePath());
      return kStatusOk;
    }
    if (argument == "--version") {
      std::printf("lumafendns-status %s\n", LUMAFENDNS_VERSION);
      return kStatusOk;
    }
    if (argument == "--json" || argument == "--prometheus") {
      if (options.format != Format::kText) return Usage("choose one of --json and --prometheus");
      options.format = argument == "--json" ? Format::kJson : Format::kPrometheus;
    } else if (argument == "--watch") {
      if (i + 1 >= argc) return Usage("--watch needs a number of seconds");
      char* end = nullptr;
      options.watchSeconds = std::strtod(argv[++i], &end);
      if (end == argv[i] || *end != '\0' || !(options.watchSeconds > 0) ||
          !std::isfinite(options.watchSeconds) || options.watchSeconds > 86400) {
        return Usage("--watch takes a number of seconds above 0, at most 86400");
      }
    } else if (!argument.empty() && argument[0] == '-') {
      return Usage(("unknown option " + argument).c_str());
    } else if (havePath) {
      return Usage("give at most one status file");
    } else {
      options.path = argument;
      havePath = true;
    }
  }
  if (options.watchSeconds > 0 && options.format == Format::kPrometheus) {
    return Usage("--watch goes with the table or --json, not --prometheus");
  }
  return -1;
}

std::string Render(const Options& options, const StatusRecord& record,
                   const std::optional<StatusRates>& rates) {
  switch (options.format) {
    case Format::kJson:
      return StatusJson(options.path, record, rates);
    case Format::kPrometheus:
      return StatusPrometheus(record);
    case Format::kText:
      break;
  }
  return StatusText(options.path, record, rates);
}

// Shows the record once, or with --watch again every interval until
// interrupted, with the rates since the reading before.
int Show(const Options& options) {
  const bool watching = options.watchSeconds > 0;
  if (watching) {
    struct sigaction action {};
    action.sa_handler = [](int) { gInterrupted = 1; };
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
  }
  std::optional<StatusRecord> previous;
  auto previousTime = std::chrono::steady_clock::now();
  while (!gInterrupted) {
    const StatusRead read = ReadStatusFile(options.path);
    const auto now = std::chrono::steady_clock::now();
    if (!read.record) {
      std::fprintf(stderr, "lumafendns-status: %s\n", read.error.c_str());
      return read.exitStatus;
    }
    std::optional<StatusRates> rates;
    if (previous) {
      const double seconds = std::chrono::duration<double>(now - previousTime).count();
      rates = RatesBetween(*previous, *read.record, seconds);
    }
    if (watching && options.format == Format::kText) std::fputs("\n", stdout);
    std::fputs(Render(options, *read.record, rates).c_str(), stdout);
    if (!watching) break;
    std::fflush(stdout);
    previous = read.record;
    previousTime = now;
    const auto wake = now + std::chrono::duration<double>(options.watchSeconds);
    while (!gInterrupted && std::chrono::steady_clock::now() < wake) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  return kStatusOk;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  const int parsed = ParseOptions(argc, argv, options);
  if (parsed >= 0) return parsed;
  return Show(options);
}
