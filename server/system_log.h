// The server's lines in the system log: ident "lumafendns", facility daemon.
#pragma once

namespace lumafendns {

// Connects to the system log at once (LOG_NDELAY) and keeps the connection,
// so that a line can still be logged when every other descriptor the server
// may have is taken. Called once the process has detached.
void OpenSystemLog();

// One line to the system log at `priority` (LOG_ERR, LOG_WARNING).
[[gnu::format(printf, 2, 3)]] void SystemLog(int priority, const char* format, ...);

// Why the server stops: one line at priority err, kept as the reason that
// a start which fails tells the process that started it (daemon.h).
[[gnu::format(printf, 1, 2)]] void LogStopReason(const char* format, ...);
// The text of the last LogStopReason, or "" when there was none.
const char* StopReason();

}  // namespace lumafendns
