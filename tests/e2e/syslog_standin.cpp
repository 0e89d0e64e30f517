// A stand-in for the system log, preloaded into the program under test: it
// appends "facility priority ident: message" lines to the file that
// LUMAFENDNS_TEST_SYSLOG names, so a test can read what the program logged
// without a log daemon on the machine.
#include <syslog.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::string gIdent;
int gFacility = LOG_USER;

void Record(int priority, const char* format, va_list arguments) {
  const char* path = std::getenv("LUMAFENDNS_TEST_SYSLOG");
  if (path == nullptr) return;
  char message[1024];
  std::vsnprintf(message, sizeof message, format, arguments);
  const int facility = (priority & LOG_FACMASK) != 0 ? (priority & LOG_FACMASK) : gFacility;
  if (std::FILE* log = std::fopen(path, "a")) {
    std::fprintf(log, "%d %d %s: %s\n", facility >> 3, priority & LOG_PRIMASK, gIdent.c_str(),
                 message);
    std::fclose(log);
  }
}

}  // namespace

extern "C" {

void openlog(const char* ident, int /*option*/, int facility) {
  gIdent = ident != nullptr ? ident : "";
  gFacility = facility;
}

void closelog() {}

void vsyslog(int priority, const char* format, va_list arguments) {
  Record(priority, format, arguments);
}

void syslog(int priority, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  Record(priority, format, arguments);
  va_end(arguments);
}

void __syslog_chk(int priority, int /*flag*/, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  Record(priority, format, arguments);
  va_end(arguments);
}

}  // extern "C"
