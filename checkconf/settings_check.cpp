/*
 * Checks one settings file from end to end. CheckSettingsFile reads the file's bytes, loads the
 * same path through the server's own reader, matches the two, puts questions to the request path,
 * and derives the warnings and an exit status from it all. The environment is a parameter, so a
 * caller can pass the result of CurrentCheckEnvironment or one it built itself.
 */
#include "checkconf/settings_check.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>

#include "checkconf/file_trace.h"
#include "lumafendns_config.h"
#include "tools/text.h"

namespace lumafendns {

namespace {

// Removes one CR at most, so a text ending in two keeps the first.
std::string WithoutFinalCr(const std::string& text) {
  return !text.empty() && text.back() == '\r' ? text.substr(0, text.size() - 1) : text;
}

}  // namespace

CheckEnvironment CurrentCheckEnvironment() {
  CheckEnvironment environment;
  // Being root decides only where no CapEff line is found; on Linux that line overrides it, so
  // root without the capability counts as unprivileged.
  bool mayBindAny = ::geteuid() == 0;
#ifdef __linux__
  constexpr unsigned kNetBindService = 10;  // CAP_NET_BIND_SERVICE
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("CapEff:", 0) == 0) {
      // The mask is hexadecimal and follows the seven characters of "CapEff:"; strtoull skips the
      // blanks between. A mask of 400 has just bit 10 set.
      const unsigned long long effective = std::strtoull(line.c_str() + 7, nullptr, 16);
      mayBindAny = ((effective >> kNetBindService) & 1u) != 0;
    }
  }
  std::ifstream lowest("/proc/sys/net/ipv4/ip_unprivileged_port_start");
  std::uint32_t port = 0;
  // If the file cannot be read, the default of 1024 stays.
  if (lowest >> port) environment.lowestUnprivilegedPort = port;
#endif
  // Must come after the system's limit is read, or that limit would overwrite the 0.
  if (mayBindAny) environment.lowestUnprivilegedPort = 0;
  environment.servingUid = ServingUid(LUMAFENDNS_USER);
  if (::geteuid() == 0 && *LUMAFENDNS_USER != '\0') {
    environment.dropsTo = LUMAFENDNS_USER;
    environment.dropUser = LookUpUser(LUMAFENDNS_USER);
  }
  return environment;
}

std::array<std::string, kValueCount> ValuesOf(const ServerSettings& settings) {
  return {TextOf(settings.serverAddress), TextOf(settings.port), TextOf(settings.domainName),
          TextOf(settings.hostAddress)};
}

std::string NamesUnderLine(const ServedAnswers& served) {
  // No value means the domain itself is not answered, which differs from 0, where the domain is
  // answered but no name under it.
  if (!served.longestFirstLabel) return "";
  const std::string domain = AskedDomain(served.domain);
  if (*served.longestFirstLabel == 0) return "no name under " + domain + " is served";
  return Printed("names under %s are served up to a first label of %zu characters",
                 domain.c_str(), *served.longestFirstLabel);
}

SettingsCheck CheckSettingsFile(const std::string& path,
                                const CheckEnvironment& environment) {
  SettingsCheck check;
  check.path = path;
  const FileImage image = ReadImage(path, environment.servingUid);
  SettingsReadEnds ends;
  // An end the loader does not write stays -1.
  ends.fill(-1);
  LoadSettingsAs(environment.servingUid, path.c_str(), check.settings, &ends);
  const ReadTraces traces = TraceReads(image, ends);

  const auto values = ValuesOf(check.settings);
  std::array<std::string, kValueCount> checked;
  // The raw values are kept beside these, since KeepsCr needs the CR while the questions are asked
  // without it.
  std::transform(values.begin(), values.end(), checked.begin(), WithoutFinalCr);
  check.served = Serve(check.settings, checked[kDomain]);

  const Reading reading{path,        check.settings, image,  traces,
                        check.served, environment,   values, checked};
  check.warnings = Warnings(reading);
  // Running with defaults decides the status whatever the warnings are.
  if (check.settings.exitStatus == kSettingsDefaults) {
    check.exitStatus = kCheckDefaults;
  } else {
    check.exitStatus = check.warnings.empty() ? kCheckClean : kCheckWarnings;
  }
  return check;
}

}  // namespace lumafendns
