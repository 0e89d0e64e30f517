// A stand-in for the system log, preloaded into the program under test: it
// appends "facility priority ident: message" lines to the file that
// LUMAFENDNS_TEST_SYSLOG names, so a test can read what the program logged
// without a log daemon on the machine. Like the system's own, openlog with
// LOG_NDELAY takes its descriptor at once and keeps it until closelog, so a
// line still gets through when the program has no descriptor left. With
// LUMAFENDNS_TEST_SYSLOG_HOLD=N set, the first stream closed after openlog
// (the settings file) leaves N descriptors held in its place, as a program
// that has used up all but its last descriptors would.
#include <dlfcn.h>
#include <fcntl.h>
#include <syslog.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::string gIdent;
int gFacility = LOG_USER;
std::FILE* gKept = nullptr;  // the log, while openlog's LOG_NDELAY keeps it
bool gHoldAfterClose = false;

std::FILE* OpenLog() {
  const char* path = std::getenv("LUMAFENDNS_TEST_SYSLOG");
  return path != nullptr ? std::fopen(path, "a") : nullptr;
}

void Record(int priority, const char* format, va_list arguments) {
  char message[1024];
  std::vsnprintf(message, sizeof message, format, arguments);
  const int facility = (priority & LOG_FACMASK) != 0 ? (priority & LOG_FACMASK) : gFacility;
  std::FILE* log = gKept != nullptr ? gKept : OpenLog();
  if (log == nullptr) return;
  std::fprintf(log, "%d %d %s: %s\n", facility >> 3, priority & LOG_PRIMASK, gIdent.c_str(),
               message);
  if (log == gKept) {
    std::fflush(log);
  } else {
    std::fclose(log);
  }
}

}  // namespace

extern "C" {

void openlog(const char* ident, int option, int facility) {
  gIdent = ident != nullptr ? ident : "";
  gFacility = facility;
  if ((option & LOG_NDELAY) != 0 && gKept == nullptr) gKept = OpenLog();
  gHoldAfterClose = std::getenv("LUMAFENDNS_TEST_SYSLOG_HOLD") != nullptr;
}

int fclose(std::FILE* stream) {
  using Close = int (*)(std::FILE*);
  static const auto realClose = reinterpret_cast<Close>(::dlsym(RTLD_NEXT, "fclose"));
  const int result = realClose(stream);
  if (gHoldAfterClose && stream != gKept) {
    gHoldAfterClose = false;
    const char* held = std::getenv("LUMAFENDNS_TEST_SYSLOG_HOLD");
    for (int i = std::atoi(held); i > 0; --i) ::open("/dev/null", O_RDONLY);
  }
  return result;
}

void closelog() {
  if (gKept != nullptr) std::fclose(gKept);
  gKept = nullptr;
}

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

void __vsyslog_chk(int priority, int /*flag*/, const char* format, va_list arguments) {
  Record(priority, format, arguments);
}

}  // extern "C"
