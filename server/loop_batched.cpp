#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <memory>

#include "server/datagram_batch.h"
#include "server/loops.h"

namespace lumafendns {

namespace {

// Takes the UDP datagrams that poll reported; throws when the socket has
// failed for good, rather than spin on it.
unsigned ReceiveReported(DatagramBatch& batch, const pollfd& entry) {
  ThrowIfUdpSocketClosed(entry.revents);
  if (entry.revents == 0) return 0;
  const unsigned taken = batch.Receive(entry.fd, MSG_DONTWAIT);
  if (taken == 0) ThrowIfUdpReceiveCannotRecover(errno);
  return taken;
}

}  // namespace

void ServeInBatches(const ServerSettings& settings, const BatchedWorker& worker,
                    SharedStatus& status, RateLimiter* limiter) {
  const int udp = worker.udp;
  TcpConnections& tcp = *worker.tcp;
  auto batch = std::make_unique<DatagramBatch>();
  auto buffer = std::make_unique<ReceiveBuffer>();
  auto entries = std::make_unique<LoopEntries>();
  // This worker's counts, published to the shared record after each batch.
  StatusRecord counts{};
  for (;;) {
    const std::size_t watched = WatchAll(*entries, udp, tcp, TcpClock::now());
    const int timeout = tcp.HasMessage() ? 0 : tcp.PollTimeout(TcpClock::now());
    if (::poll(entries->data(), watched, timeout) < 0) continue;
    unsigned served = 0;
    if (ReceiveReported(*batch, (*entries)[0]) > 0) {
      served += batch->Serve(settings, counts, udp, limiter);
      batch->Send(udp);
    }
    const TcpClock::time_point now = TcpClock::now();
    tcp.Service(std::span<const pollfd>(entries->data() + 1, watched - 1), now);
    // As many TCP messages as a batch holds, at most, before the UDP
    // socket is looked at again.
    for (unsigned i = 0; i < kBatchSize && tcp.ServeNext(settings, counts, *buffer, now); ++i) {
      ++served;
    }
    if (served > 0) status.Publish(worker.index, counts);
  }
}

}  // namespace lumafendns
