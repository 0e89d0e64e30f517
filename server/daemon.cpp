#include "server/daemon.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>
#if defined(__linux__) && __has_include(<sys/prctl.h>)
#include <sys/prctl.h>
#endif

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

#include "lumafendns_config.h"
#include "query/dns_cookie.h"
#include "server/directory_safety.h"
#include "server/loops.h"
#include "server/privileges.h"
#include "server/random_key.h"
#include "server/settings.h"
#include "server/status_writer.h"
#include "server/system_log.h"
#include "server/tcp_connections.h"
#include "server/udp_socket.h"

namespace lumafendns {

namespace {

// The fewest descriptors detaching closes when the system cannot tell how
// many a process may have.
constexpr int kHighestClosedDescriptor = 39;

void ExitUnlessChild(pid_t pid) {
  if (pid != 0) std::exit(0);  // the parent, or a failed fork
}

[[noreturn]] void ServeForever(const ServerSettings& settings, StatusRecord& status, int udp,
                               TcpConnections& tcp) {
  if (kBatched) ServeInBatches(settings, status, udp, tcp);
  ServeOneAtATime(settings, status, udp, tcp);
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
    // The cookie secret, once, before any thread serves or root is dropped.
    const std::optional<SipKey> secret = DrawRandomKey();
    if (!secret) {
      SystemLog(LOG_ERR, "cannot draw the random secret of the server cookies: %s",
                std::strerror(errno));
      settings.exitStatus = kExitNoRandomSecret;
      return;
    }
    SetCookieSecret(*secret);
    // The port first: a server that cannot bind leaves the status file of
    // the one that holds the port as it is.
    const int udp = BindUdpSocket(settings);
    if (udp < 0) {
      if (settings.exitStatus == kSettingsComplete) settings.exitStatus = kExitBindFailed;
      return;
    }
    StatusRecord status;
    StartStatusRecord(status, settings);
    auto tcp = std::make_unique<TcpConnections>();
    tcp->Listen(LocalPort(udp));
    // Root is no longer needed: the sockets are bound, the status file is
    // open and the system log connected.
    if (DropRootTo(LUMAFENDNS_USER) == RootDrop::kFailed) {
      settings.exitStatus = kExitPrivilegesFailed;
      return;
    }
    ServeForever(settings, status, udp, *tcp);
  } catch (...) {
    // The server stops; main returns exitStatus.
  }
}

}  // namespace lumafendns
