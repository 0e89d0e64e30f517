#include <poll.h>
#include <sys/socket.h>

#include <memory>

#include "server/datagram_batch.h"
#include "server/loops.h"

namespace lumafendns {

void ServeInBatches(const ServerSettings& settings, StatusRecord& status, int udp,
                    TcpConnections& tcp, RateLimiter* limiter) {
  auto batch = std::make_unique<DatagramBatch>();
  auto buffer = std::make_unique<ReceiveBuffer>();
  auto entries = std::make_unique<LoopEntries>();
  for (;;) {
    const std::size_t watched = WatchAll(*entries, udp, tcp, TcpClock::now());
    const int timeout = tcp.HasMessage() ? 0 : tcp.PollTimeout(TcpClock::now());
    if (::poll(entries->data(), watched, timeout) < 0) continue;
    unsigned served = 0;
    if ((*entries)[0].revents != 0 && batch->Receive(udp, MSG_DONTWAIT) > 0) {
      served += batch->Serve(settings, status, udp, limiter);
      batch->Send(udp);
    }
    const TcpClock::time_point now = TcpClock::now();
    tcp.Service(std::span<const pollfd>(entries->data() + 1, watched - 1), now);
    // As many TCP messages as a batch holds, at most, before the UDP
    // socket is looked at again.
    for (unsigned i = 0; i < kBatchSize && tcp.ServeNext(settings, status, *buffer, now); ++i) {
      ++served;
    }
    if (served > 0) WriteStatusRecord(status, settings);
  }
}

}  // namespace lumafendns
