// A stand-in for the system log, preloaded into the program under test: it
// appends "facility priority ident: message" lines to the file that
// LUMAFENDNS_TEST_SYSLOG names, so a test can read what the program logged
// without a log daemon on the machine. Like the system's own, openlog with
// LOG_NDELAY takes its descriptor at once and keeps it until closelog, so a
// line still gets through when the program has no descriptor left. With
// LUMAFENDNS_TEST_SYSLOG_HOLD=N set, the settings file's descriptor, once
// read and closed after openlog, leaves N descriptors held in its place, as
// a program that has used up all but its last descriptors would. With
// LUMAFENDNS_TEST_SYSLOG_EXHAUST set, openlog itself takes every descriptor
// left, so the program's next open fails.
#include <dlfcn.h>
#include <fcntl.h>
#include <syslog.h>
#include <unistd.h>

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

// Whether `fd` is the settings file, open to be read (not a look at it
// with O_PATH).
bool IsSettingsFileRead(int fd) {
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char target[4096];
  const ssize_t n = ::readlink(link, target, sizeof target - 1);
  if (n <= 0) return false;
  const std::string name(target, static_cast<std::size_t>(n));
  const std::string settings = "/lumafendns.set";
  const int flags = ::fcntl(fd, F_GETFL);
  return flags != -1 && (flags & O_PATH) == 0 && name.size() >= settings.size() &&
         name.compare(name.size() - settings.size(), settings.size(), settings) == 0;
}

}  // namespace

extern "C" {

void openlog(const char* ident, int option, int facility) {
  gIdent = ident != nullptr ? ident : "";
  gFacility = facility;
  if ((option & LOG_NDELAY) != 0 && gKept == nullptr) gKept = OpenLog();
  gHoldAfterClose = std::getenv("LUMAFENDNS_TEST_SYSLOG_HOLD") != nullptr;
  if (std::getenv("LUMAFENDNS_TEST_SYSLOG_EXHAUST") != nullptr) {
    while (::open("/dev/null", O_RDONLY) >= 0) {
    }
  }
}

int close(int fd) {
  using Close = int (*)(int);
  static const auto realClose = reinterpret_cast<Close>(::dlsym(RTLD_NEXT, "close"));
  const bool settings = gHoldAfterClose && IsSettingsFileRead(fd);
  const int result = realClose(fd);
  if (settings) {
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
