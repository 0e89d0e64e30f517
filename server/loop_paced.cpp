#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <syslog.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>

#include "server/exit_status.h"
#include "server/fair_queue.h"
#include "server/loops.h"
#include "server/pause.h"
#include "server/proxy_header.h"
#include "server/proxy_sources.h"
#include "server/random_key.h"
#include "server/request_path.h"
#include "server/system_log.h"
#include "server/udp_socket.h"
#include "wire/receive_buffer.h"

namespace lumafendns {

namespace {

static_assert(kMaxTcpConnections <= kFairTcpTurns, "every connection slot needs a turn");

// Datagrams taken from the UDP socket in one pass, at most, and in one
// receive call.
constexpr unsigned kTakenPerPass = 256;
constexpr unsigned kTakenPerCall = 32;

// Room for the datagrams of one recvmmsg, each with its sender and the
// address it was sent to. The bytes stay untouched until received into.
struct ReceivedDatagrams {
  std::array<std::uint8_t, kReceiveBufferSize> bytes[kTakenPerCall];
  std::array<sockaddr_in, kTakenPerCall> senders;
  std::array<iovec, kTakenPerCall> vectors;
  std::array<PacketInfoSpace, kTakenPerCall> info;
  std::array<mmsghdr, kTakenPerCall> messages;
};

// Takes up to `count` waiting datagrams with one recvmmsg, without
// blocking; returns how many (0 when none waited or the receive failed).
// Throws when the socket has failed for good.
unsigned ReceiveSome(int udp, ReceivedDatagrams& in, unsigned count) {
  for (unsigned i = 0; i < count; ++i) {
    in.vectors[i] = iovec{in.bytes[i].data(), in.bytes[i].size()};
    in.messages[i].msg_hdr = MessageFor(in.senders[i], in.vectors[i]);
    ExpectPacketInfo(in.messages[i].msg_hdr, in.info[i]);
    in.messages[i].msg_len = 0;
  }
  const int received = ::recvmmsg(udp, in.messages.data(), count, MSG_DONTWAIT, nullptr);
  if (received < 0) ThrowIfUdpReceiveCannotRecover(errno);
  return received > 0 ? static_cast<unsigned>(received) : 0;
}

// Takes every datagram waiting, up to the bound, each with the address it
// was sent to, into the queue. Shorter ones than a header are dropped.
// Returns how many datagrams were taken.
unsigned TakeDatagrams(int udp, FairQueue& queue, ReceivedDatagrams& in) {
  unsigned taken = 0;
  while (taken < kTakenPerPass) {
    const unsigned asked = std::min(kTakenPerCall, kTakenPerPass - taken);
    const unsigned received = ReceiveSome(udp, in, asked);
    for (unsigned i = 0; i < received; ++i) {
      std::span<const std::uint8_t> datagram(in.bytes[i].data(), in.messages[i].msg_len);
      // From a listed proxy: the header comes off, and names the client.
      const sockaddr_in& sender = in.senders[i];
      const ProxiedDatagram proxied =
          ReadProxiedDatagram(datagram, sender, IsListedProxy(sender.sin_addr));
      if (proxied.drop) continue;
      datagram = datagram.subspan(proxied.headerLength);
      if (datagram.size() < kShortestHandled) continue;
      QueuedFrom from;
      from.client = proxied.client;
      if (proxied.headerLength > 0) from.proxy = sender;
      from.local = DestinationOf(in.messages[i].msg_hdr);
      queue.Push(from, datagram);
    }
    taken += received;
    if (received < asked) break;
  }
  return taken;
}

// Every connection with a whole message takes its turn; the message stays
// in the connection until then, never dropped.
void GiveTcpTurns(const TcpConnections& tcp, FairQueue& queue) {
  for (std::size_t slot = 0; slot < kMaxTcpConnections; ++slot) {
    if (tcp.HasMessageIn(slot)) queue.PushTcp(slot);
  }
}

// Answers the message of the next turn, counts it and writes the status
// file; false when no turn holds one (a connection closed meanwhile).
bool AnswerNext(const ServerSettings& settings, StatusRecord& status, int udp,
                TcpConnections& tcp, FairQueue& queue, ReceiveBuffer& buffer,
                AnswerPace& pace) {
  QueuedFrom from;
  std::int32_t length = 0;
  while (queue.Pop(from, buffer, length)) {
    if (from.tcp && !tcp.HasMessageIn(from.slot)) continue;
    pace.WaitForTurn();
    if (from.tcp) {
      tcp.ServeMessageOf(from.slot, settings, status, buffer, TcpClock::now());
    } else {
      in_addr local = from.local;
      // The answer goes back the way the query came, through the proxy
      // if one passed it on.
      ServeDatagramFor(settings, status, buffer, length, from.proxy.value_or(from.client),
                       from.client, udp, AnswerSink{SendToClientFrom, &local});
    }
    pace.Answered();
    WriteStatusRecord(status, settings);
    return true;
  }
  return false;
}

}  // namespace

void ServeOneAtATime(const ServerSettings& settings, StatusRecord& status, int udp,
                     TcpConnections& tcp, const SipKey& fairShares) {
  auto buffer = std::make_unique<ReceiveBuffer>();
  auto received = std::make_unique_for_overwrite<ReceivedDatagrams>();
  auto entries = std::make_unique<LoopEntries>();
  auto queue = std::make_unique<FairQueue>(fairShares);
  AnswerPace pace;
  for (;;) {
    const std::size_t watched = WatchAll(*entries, udp, tcp, TcpClock::now());
    // A connection may hold more whole messages behind the one answered.
    const bool waiting = !queue->empty() || tcp.HasMessage();
    const int timeout = waiting ? 0 : tcp.PollTimeout(TcpClock::now());
    if (::poll(entries->data(), watched, timeout) < 0) continue;
    tcp.Service(std::span<const pollfd>(entries->data() + 1, watched - 1), TcpClock::now());
    GiveTcpTurns(tcp, *queue);  // before the datagrams: TCP is never dropped
    unsigned taken = 0;
    ThrowIfUdpSocketClosed((*entries)[0].revents);
    if ((*entries)[0].revents != 0) taken = TakeDatagrams(udp, *queue, *received);
    // What is taken now waits out the pace in the queue, so that the next
    // answer goes out on time.
    if (!AnswerNext(settings, status, udp, tcp, *queue, *buffer, pace) && taken > 0) {
      Pause();  // only datagrams too short to answer
    }
  }
}

}  // namespace lumafendns
