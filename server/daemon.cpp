#include "server/daemon.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__linux__) && __has_include(<sys/prctl.h>)
#include <sys/prctl.h>
#endif

#include <syslog.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "lumafendns_config.h"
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

void ExitUnlessChild(pid_t pid) {
  if (pid != 0) std::exit(0);  // the parent, or a failed fork
}

// The unpaced build on every worker, the paced one on its one socket.
[[noreturn]] void ServeForever(const ServerSettings& settings, StatusRecord& status,
                               const std::vector<int>& udp,
                               std::vector<std::unique_ptr<TcpConnections>>& tcp,
                               RateLimiter* limiter) {
  if (kBatched) ServeOnWorkers(settings, status, udp, tcp, limiter);
  ServeOneAtATime(settings, status, udp.front(), *tcp.front());
}

// Every descriptor the caller left open, however high: nothing of the
// starting process (a pipe, a terminal, a socket) stays open in the server.
void CloseEveryDescriptor() {
#if LUMAFENDNS_HAVE_CLOSE_RANGE
  if (::close_range(0, ~0U, 0) == 0) return;
#endif
  const long openMax = ::sysconf(_SC_OPEN_MAX);
  const int highest = openMax > kHighestClosedDescriptor && openMax <= INT_MAX
                          ? static_cast<int>(openMax - 1)
                          : kHighestClosedDescriptor;
  for (int fd = 0; fd <= highest; ++fd) ::close(fd);
}

// The unpaced build's rate limit, its table keyed with a fresh secret; null
// when there is none to keep (the paced build, or no limit). Sets the exit
// status and logs why when the kernel gives no secret.
bool MakeRateLimiter(ServerSettings& settings, std::unique_ptr<RateLimiter>& limiter) {
  if (!kBatched || kRateLimit == 0) return true;
  const std::optional<SipKey> key = DrawRandomKey();
  if (!key) {
    SystemLog(LOG_ERR, "cannot draw a random secret for the rate limit: %s", std::strerror(errno));
    settings.exitStatus = kExitNoRandomSecret;
    return false;
  }
  limiter = std::make_unique<RateLimiter>(*key);
  return true;
}

}  // namespace

void DetachFromTerminal() {
  CloseEveryDescriptor();
  // Standard input, output and error on /dev/null, so that no stray write
  // can land in the socket or the status file that take their numbers.
  const int devNull = ::open("/dev/null", O_RDWR);
  if (devNull == 0) {
    ::dup2(0, 1);
    ::dup2(0, 2);
  }
  ExitUnlessChild(::fork());
  if (::setsid() >= 0) {
    ExitUnlessChild(::fork());
    ::umask(0);
  }
  // Holds no directory busy: every file the server opens has a whole path.
  static_cast<void>(::chdir("/"));
}

void RunServer() {
  DetachFromTerminal();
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
    std::unique_ptr<RateLimiter> limiter;
    if (!MakeRateLimiter(settings, limiter)) return;
    // The port first: a server that cannot bind leaves the status file of
    // the one that holds the port as it is.
    // Every worker's socket is bound before root is dropped.
    const unsigned workers = WorkerCount();
    const std::vector<int> udp = BindUdpSockets(settings, workers);
    if (udp.empty()) {
      if (settings.exitStatus == kSettingsComplete) settings.exitStatus = kExitBindFailed;
      return;
    }
    StatusRecord status;
    StartStatusRecord(status, settings);
    auto tcp = ListenOnTcp(LocalPort(udp.front()), workers);
    // Root is no longer needed: the sockets are bound, the status file is
    // open and the system log connected.
    if (DropRootTo(LUMAFENDNS_USER) == RootDrop::kFailed) {
      if (settings.exitStatus == kSettingsComplete) settings.exitStatus = kExitBindFailed;
      return;
    }
    ServeForever(settings, status, udp, tcp, limiter.get());
  } catch (...) {
    // The server stops; main returns exitStatus.
  }
}

}  // namespace lumafendns
