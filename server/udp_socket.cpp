#include "server/udp_socket.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <syslog.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "server/pause.h"
#include "server/system_log.h"

namespace lumafendns {

namespace {

constexpr socklen_t kAddressLength = sizeof(sockaddr_in);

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

}  // namespace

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

bool KeepSocketSetUp(const ServerSettings& settings, int& serverSocket,
                     bool& bound) {
  if (bound) return true;
  const SocketSetUp setUp = SetUpSocket(settings, serverSocket);
  if (setUp != SocketSetUp::kNoSocket) bound = true;
  return setUp != SocketSetUp::kBindFailed;
}

}  // namespace lumafendns
