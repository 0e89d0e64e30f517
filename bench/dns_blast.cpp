// The load generator of bench/workers: lean enough not to be the
// bottleneck of a server on several CPUs. One thread per CPU of its
// affinity mask, each pinned to its CPU, each keeping a window of queries
// outstanding on its own sockets (UDP: batches of sendmmsg and recvmmsg;
// TCP: pipelined on its connections), waiting in epoll when every window
// is full. The queries are the benchmark's mix (A, A of a wildcard name,
// NS, MX, SOA of example.com). Prints answers a second and its own CPU use.
//   dns_blast PORT SECONDS [udp|tcp] [SOURCES [SOCKETS [wait|spin]]]
// SOURCES (UDP only, default 1): how many /24s the sockets are bound in
// (127.0.N.1), for a server that limits each /24; SOCKETS: UDP sockets a
// thread, each with 32 queries outstanding (default 16). With `spin` the
// UDP threads never sleep: they poll their sockets without waiting, so no
// answer has to wake a client thread. On loopback that wake-up is paid on
// the server's CPU, inside its send, where on a network it would be paid
// on the client's own machine.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <sched.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr unsigned kBatch = 64;
unsigned gUdpSockets = 16;             // per thread
constexpr unsigned kUdpWindow = 32;    // outstanding per socket
constexpr unsigned kTcpConnections = 8;  // per thread
constexpr unsigned kTcpWindow = 16;    // pipelined per connection
// A window with no answer for this long is taken as lost (the server
// dropped its queries) and opened again: long enough that a full queue
// in front of a slow server is not taken for a loss.
constexpr auto kLost = std::chrono::milliseconds(1000);
// Room for every answer a socket's window may bring back at once.
constexpr int kReceiveBufferBytes = 1 << 20;

std::uint16_t gPort = 0;
unsigned gSources = 1;
bool gSpin = false;  // set by the SPIN argument
std::atomic<bool> gStop{false};

std::vector<std::uint8_t> Query(const char* name, std::uint16_t type, std::uint16_t id) {
  std::vector<std::uint8_t> q = {static_cast<std::uint8_t>(id >> 8), static_cast<std::uint8_t>(id),
                                 0x01, 0x00, 0, 1, 0, 0, 0, 0, 0, 0};
  for (const char* label = name; *label != '\0';) {
    const char* dot = std::strchr(label, '.');
    const std::size_t length = dot != nullptr ? static_cast<std::size_t>(dot - label) : std::strlen(label);
    q.push_back(static_cast<std::uint8_t>(length));
    q.insert(q.end(), label, label + length);
    label += length + (dot != nullptr ? 1 : 0);
  }
  q.push_back(0);
  q.insert(q.end(), {static_cast<std::uint8_t>(type >> 8), static_cast<std::uint8_t>(type), 0, 1});
  return q;
}

const std::vector<std::vector<std::uint8_t>>& Mix() {
  static const std::vector<std::vector<std::uint8_t>> mix = {
      Query("example.com", 1, 1), Query("www.example.com", 1, 2), Query("example.com", 2, 3),
      Query("example.com", 15, 4), Query("example.com", 6, 5)};
  return mix;
}

sockaddr_in Server() {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(gPort);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return to;
}

struct UdpSocket {
  int fd = -1;
  unsigned outstanding = 0;
  Clock::time_point lastAnswer{};
};

void Fill(UdpSocket& s, std::size_t& next) {
  std::array<mmsghdr, kBatch> messages{};
  std::array<iovec, kBatch> vectors{};
  unsigned n = 0;
  while (s.outstanding + n < kUdpWindow && n < kBatch) {
    const auto& q = Mix()[next++ % Mix().size()];
    vectors[n] = iovec{const_cast<std::uint8_t*>(q.data()), q.size()};
    messages[n].msg_hdr.msg_iov = &vectors[n];
    messages[n].msg_hdr.msg_iovlen = 1;
    ++n;
  }
  if (n == 0) return;
  const int sent = ::sendmmsg(s.fd, messages.data(), n, MSG_DONTWAIT);
  if (sent > 0) s.outstanding += static_cast<unsigned>(sent);
}

