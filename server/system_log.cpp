/*
 * Passes printf-style lines to syslog, adding the daemon facility to each priority, over the
 * connection OpenSystemLog makes.
 */
#include "server/system_log.h"

#include <syslog.h>

#include <cstdarg>

namespace lumafendns {

void OpenSystemLog() { ::openlog("lumafendns", LOG_NDELAY, LOG_DAEMON); }

void SystemLog(int priority, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  ::vsyslog(LOG_DAEMON | priority, format, arguments);
  va_end(arguments);
}

}  // namespace lumafendns
