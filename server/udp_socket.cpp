#include "server/udp_socket.h"

#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "server/pause.h"
#include "server/system_log.h"

namespace lumafendns {

namespace {

constexpr socklen_t kAddressLength = sizeof(sockaddr_in);
// The pause between tries for a socket.
constexpr useconds_t kSocketRetryMicroseconds = 5000;

// Why the server stops when it cannot bind, also told to the process that
// started it.
void LogBindFailure(std::uint16_t port, int error) {
  LogStopReason("cannot bind UDP port %u: %s", static_cast<unsigned>(port),
                std::strerror(error));
}

// Why no socket could be made, the first time only: the server goes on
// trying.
void LogSocketFailure(int error) {
  static bool logged = false;
  if (logged) return;
  logged = true;
  SystemLog(LOG_ERR, "cannot create a UDP socket: %s; trying again", std::strerror(error));
}

int CreateSocket() {
  for (;;) {
    const int made = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (made >= 0) return made;
    LogSocketFailure(errno);
    // In both builds: without it the unpaced build would spin.
    ::usleep(kSocketRetryMicroseconds);
  }
}

// No result is checked: a refused option costs its effect, not the server. Without IP_PKTINFO, for
// instance, DestinationOf finds no address and the system picks the source of the answers.
void SetOptions(int udp) {
  const linger noLinger{1, 0};
  ::setsockopt(udp, SOL_SOCKET, SO_LINGER, &noLinger, sizeof(noLinger));
  const int on = 1;
  ::setsockopt(udp, IPPROTO_IP, IP_PKTINFO, &on, sizeof(on));
  if (kBatched) {
    const int bytes = kBatchedReceiveBufferBytes;
    ::setsockopt(udp, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof(bytes));
  }
}

}  // namespace

namespace {

int Bind(std::uint16_t port, PortSharing sharing) {
  const int udp = CreateSocket();
  SetOptions(udp);
  if (sharing == PortSharing::kJoin) SharePort(udp);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_port = htons(port);
  local.sin_addr.s_addr = htonl(INADDR_ANY);
  const int result =
      ::bind(udp, reinterpret_cast<const sockaddr*>(&local), kAddressLength);
  const int bindError = errno;
  Pause();
  if (result != 0) {
    LogBindFailure(port, bindError);
    ::close(udp);
    return -1;
  }
  if (sharing == PortSharing::kFirst) SharePort(udp);
  return udp;
}

}  // namespace

int BindUdpSocket(const ServerSettings& settings, PortSharing sharing) {
  return Bind(BoundPort(settings), sharing);
}

int JoinUdpSocket(std::uint16_t port) { return Bind(port, PortSharing::kJoin); }

void SharePort(int socket) {
  const int on = 1;
#ifdef SO_REUSEPORT_LB
  // FreeBSD: its SO_REUSEPORT would not spread the datagrams.
  ::setsockopt(socket, SOL_SOCKET, SO_REUSEPORT_LB, &on, sizeof(on));
#else
  ::setsockopt(socket, SOL_SOCKET, SO_REUSEPORT, &on, sizeof(on));
#endif
}

std::uint16_t LocalPort(int socket) {
  sockaddr_in local{};
  socklen_t length = kAddressLength;
  if (::getsockname(socket, reinterpret_cast<sockaddr*>(&local), &length) != 0) return 0;
  return ntohs(local.sin_port);
}

msghdr MessageFor(sockaddr_in& peer, iovec& vector) {
  msghdr message{};
  message.msg_name = &peer;
  message.msg_namelen = kAddressLength;
  message.msg_iov = &vector;
  message.msg_iovlen = 1;
  return message;
}

// A receive overwrites msg_controllen with the length it filled, so a message used again needs
// this call before each receive.
void ExpectPacketInfo(msghdr& message, PacketInfoSpace& space) {
  message.msg_control = space.bytes.data();
  message.msg_controllen = space.bytes.size();
}

in_addr DestinationOf(const msghdr& message) {
  if (message.msg_control == nullptr) return in_addr{htonl(INADDR_ANY)};
  for (const cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr;
       c = CMSG_NXTHDR(const_cast<msghdr*>(&message), const_cast<cmsghdr*>(c))) {
    if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
      in_pktinfo info{};
      // Copied out, not read in place, because control data need not be aligned for the structure.
      std::memcpy(&info, CMSG_DATA(c), sizeof(info));
      return info.ipi_spec_dst;
    }
  }
  return in_addr{htonl(INADDR_ANY)};
}

void SendFrom(msghdr& message, PacketInfoSpace& space, in_addr local) {
  if (local.s_addr == htonl(INADDR_ANY)) {
    message.msg_control = nullptr;
    message.msg_controllen = 0;
    return;
  }
  space.bytes.fill(0);
  message.msg_control = space.bytes.data();
  message.msg_controllen = space.bytes.size();
  cmsghdr* c = CMSG_FIRSTHDR(&message);
  c->cmsg_level = IPPROTO_IP;
  c->cmsg_type = IP_PKTINFO;
  // cmsg_len leaves out the trailing padding that CMSG_SPACE includes: with a 16-byte header, 12
  // bytes of data and 8-byte alignment, 28 against 32.
  c->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
  // The interface index stays zero, which leaves the choice of interface to routing.
  in_pktinfo info{};
  info.ipi_spec_dst = local;
  std::memcpy(CMSG_DATA(c), &info, sizeof(info));
}

void ThrowIfUdpSocketClosed(short revents) {
  if ((revents & POLLNVAL) != 0) {
    throw std::system_error(EBADF, std::generic_category(), "the UDP socket");
  }
}

void ThrowIfUdpReceiveCannotRecover(int error) {
  if (error == EBADF || error == ENOTSOCK || error == EFAULT || error == EINVAL) {
    throw std::system_error(error, std::generic_category(), "receiving UDP");
  }
}

void SendToClientFrom(void* place, const RequestJob& job,
                      const std::uint8_t* answer, std::size_t length) {
  sockaddr_in to = job.clientAddress;
  iovec vector{const_cast<std::uint8_t*>(answer), length};
  msghdr message = MessageFor(to, vector);
  PacketInfoSpace space;
  SendFrom(message, space, *static_cast<const in_addr*>(place));
  // The result is ignored: no retry, no report.
  ::sendmsg(job.serverSocket, &message, 0);
}

}  // namespace lumafendns