std::uint64_t Drain(UdpSocket& s, Clock::time_point now) {
  static thread_local std::array<std::array<std::uint8_t, 512>, kBatch> buffers;
  std::array<mmsghdr, kBatch> messages{};
  std::array<iovec, kBatch> vectors{};
  for (unsigned i = 0; i < kBatch; ++i) {
    vectors[i] = iovec{buffers[i].data(), buffers[i].size()};
    messages[i].msg_hdr.msg_iov = &vectors[i];
    messages[i].msg_hdr.msg_iovlen = 1;
  }
  std::uint64_t answers = 0;
  for (;;) {
    const int got = ::recvmmsg(s.fd, messages.data(), kBatch, MSG_DONTWAIT, nullptr);
    if (got <= 0) break;
    for (int i = 0; i < got; ++i) {
      if (messages[i].msg_len >= 12 && (buffers[i][2] & 0x80) != 0) ++answers;
    }
    s.outstanding -= std::min<unsigned>(s.outstanding, static_cast<unsigned>(got));
    s.lastAnswer = now;
    if (got < static_cast<int>(kBatch)) break;
  }
  return answers;
}

// Adds `fd` to `epoll` for input, known by `index`.
void WatchInput(int epoll, int fd, unsigned index) {
  epoll_event e{};
  e.events = EPOLLIN;
  e.data.u32 = index;
  ::epoll_ctl(epoll, EPOLL_CTL_ADD, fd, &e);
}

std::uint64_t BlastUdp(unsigned thread) {
  const int epoll = ::epoll_create1(0);
  std::vector<UdpSocket> sockets(gUdpSockets);
  const sockaddr_in server = Server();
  for (unsigned i = 0; i < gUdpSockets; ++i) {
    UdpSocket& s = sockets[i];
    s.fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    ::setsockopt(s.fd, SOL_SOCKET, SO_RCVBUF, &kReceiveBufferBytes, sizeof kReceiveBufferBytes);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    const unsigned source = (thread * gUdpSockets + i) % gSources;
    local.sin_addr.s_addr = htonl(0x7F000001u + (source << 8));
    ::bind(s.fd, reinterpret_cast<const sockaddr*>(&local), sizeof local);
    ::connect(s.fd, reinterpret_cast<const sockaddr*>(&server), sizeof server);
    if (!gSpin) WatchInput(epoll, s.fd, i);
  }
  std::uint64_t answers = 0;
  std::size_t next = thread;
  for (UdpSocket& s : sockets) Fill(s, next);
  std::vector<epoll_event> ready(gUdpSockets);
  while (!gStop.load(std::memory_order_relaxed)) {
    if (gSpin) {
      const Clock::time_point now = Clock::now();
      for (UdpSocket& s : sockets) {
        answers += Drain(s, now);
        Fill(s, next);
      }
    } else {
      const int n = ::epoll_wait(epoll, ready.data(), static_cast<int>(ready.size()), 10);
      const Clock::time_point now = Clock::now();
      for (int k = 0; k < n; ++k) {
        UdpSocket& s = sockets[ready[k].data.u32];
        answers += Drain(s, now);
        Fill(s, next);
      }
    }
    const Clock::time_point now = Clock::now();
    // A window whose answers were dropped is opened again.
    for (UdpSocket& s : sockets) {
      if (s.outstanding > 0 && now - s.lastAnswer > kLost) {
        s.outstanding = 0;
        s.lastAnswer = now;
        Fill(s, next);
      }
    }
  }
  return answers;
}

struct TcpConnection {
  int fd = -1;
  unsigned outstanding = 0;
  std::vector<std::uint8_t> input;
};

void FillTcp(TcpConnection& c, std::size_t& next) {
  std::vector<std::uint8_t> out;
  while (c.outstanding < kTcpWindow) {
    const auto& q = Mix()[next++ % Mix().size()];
    out.push_back(static_cast<std::uint8_t>(q.size() >> 8));
    out.push_back(static_cast<std::uint8_t>(q.size()));
    out.insert(out.end(), q.begin(), q.end());
    ++c.outstanding;
  }
  std::size_t done = 0;
  while (done < out.size()) {
    const ssize_t sent = ::send(c.fd, out.data() + done, out.size() - done, MSG_NOSIGNAL);
    if (sent <= 0) return;
    done += static_cast<std::size_t>(sent);
  }
}

