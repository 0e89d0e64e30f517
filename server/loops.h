// The two service loops, each waiting in one poll on the UDP socket, the
// TCP listener and the TCP connections; the build's pause chooses which
// one runs. Neither returns but by an exception.
#pragma once

#include <poll.h>

#include <array>
#include <cstddef>
#include <span>

#include "server/rate_limit.h"
#include "server/settings.h"
#include "server/shared_status.h"
#include "server/status_writer.h"
#include "server/tcp_connections.h"

namespace lumafendns {

// The paced loop, one message a pass from the sources and connections in
// turn (the fair queue): take what waits, answer two pauses after the last
// answer, count, status write.
[[noreturn]] void ServeOneAtATime(const ServerSettings& settings, StatusRecord& status,
                                  int udp, TcpConnections& tcp);

// One worker of the unpaced build: its number, its UDP socket and its TCP
// connections.
struct BatchedWorker {
  unsigned index = 0;
  int udp = -1;
  TcpConnections* tcp = nullptr;
};

// The unpaced loop of one worker: a batch of queued datagrams, answered and
// sent together, then the TCP messages that are whole, then the counts
// published to `status`, which writes the status file. With `limiter`,
// each datagram is held to its source's rate (TCP is never limited). Ends
// only by an exception, also when the UDP socket fails for good.
[[noreturn]] void ServeInBatches(const ServerSettings& settings, const BatchedWorker& worker,
                                 SharedStatus& status, RateLimiter* limiter);

// The poll entries of a pass: the UDP socket first, then what `tcp`
// watches. Returns how many there are.
using LoopEntries = std::array<pollfd, 1 + TcpConnections::kMaxWatched>;
inline std::size_t WatchAll(LoopEntries& entries, int udp, TcpConnections& tcp,
                            TcpClock::time_point now) {
  entries[0] = pollfd{udp, POLLIN, 0};
  return 1 + tcp.Watch(std::span<pollfd>(entries).subspan(1), now);
}

}  // namespace lumafendns
