// Reading the status file and showing its record: an aligned table, one
// JSON object, or the Prometheus text exposition format.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "status_format/status_record.h"

namespace lumafendns {

// Exit statuses of lumafendns-status.
inline constexpr int kStatusOk = 0;
inline constexpr int kStatusUnreadable = 1;  // missing, not a regular file, a read error
inline constexpr int kStatusUsage = 2;       // wrong options
inline constexpr int kStatusNotARecord = 3;  // empty, or not 120 bytes long

struct StatusRead {
  std::optional<StatusRecord> record;
  int exitStatus = kStatusOk;
  std::string error;  // what went wrong, for standard error
};

// Reads the record of the status file at `path`, which must be a regular
// file (or a symbolic link to one); a FIFO or a device is refused at once.
// The error message shows the path escaped as the table does.
StatusRead ReadStatusFile(const std::string& path);

// A settings text for display: quote and backslash escaped by a backslash,
// every byte that is not printable ASCII as \r, \n, \t or \xHH.
std::string DisplayEscaped(const std::string& text);
// The same for the contents of a JSON string: \u00HH, plain ASCII whatever
// the text holds.
std::string JsonEscaped(const std::string& text);

// Queries a second of each counter since an earlier reading; empty when the
// counts went down (the server was restarted in between).
struct StatusRates {
  double total, address, soa, mx, ns, ptr, other;
};
std::optional<StatusRates> RatesBetween(const StatusRecord& earlier,
                                        const StatusRecord& later, double seconds);

std::string StatusText(const std::string& path, const StatusRecord& record,
                       const std::optional<StatusRates>& rates = std::nullopt);
std::string StatusJson(const std::string& path, const StatusRecord& record,
                       const std::optional<StatusRates>& rates = std::nullopt);
std::string StatusPrometheus(const StatusRecord& record);

}  // namespace lumafendns