std::uint64_t BlastTcp(unsigned thread) {
  const int epoll = ::epoll_create1(0);
  std::vector<TcpConnection> connections(kTcpConnections);
  const sockaddr_in server = Server();
  for (unsigned i = 0; i < kTcpConnections; ++i) {
    TcpConnection& c = connections[i];
    c.fd = ::socket(AF_INET, SOCK_STREAM, 0);
    const int on = 1;
    ::setsockopt(c.fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    ::connect(c.fd, reinterpret_cast<const sockaddr*>(&server), sizeof server);
    WatchInput(epoll, c.fd, i);
  }
  std::uint64_t answers = 0;
  std::size_t next = thread;
  for (TcpConnection& c : connections) FillTcp(c, next);
  std::array<epoll_event, kTcpConnections> ready{};
  std::array<std::uint8_t, 64 * 1024> chunk{};
  while (!gStop.load(std::memory_order_relaxed)) {
    const int n = ::epoll_wait(epoll, ready.data(), static_cast<int>(ready.size()), 10);
    for (int k = 0; k < n; ++k) {
      TcpConnection& c = connections[ready[k].data.u32];
      const ssize_t got = ::recv(c.fd, chunk.data(), chunk.size(), MSG_DONTWAIT);
      if (got <= 0) continue;
      c.input.insert(c.input.end(), chunk.begin(), chunk.begin() + got);
      std::size_t at = 0;
      while (c.input.size() - at >= 2) {
        const std::size_t length = (static_cast<std::size_t>(c.input[at]) << 8) | c.input[at + 1];
        if (c.input.size() - at < 2 + length) break;
        at += 2 + length;
        ++answers;
        --c.outstanding;
      }
      c.input.erase(c.input.begin(), c.input.begin() + static_cast<std::ptrdiff_t>(at));
      FillTcp(c, next);
    }
  }
  return answers;
}

std::vector<int> AffinityCpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  std::vector<int> cpus;
  if (::sched_getaffinity(0, sizeof set, &set) != 0) return {0};
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &set)) cpus.push_back(cpu);
  }
  return cpus;
}

double CpuSeconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: dns_blast PORT SECONDS [udp|tcp] [SOURCES [SOCKETS [wait|spin]]]\n");
    return 2;
  }
  gPort = static_cast<std::uint16_t>(std::atoi(argv[1]));
  const double seconds = std::atof(argv[2]);
  const bool tcp = argc > 3 && std::string(argv[3]) == "tcp";
  if (argc > 4) gSources = std::max(1, std::atoi(argv[4]));
  if (argc > 5) gUdpSockets = static_cast<unsigned>(std::max(1, std::atoi(argv[5])));
  gSpin = argc > 6 && std::string(argv[6]) == "spin";
  const std::vector<int> cpus = AffinityCpus();
  std::vector<std::uint64_t> answers(cpus.size(), 0);
  std::vector<std::thread> threads;
  const double cpuBefore = CpuSeconds();
  const auto start = Clock::now();
  for (unsigned t = 0; t < cpus.size(); ++t) {
    threads.emplace_back([&, t] {
      cpu_set_t one;
      CPU_ZERO(&one);
      CPU_SET(cpus[t], &one);
      ::pthread_setaffinity_np(::pthread_self(), sizeof one, &one);
      answers[t] = tcp ? BlastTcp(t) : BlastUdp(t);
    });
  }
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  gStop = true;
  for (std::thread& thread : threads) thread.join();
  const double wall = std::chrono::duration<double>(Clock::now() - start).count();
  std::uint64_t total = 0;
  for (const std::uint64_t a : answers) total += a;
  std::printf("answers_per_s %.0f client_cpu_percent %.0f client_threads %zu\n",
              static_cast<double>(total) / wall, 100 * (CpuSeconds() - cpuBefore) / wall,
              cpus.size());
  return 0;
}
