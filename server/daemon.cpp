#include "server/daemon.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#if defined(__linux__) && __has_include(<sys/prctl.h>)
#include <sys/prctl.h>
#endif

#include <array>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <vector>

#include "lumafendns_config.h"
#include "query/dns_cookie.h"
#include "server/directory_safety.h"
#include "server/loops.h"
#include "server/privileges.h"
#include "server/random_key.h"
#include "server/rate_limit.h"
#include "server/settings.h"
#include "server/status_writer.h"
#include "server/system_log.h"
#include "server/tcp_connections.h"
#include "server/udp_socket.h"
#include "server/workers.h"

namespace lumafendns {

namespace {

// The fewest descriptors detaching closes when the system cannot tell how
// many a process may have.
constexpr int kHighestClosedDescriptor = 39;

// The start report, written once by the detached server (or by the first
// child when its fork fails) and read by the process that started it: one
// byte, the exit status (0: serving), then on a failure the reason. Shorter
// than PIPE_BUF, so it is written and read in one piece.
constexpr std::size_t kReportBytes = 1 + 256;
constexpr const char* kProgramName = "lumafendns";

// The write end of the report's pipe in the detached server, until it has
// reported.
int gStartReport = -1;

// Every descriptor the caller left open, however high, but `kept`: nothing
// of the starting process (a pipe, a terminal, a socket) stays open in the
// server.
void CloseEveryDescriptorBut(int kept) {
#if LUMAFENDNS_HAVE_CLOSE_RANGE
  if (::close_range(0, static_cast<unsigned>(kept) - 1, 0) == 0 &&
      ::close_range(static_cast<unsigned>(kept) + 1, ~0U, 0) == 0) {
    return;
  }
#endif
  const long openMax = ::sysconf(_SC_OPEN_MAX);
  const int highest = openMax > kHighestClosedDescriptor && openMax <= INT_MAX
                          ? static_cast<int>(openMax - 1)
                          : kHighestClosedDescriptor;
  for (int fd = 0; fd <= highest; ++fd) {
    if (fd != kept) ::close(fd);
  }
}

void Report(std::int32_t status, const char* reason) {
  const int report = gStartReport;
  if (report < 0) return;
  gStartReport = -1;
  std::array<char, kReportBytes> message{};
  message[0] = static_cast<char>(status);
  const std::size_t length = ::strnlen(reason, message.size() - 1);
  std::memcpy(message.data() + 1, reason, length);
  // The starting process may be gone (killed while it waited): the server
  // is not to die of SIGPIPE for it.
  struct sigaction ignore {};
  struct sigaction previous {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, &previous);
  static_cast<void>(::write(report, message.data(), 1 + length));
  ::sigaction(SIGPIPE, &previous, nullptr);
  ::close(report);
}

}  // namespace

void ReportFailedStart(std::int32_t status) {
  if (status <= 0 || status > 255) status = kExitServingFailed;
  char fallback[96];
  const char* reason = StopReason();
  if (*reason == '\0') {
    std::snprintf(fallback, sizeof fallback,
                  "stopped before serving, with exit status %d; see the system log",
                  static_cast<int>(status));
    reason = fallback;
  }
  Report(status, reason);
}

namespace {

// In the process that was started: what the server reported, as its own
// exit status, with the reason on standard error. A server that ended
// without a report (killed, crashed) closed the pipe all the same.
[[noreturn]] void ExitAsTheServerReports(int readEnd, pid_t firstChild) {
  std::array<char, kReportBytes> message{};
  std::size_t length = 0;
  for (;;) {
    const ssize_t n = ::read(readEnd, message.data() + length, message.size() - length);
    if (n > 0) length += static_cast<std::size_t>(n);
    if (n == 0 || length == message.size() || (n < 0 && errno != EINTR)) break;
  }
  ::waitpid(firstChild, nullptr, 0);
  if (length > 0 && message[0] == 0) std::exit(0);
  if (length == 0) {
    std::fprintf(stderr, "%s: the server ended before it was ready to serve\n", kProgramName);
    std::exit(kExitServingFailed);
  }
  std::fprintf(stderr, "%s: %.*s\n", kProgramName, static_cast<int>(length - 1),
               message.data() + 1);
  std::exit(static_cast<unsigned char>(message[0]));
}

// In the process that was started, before any child could tell it more.
[[noreturn]] void FailToDetach(const char* step, int error) {
  OpenSystemLog();
  LogStopReason("cannot %s: %s", step, std::strerror(error));
  std::fprintf(stderr, "%s: %s\n", kProgramName, StopReason());
  std::exit(kExitForkFailed);
}

// The write end of the report's pipe, above standard input, output and
// error, which are to be /dev/null.
int KeepAboveStandardStreams(int writeEnd) {
  if (writeEnd > STDERR_FILENO) return writeEnd;
  const int moved = ::fcntl(writeEnd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  if (moved < 0) {
    gStartReport = writeEnd;
    Report(kExitForkFailed, "cannot detach: no descriptor left for the start report");
    ::_exit(kExitForkFailed);
  }
  return moved;
}

// The first child, once its fork to become the server failed.
[[noreturn]] void SecondForkFailed(int error) {
  OpenSystemLog();
  LogStopReason("cannot fork: %s", std::strerror(error));
  ReportFailedStart(kExitForkFailed);
  ::_exit(kExitForkFailed);
}

// A failure's own exit status, unless the settings' 1 or 2 already say
// that they were incomplete or missing.
void StopWith(ServerSettings& settings, std::int32_t status) {
  if (settings.exitStatus == kSettingsComplete) settings.exitStatus = status;
}

// However RunServer returns, it returns because the server stops: never
// with exitStatus 0, and a start that had not yet reported says so.
struct ReportOnReturn {
  ReportOnReturn() = default;
  ReportOnReturn(const ReportOnReturn&) = delete;
  ReportOnReturn& operator=(const ReportOnReturn&) = delete;
  ~ReportOnReturn() {
    StopWith(gServerSettings, kExitServingFailed);
    ReportFailedStart(gServerSettings.exitStatus);
  }
};

void ServingFailed(ServerSettings& settings, const char* what) {
  LogStopReason("serving failed: %s; stopping", what);
  StopWith(settings, kExitServingFailed);
}

// The unpaced build on every worker, the paced one on its one socket.
[[noreturn]] void ServeForever(const ServerSettings& settings, StatusRecord& status,
                               const std::vector<int>& udp,
                               std::vector<std::unique_ptr<TcpConnections>>& tcp,
                               RateLimiter* limiter, const SipKey& fairShares) {
  // The workers report once every one of them runs.
  if (kBatched) ServeOnWorkers(settings, status, udp, tcp, limiter);
  ReportServing();
  ServeOneAtATime(settings, status, udp.front(), *tcp.front(), fairShares);
}

// The keys of the keyed hashes, each drawn once at start, before any
// thread serves or root is dropped: the server cookies', the unpaced
// build's rate limit's and the paced build's fair shares'.
struct ServerKeys {
  SipKey cookies{};
  SipKey rateLimit{};
  SipKey fairShares{};
};

// Draws one key; false, with the reason logged and the exit status set,
// when the kernel gives none.
bool DrawKey(ServerSettings& settings, const char* purpose, SipKey& key) {
  const std::optional<SipKey> drawn = DrawRandomKey();
  if (!drawn) {
    LogStopReason("cannot draw the random secret of the %s: %s", purpose, std::strerror(errno));
    settings.exitStatus = kExitNoRandomSecret;
    return false;
  }
  key = *drawn;
  return true;
}

bool DrawKeys(ServerSettings& settings, ServerKeys& keys) {
  return DrawKey(settings, "server cookies", keys.cookies) &&
         (!kBatched || kRateLimit == 0 || DrawKey(settings, "rate limit", keys.rateLimit)) &&
         (kBatched || DrawKey(settings, "fair shares", keys.fairShares));
}

// The unpaced build's rate limit; null when there is none to keep (the
// paced build, or no limit).
std::unique_ptr<RateLimiter> MakeRateLimiter(const ServerKeys& keys) {
  if (!kBatched || kRateLimit == 0) return nullptr;
  return std::make_unique<RateLimiter>(keys.rateLimit);
}

}  // namespace

void ReportServing() { Report(0, ""); }

void DetachFromTerminal() {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) FailToDetach("make the pipe for the start report", errno);
  const pid_t child = ::fork();
  if (child < 0) FailToDetach("fork", errno);
  if (child > 0) {
    ::close(ends[1]);
    ExitAsTheServerReports(ends[0], child);
  }
  gStartReport = KeepAboveStandardStreams(ends[1]);
  CloseEveryDescriptorBut(gStartReport);
  // Standard input, output and error on /dev/null, so that no stray write
  // can land in the socket or the status file that take their numbers.
  const int devNull = ::open("/dev/null", O_RDWR);
  if (devNull == 0) {
    ::dup2(0, 1);
    ::dup2(0, 2);
  }
  if (::setsid() >= 0) {
    const pid_t server = ::fork();
    if (server < 0) SecondForkFailed(errno);
    if (server > 0) ::_exit(0);
    ::umask(0);
  }
  // Holds no directory busy: every file the server opens has a whole path.
  static_cast<void>(::chdir("/"));
}

void RunServer() {
  DetachFromTerminal();
  const ReportOnReturn reportOnReturn;
  OpenSystemLog();
#if defined(__linux__) && defined(PR_SET_TIMERSLACK)
  // Pauses as long as asked for: the default slack of 50 us a sleep would
  // add to every one of them.
  ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
#endif
  try {
    WarnIfServerDirectoryIsUnsafe();
    // The process-wide settings, filled once here and handed down from here
    // on; nothing below reads them but through this reference.
    LoadSettings();
    ServerSettings& settings = gServerSettings;
    ServerKeys keys;
    if (!DrawKeys(settings, keys)) return;
    SetCookieSecret(keys.cookies);
    const std::unique_ptr<RateLimiter> limiter = MakeRateLimiter(keys);
    // The port first: a server that cannot bind leaves the status file of
    // the one that holds the port as it is.
    // Every worker's socket is bound before root is dropped.
    const unsigned workers = WorkerCount();
    const std::vector<int> udp = BindUdpSockets(settings, workers);
    if (udp.empty()) {
      StopWith(settings, kExitBindFailed);
      return;
    }
    StatusRecord status;
    StartStatusRecord(status, settings);
    auto tcp = ListenOnTcp(LocalPort(udp.front()), workers);
    // Root is no longer needed: the sockets are bound, the status file is
    // open and the system log connected.
    if (DropRootTo(LUMAFENDNS_USER) == RootDrop::kFailed) {
      settings.exitStatus = kExitPrivilegesFailed;
      return;
    }
    ServeForever(settings, status, udp, tcp, limiter.get(), keys.fairShares);
  } catch (const std::bad_alloc&) {
    ServingFailed(gServerSettings, "out of memory");
  } catch (const std::exception& failure) {
    ServingFailed(gServerSettings, failure.what());
  } catch (...) {
    ServingFailed(gServerSettings, "an exception of no known type");
  }
}

}  // namespace lumafendns
