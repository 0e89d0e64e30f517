// An open-loop flood on loopback from many source addresses, with a polite
// UDP source and a polite TCP client beside it: what a server's fair
// shares leave to those who ask seldom.
//
// The flood goes out at RATE datagrams a second whatever comes back (no
// waiting for answers, unlike dnsperf's queries outstanding), from
// SOURCES addresses 127.1.0.1 onwards, all through one socket: IP_PKTINFO
// picks each datagram's source. The polite UDP source (127.0.0.2) asks
// once a second; the polite TCP client (127.0.0.5) asks once a second on
// one connection. Prints one line:
//   udp ANSWERED_IN_2S ASKED MAX_MS tcp ANSWERED_IN_2S ASKED MAX_MS sent SENT
// (MAX_MS: the slowest answer within 2 s).
//   flood PORT SOURCES RATE SECONDS
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// example.com, type A, class IN, id 0.
constexpr std::uint8_t kQuery[] = {0, 0, 0x00, 0x00, 0x00, 0x01, 0, 0, 0, 0, 0, 0,
                                   7, 'e', 'x', 'a', 'm', 'p', 'l', 'e', 3, 'c', 'o', 'm', 0,
                                   0x00, 0x01, 0x00, 0x01};
constexpr unsigned kPerCall = 64;

sockaddr_in Loopback(std::uint32_t hostOrder, std::uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(hostOrder);
  return a;
}

int BoundSocket(int type, std::uint32_t hostOrder) {
  const int fd = ::socket(AF_INET, type, 0);
  const sockaddr_in local = Loopback(hostOrder, 0);
  if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
    std::perror("bind");
    std::exit(1);
  }
  return fd;
}

// The flood: batches of kPerCall datagrams with sendmmsg, each from the
// next source in turn, paced to `rate` a second by an absolute schedule.
class Flood {
 public:
  Flood(std::uint16_t port, unsigned sources, unsigned rate)
      : fd_(BoundSocket(SOCK_DGRAM, INADDR_ANY)), sources_(sources), rate_(rate),
        to_(Loopback(INADDR_LOOPBACK, port)) {
    const int small = 4096;  // its answers are not read: let them drop
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    for (unsigned i = 0; i < kPerCall; ++i) {
      vectors_[i] = iovec{const_cast<std::uint8_t*>(kQuery), sizeof kQuery};
      msghdr& m = messages_[i].msg_hdr;
      m = msghdr{};
      m.msg_name = &to_;
      m.msg_namelen = sizeof to_;
      m.msg_iov = &vectors_[i];
      m.msg_iovlen = 1;
      m.msg_control = control_[i].data();
      m.msg_controllen = control_[i].size();
      cmsghdr* header = CMSG_FIRSTHDR(&m);
      header->cmsg_level = IPPROTO_IP;
      header->cmsg_type = IP_PKTINFO;
      header->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
    }
  }
  // Sends until `end`; returns how many datagrams went out.
  std::uint64_t Run(Clock::time_point start, Clock::time_point end) {
    std::uint64_t due = 0, sent = 0;
    for (auto tick = start; tick < end; tick += 1ms) {
      std::this_thread::sleep_until(tick);
      const auto elapsed = std::chrono::duration<double>(Clock::now() - start).count();
      due = static_cast<std::uint64_t>(elapsed * rate_);
      while (sent < due) {
        const unsigned batch = static_cast<unsigned>(std::min<std::uint64_t>(kPerCall, due - sent));
        for (unsigned i = 0; i < batch; ++i) SetSource(i, next_++ % sources_);
        const int n = ::sendmmsg(fd_, messages_.data(), batch, 0);
        if (n <= 0) break;
        sent += static_cast<unsigned>(n);
      }
    }
    return sent;
  }

 private:
  void SetSource(unsigned i, unsigned source) {
    in_pktinfo info{};
    info.ipi_spec_dst.s_addr = htonl(0x7F010001U + source);
    // Where CMSG_DATA of the one header points: just past the header.
    std::memcpy(control_[i].data() + CMSG_LEN(0), &info, sizeof info);
  }

  int fd_;
  unsigned sources_, rate_;
  sockaddr_in to_;
  std::uint64_t next_ = 0;
  std::array<iovec, kPerCall> vectors_{};
  std::array<std::array<std::uint8_t, CMSG_SPACE(sizeof(in_pktinfo))>, kPerCall> control_{};
  std::array<mmsghdr, kPerCall> messages_{};
};

