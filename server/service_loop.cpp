#include "server/service_loop.h"

#include <fcntl.h>
#include <sys/socket.h>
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

#include "lumafendns_config.h"
#include "server/directory_safety.h"
#include "server/datagram_batch.h"
#include "server/request_job.h"
#include "server/settings.h"
#include "server/system_log.h"

namespace lumafendns {

namespace {

// The fewest descriptors detaching closes when the system cannot tell how
// many a process may have.
constexpr int kHighestClosedDescriptor = 39;
constexpr socklen_t kAddressLength = sizeof(sockaddr_in);
// Built without pauses, the loop takes and answers datagrams in batches.
constexpr bool kBatched = LUMAFENDNS_PACE_US == 0;

void Pause() {
  if (PauseMicroseconds() > 0) ::usleep(PauseMicroseconds());
}

void ExitUnlessChild(pid_t pid) {
  if (pid != 0) std::exit(0);  // the parent, or a failed fork
}

enum class SocketSetUp { kNoSocket, kBound, kBindFailed };

// Why the server stops when it cannot bind.
void LogBindFailure(std::uint16_t port, int error) {
  SystemLog(LOG_ERR, "cannot bind UDP port %u: %s", static_cast<unsigned>(port),
            std::strerror(error));
}

// Why no socket could be made, the first time only: the loop goes on
// trying on every pass.
void LogSocketFailure(int error) {
  static bool logged = false;
  if (logged) return;
  logged = true;
  SystemLog(LOG_ERR, "cannot create a UDP socket: %s; trying again", std::strerror(error));
}

SocketSetUp SetUpSocket(const ServerSettings& settings, int& serverSocket) {
  serverSocket = ::socket(AF_INET, SOCK_DGRAM, 0);
  const int socketError = errno;
  const linger noLinger{1, 0};
  ::setsockopt(serverSocket, SOL_SOCKET, SO_LINGER, &noLinger,
               sizeof(noLinger));
  if (serverSocket < 0) {
    LogSocketFailure(socketError);
    return SocketSetUp::kNoSocket;
  }
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_port = htons(BoundPort(settings));
  local.sin_addr.s_addr = htonl(INADDR_ANY);
  const int result =
      ::bind(serverSocket, reinterpret_cast<const sockaddr*>(&local),
             kAddressLength);
  const int bindError = errno;
  Pause();
  if (result != 0) {
    LogBindFailure(ntohs(local.sin_port), bindError);
    return SocketSetUp::kBindFailed;
  }
  return SocketSetUp::kBound;
}

// The first step of every pass: while the socket is not bound, sets it up.
// False when the bind failed and the server stops.
bool KeepSocketSetUp(const ServerSettings& settings, int& serverSocket,
                     bool& bound) {
  if (bound) return true;
  const SocketSetUp setUp = SetUpSocket(settings, serverSocket);
  if (setUp != SocketSetUp::kNoSocket) bound = true;
  return setUp != SocketSetUp::kBindFailed;
}

// The paced loop, one datagram a pass: peek, receive, answer, count, status
// write, two pauses. Returns when the bind fails.
void ServeOneAtATime(const ServerSettings& settings, StatusRecord& status) {
  auto buffer = std::make_unique<ReceiveBuffer>();
  int serverSocket = -1;
  bool bound = false;
  for (;;) {
    if (!KeepSocketSetUp(settings, serverSocket, bound)) return;
    sockaddr_in client{};
    socklen_t clientLength = kAddressLength;
    std::uint8_t* bytes = buffer->ClearForReceive();
    const ssize_t peeked =
        ::recvfrom(serverSocket, bytes, kReceiveBufferSize, MSG_PEEK,
                   reinterpret_cast<sockaddr*>(&client), &clientLength);
    // The receives below take the same datagram again, no longer.
    buffer->MarkReceived(peeked);
    if (peeked < static_cast<ssize_t>(kShortestHandled)) {
      if (peeked >= 0) {
        ::recvfrom(serverSocket, bytes, kReceiveBufferSize, 0,
                   reinterpret_cast<sockaddr*>(&client), &clientLength);
      }
      Pause();
      continue;
    }
    const ssize_t received =
        ::recvfrom(serverSocket, bytes, static_cast<std::size_t>(peeked), 0,
                   reinterpret_cast<sockaddr*>(&client), &clientLength);
    ServeDatagram(settings, status, *buffer,
                  static_cast<std::int32_t>(received), client, serverSocket);
    WriteStatusRecord(status, settings);
    Pause();
    Pause();
  }
}

// The unpaced loop, a batch a pass: take what is queued, answer and count
// each datagram, send the answers, then one status write for the batch.
// Returns when the bind fails.
void ServeInBatches(const ServerSettings& settings, StatusRecord& status) {
  auto batch = std::make_unique<DatagramBatch>();
  int serverSocket = -1;
  bool bound = false;
  for (;;) {
    if (!KeepSocketSetUp(settings, serverSocket, bound)) return;
    if (batch->Receive(serverSocket) == 0) continue;
    const unsigned served = batch->Serve(settings, status, serverSocket);
    batch->Send(serverSocket);
    if (served > 0) WriteStatusRecord(status, settings);
  }
}

// Receives for ever; returns when the bind fails.
void ServeForever(const ServerSettings& settings, StatusRecord& status) {
  if (kBatched) {
    ServeInBatches(settings, status);
  } else {
    ServeOneAtATime(settings, status);
  }
}

}  // namespace

std::uint32_t PauseMicroseconds() { return LUMAFENDNS_PACE_US; }

namespace {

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
}

void ServeDatagram(const ServerSettings& settings, StatusRecord& status,
                   const ReceiveBuffer& buffer, std::int32_t requestLength,
                   const sockaddr_in& client, int serverSocket,
                   AnswerSink sink) {
  RequestJob job;
  FillRequestJob(job, requestLength, settings, client, serverSocket);
  HandleRequest(job, buffer, sink);
  CountRequest(status, job.countedType, settings);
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
    StatusRecord status;
    StartStatusRecord(status, settings);
    ServeForever(settings, status);
  } catch (...) {
    // The server stops; main returns exitStatus.
  }
}

}  // namespace lumafendns
