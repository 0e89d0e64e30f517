// Reading the status file and showing its record: an aligned table, one
// JSON object, or the Prometheus text exposition format.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "status/probe.h"
#include "status_format/status_record.h"

namespace lumafendns {

// Exit statuses of lumafendns-status.
inline constexpr int kStatusOk = 0;
inline constexpr int kStatusUnreadable = 1;  // missing, not a regular file, a read error
inline constexpr int kStatusUsage = 2;       // wrong options
inline constexpr int kStatusNotARecord = 3;  // empty, or not 120 bytes long

struct StatusRead {
  std::optional<StatusRecord> record;
  // The file's modification time, in seconds since the epoch: the server
  // rewrites the file after every query, and once at start-up.
  std::int64_t modified = 0;
  int exitStatus = kStatusOk;
  std::string error;  // what went wrong, for standard error
};

// Reads the record of the status file at `path`, which must be a regular
// file (or a symbolic link to one); a FIFO or a device is refused at once.
// The error message shows the path escaped as the table does.
StatusRead ReadStatusFile(const std::string& path);

// Queries a second of each counter since an earlier reading; empty when the
// counts went down (the server was restarted in between).
struct StatusRates {
  double total, address, soa, mx, ns, ptr, other;
};
std::optional<StatusRates> RatesBetween(const StatusRecord& earlier,
                                        const StatusRecord& later, double seconds);

// One showing of a status file: what was read, the rates since the reading
// before, and the probe's result where one was sent.
struct StatusShown {
  std::string path;
  StatusRecord record;
  std::int64_t lastQuery = 0;  // the file's modification time
  std::optional<StatusRates> rates;
  std::optional<ProbeResult> probe;
};

// A time in seconds since the epoch as UTC, "2026-12-18T19:20:32Z".
std::string UtcTimeText(std::int64_t seconds);

std::string StatusText(const StatusShown& shown);
std::string StatusJson(const StatusShown& shown);
// The counters, and lumafendns_up and lumafendns_probe_seconds when the
// showing holds a probe. Every series carries the label port, the record's port setting.
std::string StatusPrometheus(const StatusShown& shown);
// lumafendns_up, 0 without a probe (the status file could not be read, and
// there is no port to label it with), and lumafendns_probe_seconds with one.
std::string ProbePrometheus(const std::optional<ProbeResult>& probe,
                            std::optional<std::int32_t> portNumber = std::nullopt);

}  // namespace lumafendns
