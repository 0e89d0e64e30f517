#include "server/system_log.h"

#include <syslog.h>

#include <array>
#include <cstdarg>
#include <cstdio>

namespace lumafendns {

namespace {

// Room for the longest reason any step gives, with its file name or port.
std::array<char, 256> gStopReason{};

}  // namespace

void OpenSystemLog() { ::openlog("lumafendns", LOG_NDELAY, LOG_DAEMON); }

void SystemLog(int priority, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  ::vsyslog(LOG_DAEMON | priority, format, arguments);
  va_end(arguments);
}

void LogStopReason(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(gStopReason.data(), gStopReason.size(), format, arguments);
  va_end(arguments);
  SystemLog(LOG_ERR, "%s", gStopReason.data());
}

const char* StopReason() { return gStopReason.data(); }

}  // namespace lumafendns
