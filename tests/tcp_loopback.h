// TcpConnections driven by hand on an ephemeral loopback port, with plain
// client sockets: the tests choose the clock each pass sees. Nothing here
// allocates once set up, so the allocation tests can fail the server's own.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <memory>

#include "hex.h"
#include "server/tcp_connections.h"

namespace lumafendns::test {

class TcpOnLoopback {
 public:
  TcpOnLoopback() : tcp_(std::make_unique<TcpConnections>()) {
    tcp_->Listen(0);
    sockaddr_in local{};
    socklen_t length = sizeof local;
    ::getsockname(tcp_->listener(), reinterpret_cast<sockaddr*>(&local), &length);
    port_ = ntohs(local.sin_port);
  }
  TcpConnections& operator*() { return *tcp_; }
  TcpConnections* operator->() { return tcp_.get(); }

  // A client connected to the listener; -1 when that fails.
  int Connect() const {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port_);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
      ::close(fd);
      return -1;
    }
    return fd;
  }

  // One pass as the loops make it: watch, poll (up to `waitMs`), service,
  // with the clock at `now`.
  void Pass(TcpClock::time_point now, int waitMs = 20) {
    const std::size_t n = tcp_->Watch(entries_, now);
    ::poll(entries_.data(), n, waitMs);
    tcp_->Service(std::span<const pollfd>(entries_.data(), n), now);
  }
  // Passes until `done` holds, at most `passes` of them.
  template <typename Done>
  bool PassUntil(TcpClock::time_point now, Done done, int passes = 100) {
    for (int i = 0; i < passes && !done(); ++i) Pass(now);
    return done();
  }
  // The slot whose connection holds a whole message, or kMaxTcpConnections.
  std::size_t SlotWithMessage() const {
    std::size_t slot = 0;
    while (slot < kMaxTcpConnections && !tcp_->HasMessageIn(slot)) ++slot;
    return slot;
  }

 private:
  std::unique_ptr<TcpConnections> tcp_;
  std::uint16_t port_ = 0;
  std::array<pollfd, TcpConnections::kMaxWatched> entries_{};
};

// Sends `message` with its 2-byte length.
inline bool SendFramed(int fd, const Bytes& message) {
  std::uint8_t framed[2 + 512];
  if (message.size() > 512) return false;
  framed[0] = static_cast<std::uint8_t>(message.size() >> 8);
  framed[1] = static_cast<std::uint8_t>(message.size());
  std::copy(message.begin(), message.end(), framed + 2);
  const auto length = static_cast<ssize_t>(message.size() + 2);
  return ::send(fd, framed, static_cast<std::size_t>(length), MSG_NOSIGNAL) == length;
}

// What a client sees within `timeoutMs`: the length of the answer it was
// sent (> 0), 0 when the server closed the connection, -1 for nothing.
inline int Seen(int fd, int timeoutMs = 200) {
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, timeoutMs) != 1) return -1;
  std::uint8_t bytes[2 + 512];
  const ssize_t n = ::recv(fd, bytes, sizeof bytes, 0);
  if (n <= 0) return 0;
  return n >= 2 ? (bytes[0] << 8) | bytes[1] : -1;
}

}  // namespace lumafendns::test
