#include "server/tcp_connections.h"

#include <sys/socket.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <new>

#include "server/proxy_header.h"
#include "server/proxy_sources.h"
#include "server/system_log.h"

namespace lumafendns {

namespace {

constexpr socklen_t kAddressLength = sizeof(sockaddr_in);
constexpr int kListenBacklog = 128;
// Connections accepted per pass at most, so a storm of them cannot hold
// up the UDP socket.
constexpr int kAcceptsPerPass = 16;
// Room in the system for answers of one connection: dozens of answers.
constexpr int kSendBufferBytes = 16 * 1024;

// The high byte comes first: 0x01 0x2C gives 1 * 256 + 44 = 300. The input must hold at least two
// bytes, which FramingOf checks before any caller gets here.
std::size_t MessageLength(const std::vector<std::uint8_t>& input) {
  return (static_cast<std::size_t>(input[0]) << 8) | input[1];
}

// Sends what waits; false when the connection is broken.
bool Flush(TcpConnection& connection) {
  while (!connection.output.empty()) {
    // MSG_NOSIGNAL makes a write to a closed connection fail with EPIPE instead of raising
    // SIGPIPE, which would end the process. send may take only part, so the loop goes on with the
    // rest.
    const ssize_t sent = ::send(connection.fd, connection.output.data(),
                                connection.output.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    // A full socket buffer is no failure: the rest stays in the output, and Watch asks for POLLOUT
    // while any is left.
    if (sent < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
    connection.output.erase(connection.output.begin(),
                            connection.output.begin() + sent);
  }
  return true;
}

void LogAcceptFailure(int error) {
  // Once for all the workers.
  static std::atomic<bool> logged{false};
  if (logged.exchange(true, std::memory_order_relaxed)) return;
  SystemLog(LOG_ERR, "cannot accept a TCP connection: %s; trying again", std::strerror(error));
}

// These shortages can last, and the connection still pending keeps the listener readable, so
// polling it again at once would spin. Accept rests the listener instead.
bool OutOfDescriptors(int error) {
  return error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM;
}

// A connection whose whole message waits to be answered is not idle: its
// client has done its part.
bool AwaitsAnswer(const TcpConnection& c) {
  return c.fd >= 0 && FramingOf(c.input) == Framing::kWhole;
}

bool IdleTooLong(const TcpConnection& c, TcpClock::time_point now) {
  return c.fd >= 0 && !AwaitsAnswer(c) && now - c.lastMessage >= kTcpIdleTimeout;
}

// Rounds up, so that poll does not wake just before the moment and find nothing due: 1.2 ms
// becomes 2. A moment already past gives 0, since a negative timeout would make poll wait without
// limit.
int Milliseconds(TcpClock::duration d) {
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(d).count();
  return static_cast<int>(std::clamp<decltype(ms)>(ms, 0, 60 * 1000));
}

}  // namespace

Framing FramingOf(const std::vector<std::uint8_t>& input) {
  if (input.size() < kTcpLengthSize) return Framing::kPartial;
  const std::size_t length = MessageLength(input);
  // The length is judged as soon as its two bytes are in, before any of the body. With an accepted
  // length of 300 the message is whole at 302 bytes; what follows belongs to the next one.
  if (length < kShortestHandled || length > kReceiveBufferSize) return Framing::kBadLength;
  return input.size() >= kTcpLengthSize + length ? Framing::kWhole : Framing::kPartial;
}

TcpConnections::~TcpConnections() {
  for (TcpConnection& connection : connections_) {
    if (connection.fd >= 0) ::close(connection.fd);
  }
  if (listener_ >= 0) ::close(listener_);
}

bool TcpConnections::Listen(std::uint16_t port, PortSharing sharing) {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (listener_ >= 0) {
    const int on = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    if (sharing == PortSharing::kJoin) SharePort(listener_);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(port);
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    const bool bound =
        ::bind(listener_, reinterpret_cast<const sockaddr*>(&local), kAddressLength) == 0;
    if (bound && sharing == PortSharing::kFirst) SharePort(listener_);
    if (bound && ::listen(listener_, kListenBacklog) == 0) {
      return true;
    }
  }
  const int error = errno;
  if (listener_ >= 0) ::close(listener_);
  listener_ = -1;
  SystemLog(LOG_ERR, "cannot listen on TCP port %u: %s; serving UDP alone",
            static_cast<unsigned>(port), std::strerror(error));
  return false;
}

std::size_t TcpConnections::Watch(std::span<pollfd> entries, TcpClock::time_point now) {
  std::size_t n = 0;
  listenerWatched_ = listener_ >= 0 && now >= listenerRestsUntil_;
  if (listenerWatched_) entries[n++] = pollfd{listener_, POLLIN, 0};
  std::size_t w = 0;
  for (std::size_t i = 0; i < connections_.size(); ++i) {
    const TcpConnection& c = connections_[i];
    if (c.fd < 0) continue;
    short events = 0;
    // A connection with a whole message waiting reads no more until it
    // has been served: its input stays bounded.
    if (!c.peerDone && FramingOf(c.input) != Framing::kWhole) events |= POLLIN;
    if (!c.output.empty()) events |= POLLOUT;
    entries[n++] = pollfd{c.fd, events, 0};
    // Free slots get no entry, so an entry's position is not its slot number: with slots 0 and 2
    // in use, watched_ begins 0, 2.
    watched_[w++] = i;
  }
  return n;
}

int TcpConnections::PollTimeout(TcpClock::time_point now) const {
  int timeout = -1;
  const auto consider = [&](TcpClock::time_point at) {
    const int ms = Milliseconds(at - now);
    timeout = timeout < 0 ? ms : std::min(timeout, ms);
  };
  if (listener_ >= 0 && now < listenerRestsUntil_) consider(listenerRestsUntil_);
  for (const TcpConnection& c : connections_) {
    if (c.fd >= 0 && !AwaitsAnswer(c)) consider(c.lastMessage + kTcpIdleTimeout);
  }
  return timeout;
}

void TcpConnections::Service(std::span<const pollfd> entries, TcpClock::time_point now) {
  std::size_t e = 0;
  if (listenerWatched_) {
    if (entries[e].revents & POLLIN) Accept(now);
    ++e;
  }
  for (std::size_t w = 0; e < entries.size(); ++e, ++w) {
    TcpConnection& c = connections_[watched_[w]];
    // Accept may have put a new connection into an evicted slot.
    if (c.fd != entries[e].fd) continue;
    const short revents = entries[e].revents;
    if (revents & POLLIN) Read(c);
    if (c.fd >= 0 && (revents & POLLOUT)) Write(c);
    if (c.fd >= 0 && (revents & (POLLERR | POLLNVAL | POLLHUP)) && !(revents & POLLIN)) Close(c);
  }
  for (TcpConnection& c : connections_) {
    if (IdleTooLong(c, now)) Close(c);
  }
}

bool TcpConnections::HasMessage() const {
  // Watch does not ask for input on such a connection, so poll would not wake for a message
  // already received.
  return std::any_of(connections_.begin(), connections_.end(), [](const TcpConnection& c) {
    return c.fd >= 0 && FramingOf(c.input) == Framing::kWhole;
  });
}

bool TcpConnections::ServeNext(const ServerSettings& settings, StatusRecord& status,
                               ReceiveBuffer& buffer, TcpClock::time_point now) {
  for (std::size_t k = 0; k < connections_.size(); ++k) {
    const std::size_t i = (nextToServe_ + k) % connections_.size();
    if (!AwaitsAnswer(connections_[i])) continue;
    nextToServe_ = i + 1;
    Serve(connections_[i], settings, status, buffer, now);
    return true;
  }
  return false;
}

bool TcpConnections::HasMessageIn(std::size_t slot) const {
  return slot < connections_.size() && AwaitsAnswer(connections_[slot]);
}

bool TcpConnections::ServeMessageOf(std::size_t slot, const ServerSettings& settings,
                                    StatusRecord& status, ReceiveBuffer& buffer,
                                    TcpClock::time_point now) {
  if (!HasMessageIn(slot)) return false;
  Serve(connections_[slot], settings, status, buffer, now);
  return true;
}

void TcpConnections::Serve(TcpConnection& c, const ServerSettings& settings,
                           StatusRecord& status, ReceiveBuffer& buffer,
                           TcpClock::time_point now) {
  const std::size_t length = MessageLength(c.input);
  std::memcpy(buffer.ClearForReceive(), c.input.data() + kTcpLengthSize, length);
  buffer.MarkReceived(static_cast<std::ptrdiff_t>(length));
  c.input.erase(c.input.begin(),
                c.input.begin() + static_cast<std::ptrdiff_t>(kTcpLengthSize + length));
  c.lastMessage = now;
  const std::size_t waiting = c.output.size();
  ServeDatagramFor(settings, status, buffer, static_cast<std::int32_t>(length), c.peer, c.client,
                   c.fd, AnswerSink{Keep, &c});
  // A new answer behind none waiting goes out at once, in one send.
  if (!c.outOfMemory && waiting == 0 && !Flush(c)) {
    Close(c);
    return;
  }
  // What follows it, a bad length or the client's end, closes the
  // connection once the answer is out.
  CloseIfDone(c);
}

std::size_t TcpConnections::open() const {
  return static_cast<std::size_t>(std::count_if(
      connections_.begin(), connections_.end(), [](const TcpConnection& c) { return c.fd >= 0; }));
}

void TcpConnections::Accept(TcpClock::time_point now) {
  for (int taken = 0; taken < kAcceptsPerPass; ++taken) {
    sockaddr_in peer{};
    socklen_t length = kAddressLength;
    const int fd = ::accept4(listener_, reinterpret_cast<sockaddr*>(&peer), &length,
                             SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      if (OutOfDescriptors(errno)) {
        LogAcceptFailure(errno);
        listenerRestsUntil_ = now + kTcpAcceptRest;
      }
      // EAGAIN: none left; anything else (ECONNABORTED): take it next pass.
      return;
    }
    // The system's own buffer for answers stays small too, so that what a
    // client that does not read can hold up is bounded by the cap, not by
    // the system's tuning.
    ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &kSendBufferBytes, sizeof(kSendBufferBytes));
    TcpConnection* slot = FreeSlot();
    slot->fd = fd;
    slot->peer = peer;
    slot->client = peer;
    slot->awaitingHeader = IsListedProxy(peer.sin_addr);
    slot->lastMessage = now;
    slot->peerDone = false;
  }
}

TcpConnection* TcpConnections::FreeSlot() {
  // At the cap, the connection idle longest makes room; one whose message
  // waits to be answered only when every one's does.
  TcpConnection* idlest = nullptr;
  for (TcpConnection& c : connections_) {
    if (c.fd < 0) return &c;
    const bool better = idlest == nullptr ||
                        (AwaitsAnswer(*idlest) && !AwaitsAnswer(c)) ||
                        (AwaitsAnswer(*idlest) == AwaitsAnswer(c) &&
                         c.lastMessage < idlest->lastMessage);
    if (better) idlest = &c;
  }
  Close(*idlest);
  return idlest;
}

void TcpConnections::Read(TcpConnection& c) {
  // Through one scratch area, so that a connection holds only what it was
  // sent: a hundred idle ones cost next to nothing.
  const ssize_t got = ::recv(c.fd, scratch_.data(), scratch_.size(), MSG_DONTWAIT);
  if (got > 0) {
    try {
      c.input.insert(c.input.end(), scratch_.data(), scratch_.data() + got);
    } catch (const std::bad_alloc&) {
      Close(c);  // this connection, not the server
      return;
    }
    if (c.awaitingHeader && !TakeProxyHeader(c)) {
      Close(c);  // not a header: its first message goes unanswered
      return;
    }
  }
  if (got == 0) {
    c.peerDone = true;
  } else if (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
    Close(c);
    return;
  }
  CloseIfDone(c);
}

bool TcpConnections::TakeProxyHeader(TcpConnection& c) {
  const ProxyHeader header = ReadProxyHeader(c.input);
  if (header.kind == ProxyHeaderKind::kIncomplete) return true;  // at most 256 bytes wait
  if (header.kind == ProxyHeaderKind::kInvalid) return false;
  c.input.erase(c.input.begin(), c.input.begin() + static_cast<std::ptrdiff_t>(header.length));
  c.client = ProxiedClient(header, c.peer);
  c.awaitingHeader = false;
  return true;
}

void TcpConnections::Write(TcpConnection& c) {
  if (!Flush(c)) {
    Close(c);
    return;
  }
  CloseIfDone(c);
}

void TcpConnections::CloseIfDone(TcpConnection& c) {
  if (c.fd < 0) return;
  const Framing framing = FramingOf(c.input);
  const bool badLength = framing == Framing::kBadLength;
  const bool overCap = c.output.size() > kTcpOutputCap;
  const bool finished = c.peerDone && framing != Framing::kWhole && c.output.empty();
  if (badLength || overCap || finished || c.outOfMemory) Close(c);
}

void TcpConnections::Close(TcpConnection& c) {
  ::close(c.fd);
  c.fd = -1;
  c.input.clear();
  c.input.shrink_to_fit();
  c.output.clear();
  c.output.shrink_to_fit();
  c.peerDone = false;
  c.outOfMemory = false;
  c.awaitingHeader = false;
}

void TcpConnections::Keep(void* place, const RequestJob& /*job*/, const std::uint8_t* answer,
                          std::size_t length) {
  TcpConnection& c = *static_cast<TcpConnection*>(place);
  if (c.fd < 0 || length > 0xFFFF) return;
  const std::uint8_t framing[kTcpLengthSize] = {static_cast<std::uint8_t>(length >> 8),
                                               static_cast<std::uint8_t>(length)};
  try {
    c.output.insert(c.output.end(), framing, framing + kTcpLengthSize);
    c.output.insert(c.output.end(), answer, answer + length);
  } catch (const std::bad_alloc&) {
    c.outOfMemory = true;  // closed once the request is done
  }
}

}  // namespace lumafendns
