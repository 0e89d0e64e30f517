#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cstdint>
#include <memory>

#include "server/loops.h"
#include "server/pause.h"
#include "server/request_path.h"
#include "server/udp_socket.h"
#include "wire/receive_buffer.h"

namespace lumafendns {

namespace {

constexpr socklen_t kAddressLength = sizeof(sockaddr_in);

// One datagram: peeked at, dropped when shorter than a header, otherwise
// received with the address it was sent to, answered from that address,
// counted and written; then the pauses. True when it was handled.
bool ServeOneDatagram(const ServerSettings& settings, StatusRecord& status, int udp,
                      ReceiveBuffer& buffer) {
  sockaddr_in client{};
  std::uint8_t* bytes = buffer.ClearForReceive();
  iovec vector{bytes, kReceiveBufferSize};
  msghdr message = MessageFor(client, vector);
  const ssize_t peeked = ::recvmsg(udp, &message, MSG_PEEK | MSG_DONTWAIT);
  // The receives below take the same datagram again, no longer.
  buffer.MarkReceived(peeked);
  if (peeked < static_cast<ssize_t>(kShortestHandled)) {
    if (peeked >= 0) ::recv(udp, bytes, kReceiveBufferSize, MSG_DONTWAIT);
    Pause();
    return false;
  }
  PacketInfoSpace info;
  vector.iov_len = static_cast<std::size_t>(peeked);
  message.msg_namelen = kAddressLength;
  ExpectPacketInfo(message, info);
  const ssize_t received = ::recvmsg(udp, &message, MSG_DONTWAIT);
  if (received < 0) {
    Pause();
    return false;
  }
  in_addr local = DestinationOf(message);
  ServeDatagram(settings, status, buffer, static_cast<std::int32_t>(received), client, udp,
                AnswerSink{SendToClientFrom, &local});
  WriteStatusRecord(status, settings);
  Pause();
  Pause();
  return true;
}

}  // namespace

void ServeOneAtATime(const ServerSettings& settings, StatusRecord& status, int udp,
                     TcpConnections& tcp) {
  auto buffer = std::make_unique<ReceiveBuffer>();
  auto entries = std::make_unique<LoopEntries>();
  bool tcpTurn = false;
  for (;;) {
    const std::size_t watched = WatchAll(*entries, udp, tcp, TcpClock::now());
    const int timeout = tcp.HasMessage() ? 0 : tcp.PollTimeout(TcpClock::now());
    if (::poll(entries->data(), watched, timeout) < 0) continue;
    const TcpClock::time_point now = TcpClock::now();
    tcp.Service(std::span<const pollfd>(entries->data() + 1, watched - 1), now);
    const bool udpReady = (*entries)[0].revents != 0;
    if (tcp.HasMessage() && (tcpTurn || !udpReady)) {
      tcp.ServeNext(settings, status, *buffer, now);
      WriteStatusRecord(status, settings);
      Pause();
      Pause();
      tcpTurn = false;
    } else if (udpReady) {
      ServeOneDatagram(settings, status, udp, *buffer);
      tcpTurn = true;
    }
  }
}

}  // namespace lumafendns
