#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <array>
#include <cstdint>
#include <memory>

#include "server/fair_queue.h"
#include "server/loops.h"
#include "server/pause.h"
#include "server/proxy_header.h"
#include "server/proxy_sources.h"
#include "server/request_path.h"
#include "server/udp_socket.h"
#include "wire/receive_buffer.h"

namespace lumafendns {

namespace {

// Datagrams taken from the UDP socket in one pass, at most.
constexpr unsigned kTakenPerPass = 256;

// Takes every datagram waiting, up to the bound, without blocking, each
// with the address it was sent to, into the queue. Shorter ones than a
// header are dropped. Returns how many datagrams were taken.
unsigned TakeDatagrams(int udp, FairQueue& queue, std::span<std::uint8_t> scratch) {
  unsigned taken = 0;
  for (; taken < kTakenPerPass; ++taken) {
    QueuedFrom from;
    iovec vector{scratch.data(), scratch.size()};
    msghdr message = MessageFor(from.client, vector);
    PacketInfoSpace info;
    ExpectPacketInfo(message, info);
    const ssize_t received = ::recvmsg(udp, &message, MSG_DONTWAIT);
    if (received < 0) break;
    std::span<const std::uint8_t> datagram = scratch.first(static_cast<std::size_t>(received));
    const sockaddr_in sender = from.client;
    const ProxiedDatagram proxied =
        ReadProxiedDatagram(datagram, sender, IsListedProxy(sender.sin_addr));
    if (proxied.drop) continue;
    datagram = datagram.subspan(proxied.headerLength);
    if (datagram.size() < kShortestHandled) continue;
    from.client = proxied.client;
    if (proxied.headerLength > 0) from.proxy = sender;
    from.local = DestinationOf(message);
    queue.Push(from, datagram);
  }
  return taken;
}

// Whether the queue has room for one more message of `peer` without
// dropping one.
bool HasRoomFor(void* place, const sockaddr_in& peer) {
  const FairQueue& queue = *static_cast<const FairQueue*>(place);
  return queue.size() < kFairTotal && queue.WaitingFrom(peer.sin_addr) < kFairPerSource;
}

// The whole TCP messages the queue has room for; the rest wait in their
// connections, whose clients TCP holds back meanwhile: none is dropped.
void TakeTcpMessages(TcpConnections& tcp, FairQueue& queue, std::span<std::uint8_t> scratch,
                     TcpClock::time_point now) {
  TcpMessageFrom message;
  std::size_t length = 0;
  while (tcp.TakeMessage(message, scratch, length, now, HasRoomFor, &queue)) {
    QueuedFrom from;
    from.tcp = true;
    from.client = message.client;
    from.slot = message.slot;
    from.generation = message.generation;
    queue.Push(from, scratch.first(length));
  }
}

struct TcpReply {
  TcpConnections* tcp;
  TcpMessageFrom to;
};

void SendOverTcp(void* place, const RequestJob& /*job*/, const std::uint8_t* answer,
                 std::size_t length) {
  const TcpReply& reply = *static_cast<const TcpReply*>(place);
  reply.tcp->Answer(reply.to, answer, length);
}

// Answers one queued message, counts it and writes the status file.
void AnswerOne(const ServerSettings& settings, StatusRecord& status, int udp,
               TcpConnections& tcp, const QueuedFrom& from, const ReceiveBuffer& buffer,
               std::int32_t length) {
  if (from.tcp) {
    TcpReply reply{&tcp, TcpMessageFrom{from.slot, from.generation, from.client}};
    ServeDatagram(settings, status, buffer, length, from.client, -1,
                  AnswerSink{SendOverTcp, &reply});
  } else {
    in_addr local = from.local;
    // The answer goes back the way the query came, through the proxy if
    // one passed it on.
    ServeDatagramFor(settings, status, buffer, length, from.proxy.value_or(from.client),
                     from.client, udp, AnswerSink{SendToClientFrom, &local});
  }
  WriteStatusRecord(status, settings);
}

}  // namespace

void ServeOneAtATime(const ServerSettings& settings, StatusRecord& status, int udp,
                     TcpConnections& tcp) {
  auto buffer = std::make_unique<ReceiveBuffer>();
  auto scratch = std::make_unique<std::array<std::uint8_t, kReceiveBufferSize>>();
  auto entries = std::make_unique<LoopEntries>();
  auto queue = std::make_unique<FairQueue>();
  for (;;) {
    const std::size_t watched = WatchAll(*entries, udp, tcp, TcpClock::now());
    const bool waiting = !queue->empty();
    const int timeout = waiting ? 0 : tcp.PollTimeout(TcpClock::now());
    if (::poll(entries->data(), watched, timeout) < 0) continue;
    const TcpClock::time_point now = TcpClock::now();
    tcp.Service(std::span<const pollfd>(entries->data() + 1, watched - 1), now);
    unsigned taken = 0;
    if ((*entries)[0].revents != 0) taken = TakeDatagrams(udp, *queue, *scratch);
    TakeTcpMessages(tcp, *queue, *scratch, now);
    QueuedFrom from;
    std::int32_t length = 0;
    if (queue->Pop(from, *buffer, length)) {
      AnswerOne(settings, status, udp, tcp, from, *buffer, length);
      Pause();
      Pause();
    } else if (taken > 0) {
      Pause();  // only datagrams too short to answer
    }
  }
}

}  // namespace lumafendns
