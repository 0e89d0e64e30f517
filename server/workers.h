// The unpaced build's workers: one service thread per CPU the process may
// run on (its affinity mask, so taskset, systemd's CPUAffinity= or a
// container's limit sets the count), at most LUMAFENDNS_WORKERS when that
// is not 0. Each has its own UDP socket and TCP listener on the one port,
// its own buffers and request context; they share the rate-limit table
// and the status record, both without locks. The paced build has one.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "server/rate_limit.h"
#include "server/settings.h"
#include "server/tcp_connections.h"
#include "status_format/status_record.h"

namespace lumafendns {

// How many workers serve: 1 in the paced build; in the unpaced build the
// CPUs of the affinity mask, capped by LUMAFENDNS_WORKERS (0: no cap).
unsigned WorkerCount();
// The same for a mask of `cpus` CPUs and the cap `cap` (0: none).
unsigned WorkerCountFor(unsigned cpus, unsigned cap);

// One UDP socket per worker on the configured port, the first bound alone
// and the others joining it; empty when a bind failed (logged, the sockets
// made closed).
std::vector<int> BindUdpSockets(const ServerSettings& settings, unsigned workers);
// One TCP listener per worker on `port`, shared the same way. A listener
// that fails leaves its worker serving UDP alone (logged).
std::vector<std::unique_ptr<TcpConnections>> ListenOnTcp(std::uint16_t port, unsigned workers);

// Runs worker i on udp[i] and tcp[i], each on a thread of its own (the
// first on the calling thread), counting into the status record after
// `start`, which is already written. When any worker fails the server
// logs it and the whole process exits with kExitServingFailed: none is
// left serving alone.
[[noreturn]] void ServeOnWorkers(const ServerSettings& settings, const StatusRecord& start,
                                 const std::vector<int>& udp,
                                 std::vector<std::unique_ptr<TcpConnections>>& tcp,
                                 RateLimiter* limiter);

}  // namespace lumafendns
