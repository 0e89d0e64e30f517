// The probe that tells a stopped server from a quiet one: one SOA query for
// the status record's domain, to 127.0.0.1 on the record's port, over UDP.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "status_format/status_record.h"

namespace lumafendns {

// Exit statuses of the probe, as monitoring plugins give them.
inline constexpr int kProbeOk = 0;
inline constexpr int kProbeCritical = 2;

inline constexpr std::chrono::milliseconds kProbeWait{2000};

struct ProbeResult {
  std::string name;        // the name asked, as shown: "example.com"
  bool answered = false;   // an SOA record for it came back, without error
  double seconds = 0;      // from sending to the answer, or to giving up
  std::string failure;     // why it is not answered, when it is not
};

// The settings file the server of the status file at `statusPath` reads:
// the one beside it.
std::string SettingsBeside(const std::string& statusPath);

// Asks and waits at most `wait` for the answer. The record keeps the
// domain name's first 48 bytes, the server up to 49: when the record's
// field is full, the name asked is the settings file's at `settingsPath`,
// if it begins with the record's; else the probe says it cannot know it.
ProbeResult ProbeServer(const StatusRecord& record, const std::string& settingsPath,
                        std::chrono::milliseconds wait = kProbeWait);

// One line in the monitoring plugins' style:
// "OK: example.com SOA answered in 0.4 ms", or "CRITICAL: " and why.
std::string ProbeLine(const ProbeResult& result);

}  // namespace lumafendns
