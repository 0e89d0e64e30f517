// lumafendns-status: shows the counters of a lumafendns status file, and
// with --probe whether the server answers.
#include <signal.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "lumafendns_config.h"
#include "server/server_paths.h"
#include "status/probe.h"
#include "status/status_report.h"
#include "tools/command_line.h"

namespace {

using namespace lumafendns;

const char kUsage[] =
    "usage: lumafendns-status [--json | --prometheus] [--probe] [--watch SECONDS] [FILE]\n"
    "       lumafendns-status --help | --version\n"
    "\n"
    "Shows the query counters of a lumafendns status file (by default\n"
    "%s).\n"
    "\n"
    "  --json           one JSON object, for scripts\n"
    "  --prometheus     the Prometheus text exposition format\n"
    "  --probe          ask the server for its domain's SOA on 127.0.0.1 at the\n"
    "                   status record's port, waiting at most 2 s: one line\n"
    "                   OK: or CRITICAL:, or with --json or --prometheus the\n"
    "                   result beside the counters; exit status 0 or 2\n"
    "  --watch SECONDS  read the file again every SECONDS and show the queries\n"
    "                   per second since the last reading, until interrupted\n"
    "\n"
    "Exit status: 0 shown; 1 the file cannot be read (missing, not a regular\n"
    "file, a read error); 2 wrong options; 3 the file is not a status record\n"
    "(empty, or not 120 bytes long). With --probe: 0 the server answered,\n"
    "2 it did not, or the file cannot be read.\n";

constexpr OptionRule kOptions[] = {
    {"--json", 1},
    {"--prometheus", 1},
    {"--probe"},
    {"--watch", 0, "a number of seconds"},
};

enum class Format { kText, kJson, kPrometheus };

// What Interpret makes of the command line. A watchSeconds of 0 means a single reading; a positive
// one is accepted only without probe and without kPrometheus.
struct Options {
  Format format = Format::kText;
  bool probe = false;
  double watchSeconds = 0;
  std::string path;
};

// Set by the signal handler in Show and polled by its loops. volatile sig_atomic_t is a type that
// a handler may write while the interrupted code reads it.
volatile sig_atomic_t gInterrupted = 0;

const ToolCommand& Command() {
  static const ToolCommand command{"lumafendns-status", kUsage, StatusFilePath(), "status",
                                   kStatusUsage, kOptions};
  return command;
}

// The options' meaning; an exit status when they do not go together.
std::optional<int> Interpret(const CommandLine& line, Options& options) {
  options.path = line.file;
  options.probe = line.Has("--probe");
  if (line.Has("--json")) options.format = Format::kJson;
  if (line.Has("--prometheus")) options.format = Format::kPrometheus;
  if (!line.Has("--watch")) return std::nullopt;
  const std::string& text = line.values.at("--watch");
  char* end = nullptr;
  options.watchSeconds = std::strtod(text.c_str(), &end);
  // strtod must have used the whole text: "abc" fails the first test, "5s" the second. Written as
  // !(x > 0), the range test also catches NaN, for which x > 0 is false.
  if (end == text.c_str() || *end != '\0' || !(options.watchSeconds > 0) ||
      !std::isfinite(options.watchSeconds) || options.watchSeconds > 86400) {
    return UsageError(Command(), "--watch takes a number of seconds above 0, at most 86400");
  }
  if (options.format == Format::kPrometheus) {
    return UsageError(Command(), "--watch goes with the table or --json, not --prometheus");
  }
  if (options.probe) return UsageError(Command(), "--watch does not go with --probe");
  return std::nullopt;
}

std::string Render(const Options& options, const StatusShown& shown) {
  switch (options.format) {
    case Format::kJson:
      return StatusJson(shown);
    case Format::kPrometheus:
      return StatusPrometheus(shown);
    case Format::kText:
      break;
  }
  // With --probe the text form is the probe line alone. Dereferencing shown.probe relies on the
  // callers: Probe fills it, and Show runs only when options.probe is false.
  return options.probe ? ProbeLine(*shown.probe) + "\n" : StatusText(shown);
}

// Reads the record, probes the server, shows both: exit status 0 when the
// server answered, 2 when it did not or the record cannot be read.
int Probe(const Options& options) {
  const StatusRead read = ReadStatusFile(options.path);
  if (!read.record) {
    // The text form puts its CRITICAL line on stdout, where the OK line goes too; the other
    // formats send the error to stderr. With --prometheus an unlabelled "lumafendns_up 0" is still
    // printed, since no port is known. The exit status is kProbeCritical in each case, not
    // read.exitStatus.
    if (options.format == Format::kText) {
      std::printf("CRITICAL: %s\n", read.error.c_str());
      return kProbeCritical;
    }
    std::fprintf(stderr, "lumafendns-status: %s\n", read.error.c_str());
    if (options.format == Format::kPrometheus) std::fputs(ProbePrometheus({}).c_str(), stdout);
    return kProbeCritical;
  }
  const StatusShown shown{options.path, *read.record, read.modified, std::nullopt,
                          ProbeServer(*read.record, SettingsBeside(options.path))};
  std::fputs(Render(options, shown).c_str(), stdout);
  return shown.probe->answered ? kProbeOk : kProbeCritical;
}

// Shows the record once, or with --watch again every interval until
// interrupted, with the rates since the reading before.
int Show(const Options& options) {
  const bool watching = options.watchSeconds > 0;
  if (watching) {
    // The handler does no more than set the flag, so the loop finishes the reading in hand and
    // Show returns normally with kStatusOk.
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
    StatusShown shown{options.path, *read.record, read.modified, std::nullopt, std::nullopt};
    // Empty on the first pass, so the first reading has no rates. The divisor is the measured gap
    // between readings, not the interval asked for, and the steady clock keeps it right when the
    // system time is set.
    if (previous) {
      const double seconds = std::chrono::duration<double>(now - previousTime).count();
      shown.rates = RatesBetween(*previous, *read.record, seconds);
    }
    if (watching && options.format == Format::kText) std::fputs("\n", stdout);
    std::fputs(Render(options, shown).c_str(), stdout);
    if (!watching) break;
    // Output to a pipe or file is normally fully buffered: without the flush, readings would be
    // held back there.
    std::fflush(stdout);
    previous = read.record;
    previousTime = now;
    // Counted from the reading, so time spent on output does not lengthen the interval. The 50 ms
    // slices let a signal end the wait soon, even with --watch 3600.
    const auto wake = now + std::chrono::duration<double>(options.watchSeconds);
    while (!gInterrupted && std::chrono::steady_clock::now() < wake) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  return kStatusOk;
}

}  // namespace

int main(int argc, char** argv) {
  CommandLine line;
  // Either step may end the program with an exit status of its own; Interpret sees only a line
  // that ReadCommandLine let through.
  if (const auto done = ReadCommandLine(Command(), argc, argv, line)) return *done;
  Options options;
  if (const auto wrong = Interpret(line, options)) return *wrong;
  return options.probe ? Probe(options) : Show(options);
}