struct Polite {
  int asked = 0, answeredInTime = 0;
  double maxMs = 0;
};

// Asks once a second, at half past, until `end`; each answer counts when
// it comes within 2 s.
Polite PoliteUdp(std::uint16_t port, Clock::time_point start, Clock::time_point end) {
  const int fd = BoundSocket(SOCK_DGRAM, 0x7F000002);
  const sockaddr_in to = Loopback(INADDR_LOOPBACK, port);
  Polite p;
  std::uint8_t query[sizeof kQuery];
  std::memcpy(query, kQuery, sizeof query);
  for (auto at = start + 500ms; at + 2s <= end; at += 1s) {
    std::this_thread::sleep_until(at);
    query[0] = static_cast<std::uint8_t>(p.asked);
    ++p.asked;
    ::sendto(fd, query, sizeof query, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    const auto asked = Clock::now();
    for (;;) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(asked + 2s - Clock::now());
      pollfd wait{fd, POLLIN, 0};
      if (left.count() <= 0 || ::poll(&wait, 1, static_cast<int>(left.count())) != 1) break;
      std::uint8_t answer[600];
      if (::recv(fd, answer, sizeof answer, 0) >= 12 && answer[0] == query[0]) {
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - asked).count();
        p.maxMs = std::max(p.maxMs, ms);
        ++p.answeredInTime;
        break;
      }
    }
  }
  ::close(fd);
  return p;
}

Polite PoliteTcp(std::uint16_t port, Clock::time_point start, Clock::time_point end) {
  const int fd = BoundSocket(SOCK_STREAM, 0x7F000005);
  const sockaddr_in to = Loopback(INADDR_LOOPBACK, port);
  Polite p;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) return p;
  std::uint8_t framed[2 + sizeof kQuery] = {0, sizeof kQuery};
  std::memcpy(framed + 2, kQuery, sizeof kQuery);
  for (auto at = start + 700ms; at + 2s <= end; at += 1s) {
    std::this_thread::sleep_until(at);
    framed[2] = static_cast<std::uint8_t>(p.asked);
    ++p.asked;
    const auto asked = Clock::now();
    if (::send(fd, framed, sizeof framed, MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof framed)) break;
    std::vector<std::uint8_t> got;
    for (;;) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(asked + 2s - Clock::now());
      pollfd wait{fd, POLLIN, 0};
      if (left.count() <= 0 || ::poll(&wait, 1, static_cast<int>(left.count())) != 1) break;
      std::uint8_t bytes[600];
      const ssize_t n = ::recv(fd, bytes, sizeof bytes, 0);
      if (n <= 0) break;
      got.insert(got.end(), bytes, bytes + n);
      if (got.size() >= 2 && got.size() >= 2u + ((got[0] << 8) | got[1])) {
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - asked).count();
        p.maxMs = std::max(p.maxMs, ms);
        if (got.size() > 2 && got[2] == framed[2]) ++p.answeredInTime;
        break;
      }
    }
    // An answer late past 2 s still arrives: it is not counted.
    if (got.empty() || got.size() < 2u + ((got[0] << 8) | got[1])) break;
  }
  ::close(fd);
  return p;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: flood PORT SOURCES RATE SECONDS\n");
    return 2;
  }
  const auto port = static_cast<std::uint16_t>(std::atoi(argv[1]));
  const unsigned sources = static_cast<unsigned>(std::max(1, std::atoi(argv[2])));
  const unsigned rate = static_cast<unsigned>(std::max(1, std::atoi(argv[3])));
  const int seconds = std::max(3, std::atoi(argv[4]));
  Flood flood(port, sources, rate);
  const auto start = Clock::now() + 100ms;
  const auto end = start + std::chrono::seconds(seconds);
  Polite udp, tcp;
  std::thread udpThread([&] { udp = PoliteUdp(port, start, end); });
  std::thread tcpThread([&] { tcp = PoliteTcp(port, start, end); });
  const std::uint64_t sent = flood.Run(start, end);
  udpThread.join();
  tcpThread.join();
  std::printf("udp %d %d %.0f tcp %d %d %.0f sent %llu\n", udp.answeredInTime, udp.asked,
              udp.maxMs, tcp.answeredInTime, tcp.asked, tcp.maxMs,
              static_cast<unsigned long long>(sent));
  return 0;
}
