#include "server/workers.h"

#include <sched.h>
#include <sys/resource.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <exception>
#include <latch>
#include <new>
#include <thread>

#include "lumafendns_config.h"
#include "server/daemon.h"
#include "server/exit_status.h"
#include "server/loops.h"
#include "server/pause.h"
#include "server/shared_status.h"
#include "server/system_log.h"
#include "server/udp_socket.h"

namespace lumafendns {

namespace {

// The most CPUs looked for in the affinity mask.
constexpr unsigned kMostCpus = 64 * 1024;
// Descriptors the server holds besides its workers' (standard input,
// output and error, the system log, the status file) and a margin; and the
// fewest each worker is given: its two sockets and some connections.
constexpr rlim_t kDescriptorsHeld = 16;
constexpr rlim_t kDescriptorsPerWorker = 8;

// The CPUs of the process's affinity mask; 1 when it cannot be read.
unsigned AffinityCpus() {
#ifndef CPU_ALLOC
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  return std::max(1, CPU_COUNT(&set));
#else
  for (unsigned size = 1024; size <= kMostCpus; size *= 4) {
    cpu_set_t* set = CPU_ALLOC(size);
    if (set == nullptr) return 1;
    const std::size_t bytes = CPU_ALLOC_SIZE(size);
    CPU_ZERO_S(bytes, set);
    const bool read = ::sched_getaffinity(0, bytes, set) == 0;
    const int count = read ? CPU_COUNT_S(bytes, set) : 0;
    CPU_FREE(set);
    if (read) return count > 0 ? static_cast<unsigned>(count) : 1;
    if (errno != EINVAL) return 1;  // EINVAL: the kernel's mask is larger
  }
  return 1;
#endif
}

// The most workers the descriptor limit leaves room for: each needs two
// sockets and some connections, past the few the server holds anyway.
unsigned WorkersWithinDescriptors() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return kMostCpus;
  const rlim_t open = limit.rlim_cur;
  if (open <= kDescriptorsHeld + kDescriptorsPerWorker) return 1;
  return static_cast<unsigned>(
      std::min<rlim_t>(kMostCpus, (open - kDescriptorsHeld) / kDescriptorsPerWorker));
}

PortSharing SharingOf(unsigned worker, unsigned workers) {
  if (workers == 1) return PortSharing::kAlone;
  return worker == 0 ? PortSharing::kFirst : PortSharing::kJoin;
}

[[noreturn]] void Fail(const char* why) {
  // The first worker to fail stops the server; one failing at the same
  // time waits for that, so the reason is logged once.
  static std::atomic<bool> failing{false};
  if (failing.exchange(true)) {
    for (;;) ::pause();
  }
  LogStopReason("serving failed: %s; stopping", why);
  // A worker that could not even start: the starting shell hears why.
  ReportFailedStart(kExitServingFailed);
  // The other workers are still running: nothing is left to flush (the
  // status file is written with single system calls), and no destructor
  // may run under them.
  std::_Exit(kExitServingFailed);
}

// Worker `index`'s loop, which returns only by an exception, and ends the
// process when one comes.
void RunWorker(const ServerSettings& settings, unsigned index, int udp, TcpConnections& tcp,
               SharedStatus& status, RateLimiter* limiter) noexcept {
  try {
    ServeInBatches(settings, BatchedWorker{index, udp, &tcp}, status, limiter);
  } catch (const std::bad_alloc&) {
    Fail("out of memory");
  } catch (const std::exception& failure) {
    Fail(failure.what());
  } catch (...) {
    Fail("an exception of no known type");
  }
}

}  // namespace

unsigned WorkerCountFor(unsigned cpus, unsigned cap) {
  const unsigned count = cap > 0 ? std::min(cpus, cap) : cpus;
  return std::max(count, 1u);
}

unsigned WorkerCount() {
  if (!kBatched) return 1;
  const unsigned count = WorkerCountFor(AffinityCpus(), LUMAFENDNS_WORKERS);
  return std::min(count, WorkersWithinDescriptors());
}

std::vector<int> BindUdpSockets(const ServerSettings& settings, unsigned workers) {
  std::vector<int> sockets;
  const int first = BindUdpSocket(settings, SharingOf(0, workers));
  if (first < 0) return sockets;
  sockets.push_back(first);
  while (sockets.size() < workers) {
    const int joined = JoinUdpSocket(LocalPort(first));
    if (joined < 0) {
      for (const int udp : sockets) ::close(udp);
      return {};
    }
    sockets.push_back(joined);
  }
  return sockets;
}

std::vector<std::unique_ptr<TcpConnections>> ListenOnTcp(std::uint16_t port, unsigned workers) {
  std::vector<std::unique_ptr<TcpConnections>> listeners;
  // When the first cannot listen (the port is held elsewhere), no other
  // can: every worker serves UDP alone, and that is logged once.
  bool portHeld = true;
  for (unsigned w = 0; w < workers; ++w) {
    listeners.push_back(std::make_unique<TcpConnections>());
    if (!portHeld) continue;
    const bool listening = listeners.back()->Listen(port, SharingOf(w, workers));
    if (w == 0 && !listening) portHeld = false;
  }
  return listeners;
}

void ServeOnWorkers(const ServerSettings& settings, const StatusRecord& start,
                    const std::vector<int>& udp,
                    std::vector<std::unique_ptr<TcpConnections>>& tcp, RateLimiter* limiter) {
  const auto workers = static_cast<unsigned>(udp.size());
  SharedStatus status(start, settings, workers);
  // Every worker's thread is made before the start is reported, and none
  // serves before that: a thread refused fails the start, and a failure
  // while serving comes after the report, as with one thread.
  std::latch reported{1};
  std::vector<std::thread> threads;
  for (unsigned w = 1; w < workers; ++w) {
    try {
      threads.emplace_back([&, w] {
        reported.wait();
        RunWorker(settings, w, udp[w], *tcp[w], status, limiter);
      });
    } catch (const std::exception& failure) {
      Fail(failure.what());  // no thread for a worker
    }
  }
  ReportServing();
  reported.count_down();
  RunWorker(settings, 0, udp[0], *tcp[0], status, limiter);
  // RunWorker does not return; should it, the server must not go on with
  // a worker gone.
  Fail("a worker's loop ended");
}

}  // namespace lumafendns
