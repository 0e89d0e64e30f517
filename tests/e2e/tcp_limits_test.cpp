// The limits that take seconds to show: the TCP idle timeout, the cap on
// answers waiting for a client that does not read, a port whose TCP side
// another program holds, accept failing for want of descriptors, a status
// write that fails, and floods from one address. Each test runs its server
// with a private server directory (in a mount namespace of its own), so it
// runs beside the other tests rather than after them.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "lumafendns_config.h"
#include "private_server_test.h"
#include "server/udp_socket.h"
#include "server_under_test.h"

namespace lumafendns::e2e {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test::Bytes;
using test::Query;

using TcpLimitsTest = PrivateServerTest;

TEST_F(TcpLimitsTest, ConnectionWithoutAWholeMessageIsClosedAfterTenSeconds) {
  StartServing();
  const auto opened = Clock::now();
  TcpClient halfSent(port_);
  TcpClient busy(port_);
  ASSERT_TRUE(halfSent.connected() && busy.connected());
  std::this_thread::sleep_for(5s);
  // Half a message does not reset the clock; a whole one does.
  ASSERT_TRUE(halfSent.SendRaw(Bytes{0x00, 0x1d, 0x12}));
  ASSERT_TRUE(busy.Ask(Query("example.com", 1)).has_value());
  ASSERT_TRUE(halfSent.ClosedWithoutAnswer(8s));
  const auto closedAfter = Clock::now() - opened;
  EXPECT_GE(closedAfter, 10s);
  EXPECT_LE(closedAfter, 12s);
  EXPECT_TRUE(busy.Ask(Query("example.com", 1)).has_value());
}

// A name of four 60-letter labels outside the zone: its refusal
// echoes all of it, 261 bytes.
Bytes LongQuery() {
  const std::string label(60, 'a');
  return Query(label + "." + label + "." + label + "." + label, 1);
}

TEST_F(TcpLimitsTest, ClientThatNeverReadsIsCutOffAndTheServerGoesOn) {
  StartServing();
  TcpClient stuck(port_, "127.0.0.1", 4096);
  ASSERT_TRUE(stuck.connected());
  const Bytes framed = TcpClient::Framed(LongQuery());
  const auto deadline = Clock::now() + 30s;
  bool cutOff = false;
  std::size_t sentBytes = 0;
  while (!cutOff && Clock::now() < deadline) {
    const std::size_t at = sentBytes % framed.size();
    const ssize_t n = ::send(stuck.fd(), framed.data() + at, framed.size() - at,
                             MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      sentBytes += static_cast<std::size_t>(n);
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      std::this_thread::sleep_for(5ms);
    } else {
      cutOff = true;  // the server has closed: the connection is reset
    }
  }
  const std::size_t sentQueries = sentBytes / framed.size();
  ASSERT_TRUE(cutOff) << "still open after " << sentQueries << " queries";
  // More than 64 KiB of answers were waiting when it was cut off.
  EXPECT_GT(sentQueries * 263, 64u * 1024u);
  Client udp;
  EXPECT_TRUE(udp.Ask(port_, Query("example.com", 1)).has_value());
  TcpClient next(port_);
  EXPECT_TRUE(next.Ask(Query("example.com", 1)).has_value());
}

// A TCP listener of the test's own on every local IPv4 address of `port`.
int ListenOnTcp(std::uint16_t port) {
  const int fd = BoundSocket(SOCK_STREAM, port);
  if (fd >= 0 && ::listen(fd, 8) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// The processor time `pid` has used, user and system, in seconds.
double CpuSeconds(pid_t pid) {
  const std::string stat = FileText("/proc/" + std::to_string(pid) + "/stat");
  const std::size_t end = stat.rfind(')');
  if (end == std::string::npos) return -1;
  // After the name: state (field 3) ... utime (14), stime (15).
  std::istringstream fields(stat.substr(end + 2));
  std::string field;
  for (int i = 3; i < 14; ++i) fields >> field;
  unsigned long long user = 0, system = 0;
  fields >> user >> system;
  return static_cast<double>(user + system) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

std::size_t OpenDescriptors(pid_t pid) {
  const auto fds = std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd");
  return static_cast<std::size_t>(std::distance(begin(fds), end(fds)));
}

TEST_F(TcpLimitsTest, TcpPortHeldElsewhereLeavesUdpServedAndIsLoggedOnce) {
  port_ = FreeUdpPort();
  ASSERT_NE(port_, 0);
  const int holder = ListenOnTcp(port_);
  ASSERT_GE(holder, 0);
  TempFile log;  // what the system-log stand-in writes
  server_.UsePrivateDirectory(Settings(port_));
  ASSERT_TRUE(server_.Start({"-silent"}, SyslogStandIn(log.path())));
  const std::string line = "3 3 lumafendns: cannot listen on TCP port " +
                           std::to_string(port_) +
                           ": Address already in use; serving UDP alone\n";
  EXPECT_EQ(log.FirstText(5s), line);
  Client udp;
  const auto answer = udp.Ask(port_, Query("example.com", 1));
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->size(), 81u);
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(udp.Ask(port_, Query("example.com", 1)).has_value());
  EXPECT_FALSE(server_.WaitForExit(0ms).has_value());
  EXPECT_EQ(log.text(), line);
  ::close(holder);
}

TEST_F(TcpLimitsTest, AcceptOutOfDescriptorsIsLoggedOnceRestsAndRecovers) {
  port_ = FreeUdpPort();
  ASSERT_NE(port_, 0);
  TempFile log;  // what the system-log stand-in writes
  constexpr unsigned kOpenFiles = 16;
  server_.LimitOpenFiles(kOpenFiles);
  server_.UsePrivateDirectory(Settings(port_));
  ASSERT_TRUE(server_.Start({"-silent"}, SyslogStandIn(log.path())));
  ASSERT_TRUE(server_.WaitUntilServing(port_));
  const std::size_t held = OpenDescriptors(server_.pid());
  ASSERT_LT(held, kOpenFiles);
  const std::size_t room = kOpenFiles - held;
  // As many connections as descriptors are left, each answered; then two
  // more that wait in the listener's queue.
  std::vector<std::unique_ptr<TcpClient>> clients;
  for (std::size_t i = 0; i < room; ++i) {
    clients.push_back(std::make_unique<TcpClient>(port_));
    ASSERT_TRUE(clients.back()->connected());
    ASSERT_TRUE(clients.back()->Ask(Query("example.com", 1)).has_value()) << "connection " << i;
  }
  for (int i = 0; i < 2; ++i) {
    clients.push_back(std::make_unique<TcpClient>(port_));
    ASSERT_TRUE(clients.back()->connected());
  }
  const std::string line =
      "3 3 lumafendns: cannot accept a TCP connection: Too many open files; trying again\n";
  EXPECT_EQ(log.FirstText(5s), line);
  // The waiting connections keep the listener ready: the server rests
  // rather than trying again and again.
  const double before = CpuSeconds(server_.pid());
  std::this_thread::sleep_for(2s);
  const double used = CpuSeconds(server_.pid()) - before;
  EXPECT_GE(used, 0.0);
  EXPECT_LT(used, 0.2) << "seconds of processor time in 2 s";
  Client udp;
  const auto answer = udp.Ask(port_, Query("example.com", 1), 1000ms);
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->size(), 81u);
  EXPECT_TRUE(clients.front()->Ask(Query("example.com", 1)).has_value());
  // Once the connections close, descriptors are free again.
  clients.clear();
  const auto deadline = Clock::now() + 3s;
  while (OpenDescriptors(server_.pid()) > held && Clock::now() < deadline) {
    std::this_thread::sleep_for(5ms);
  }
  TcpClient next(port_);
  ASSERT_TRUE(next.connected());
  const auto tcpAnswer = next.Ask(Query("example.com", 1));
  ASSERT_TRUE(tcpAnswer.has_value());
  EXPECT_EQ(tcpAnswer->size(), 81u);
  EXPECT_EQ(log.text(), line);
  EXPECT_FALSE(server_.WaitForExit(0ms).has_value());
}

// A status file that cannot be written (its file system full) is logged
// once, with the reason, while the server answers on; once there is room
// again the record is written whole.
TEST_F(TcpLimitsTest, StatusWriteThatFailsIsLoggedOnceAndTheServerAnswersOn) {
  port_ = FreeUdpPort();
  const std::string log = ServerDir() + "/../syslog-full-" + std::to_string(port_) + ".txt";
  std::filesystem::remove(log);
  // Two pages: one for the settings, one for the filler; none left.
  server_.UsePrivateDirectory(Settings(port_), 2, 4096);
  ASSERT_TRUE(server_.Start({"-silent"}, SyslogStandIn(log)));
  ASSERT_TRUE(server_.WaitUntilServing(port_));
  Client udp;
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(udp.Ask(port_, Query("example.com", 1)).has_value());
  const std::string seen = server_.SeenServerDir();
  EXPECT_EQ(FileText(log), "3 4 lumafendns: cannot write the status file " + ServerDir() +
                               "/lumafenDNSStatus: No space left on device; trying again with"
                               " the next query\n");
  EXPECT_EQ(std::filesystem::file_size(seen + "/lumafenDNSStatus"), 0u);
  std::filesystem::remove(seen + "/filler");
  ASSERT_TRUE(udp.Ask(port_, Query("example.com", 1)).has_value());
  // The answer leaves before the record is written: wait for its count,
  // the start-up record and four queries, not merely for 120 bytes.
  EXPECT_EQ(StatusOnceCounted(5u, seen).totalCount, 5u);
  EXPECT_EQ(std::filesystem::file_size(seen + "/lumafenDNSStatus"), 120u);
  EXPECT_EQ(FileText(log).size(), FileText(log).find('\n') + 1);  // still one line
  std::filesystem::remove(log);
}

// A non-blocking UDP socket bound to `address`, port chosen by the system.
int BoundUdp(const char* address) { return BoundTo(SOCK_DGRAM | SOCK_NONBLOCK, address); }

// The unpaced build limits each source /24 to 200 answers a second (slip
// 2); another /24 and TCP are not held up.
TEST_F(TcpLimitsTest, FloodFromOneAddressIsHeldToItsRateWhileOthersAreAnswered) {
  if (LUMAFENDNS_PACE_US != 0 || LUMAFENDNS_RRL == 0) {
    GTEST_SKIP() << "rate limiting is the unpaced build's";
  }
  StartServing();
  const int flood = BoundUdp("127.0.0.3");
  const int other = BoundUdp("127.0.1.2");
  const Bytes query = Query("example.com", 1);
  int floodFull = 0, floodTruncated = 0, otherFull = 0, otherTruncated = 0, otherSent = 0;
  const auto start = Clock::now();
  const auto seconds = 3s;
  for (int tick = 0; Clock::now() - start < seconds; ++tick) {
    for (int i = 0; i < 3; ++i) SendTo(flood, port_, query);  // 3,000 a second
    if (tick % 100 == 0) {
      SendTo(other, port_, query);  // 10 a second
      ++otherSent;
    }
    Drain(flood, floodFull, floodTruncated);
    Drain(other, otherFull, otherTruncated);
    std::this_thread::sleep_until(start + (tick + 1) * 1ms);
  }
  std::this_thread::sleep_for(300ms);
  Drain(flood, floodFull, floodTruncated);
  Drain(other, otherFull, otherTruncated);
  const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  // The bucket starts full (200) and refills at 200 a second.
  EXPECT_LE(floodFull, static_cast<int>(200 + 200 * elapsed)) << floodTruncated << " slipped";
  EXPECT_GT(floodFull, 200);
  EXPECT_GT(floodTruncated, 100);
  EXPECT_EQ(otherFull, otherSent);
  EXPECT_EQ(otherTruncated, 0);
  TcpClient tcp(port_, "127.0.0.1");
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(tcp.Ask(query).has_value()) << i;
  ::close(flood);
  ::close(other);
}

// A query whose server cookie is valid is never limited: a flood carrying
// one gets every answer in full, while a flood without one from the same
// /24 at the same time is held to the rate.
TEST_F(TcpLimitsTest, FloodCarryingAValidServerCookieIsAnsweredInFull) {
  if (LUMAFENDNS_PACE_US != 0 || LUMAFENDNS_RRL == 0) {
    GTEST_SKIP() << "rate limiting is the unpaced build's";
  }
  StartServing();
  const int proven = BoundUdp("127.0.0.4");
  const int plain = BoundUdp("127.0.0.5");
  // The server cookie, from the COOKIE option that ends the answer.
  SendTo(proven, port_, WithClientCookie(Query("example.com", 1)));
  pollfd ready{proven, POLLIN, 0};
  ASSERT_EQ(::poll(&ready, 1, 2000), 1);
  std::uint8_t answer[600];
  const ssize_t got = ::recv(proven, answer, sizeof answer, 0);
  ASSERT_GT(got, 28 + 12);
  const Bytes option(answer + got - 28, answer + got);
  ASSERT_EQ(test::ToHex(option.data(), 12),
            test::ToHex(test::Hex("00 0A 00 18 01 02 03 04 05 06 07 08")));
  const Bytes presented = WithCookieOption(Query("example.com", 1), option);
  const Bytes query = Query("example.com", 1);
  int provenFull = 0, provenTruncated = 0, provenSent = 0, plainFull = 0, plainTruncated = 0;
  const auto start = Clock::now();
  for (int tick = 0; Clock::now() - start < 2s; ++tick) {
    for (int i = 0; i < 3; ++i) {  // 3,000 a second each
      SendTo(proven, port_, presented);
      ++provenSent;
      SendTo(plain, port_, query);
    }
    Drain(proven, provenFull, provenTruncated);
    Drain(plain, plainFull, plainTruncated);
    std::this_thread::sleep_until(start + (tick + 1) * 1ms);
  }
  std::this_thread::sleep_for(300ms);
  Drain(proven, provenFull, provenTruncated);
  Drain(plain, plainFull, plainTruncated);
  const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  EXPECT_EQ(provenFull, provenSent);
  EXPECT_EQ(provenTruncated, 0);
  EXPECT_LE(plainFull, static_cast<int>(200 + 200 * elapsed)) << plainTruncated << " slipped";
  EXPECT_GT(plainTruncated, 100);
  ::close(proven);
  ::close(plain);
}

// The paced build shares its hundred answers a second among the sources:
// one address flooding at 2,000 a second leaves a second one answered.
TEST_F(TcpLimitsTest, FloodFromOneAddressLeavesAnotherAnsweredInThePacedBuild) {
  if (LUMAFENDNS_PACE_US == 0) GTEST_SKIP() << "fair shares are the paced build's";
  StartServing();
  const int flood = BoundUdp("127.0.0.3");
  const int other = BoundUdp("127.0.0.2");
  const Bytes query = Query("example.com", 1);
  const std::uint32_t before = server_.PrivateStatus().totalCount;
  PoliteClient polite(other);
  int floodFull = 0, floodTruncated = 0;
  const auto start = Clock::now();
  for (int tick = 0; Clock::now() - start < 20s; ++tick) {
    SendTo(flood, port_, query);  // 2,000 a second
    SendTo(flood, port_, query);
    polite.Tick(tick, port_, query);
    Drain(flood, floodFull, floodTruncated);
    std::this_thread::sleep_until(start + (tick + 1) * 1ms);
  }
  const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  const std::uint32_t count = server_.PrivateStatus().totalCount - before;
  EXPECT_EQ(polite.asked(), 20);
  EXPECT_GE(polite.answeredInTime(), 19) << "of " << polite.asked();
  // Still about a hundred a second in all.
  EXPECT_GE(count / elapsed, 90.0) << count << " in " << elapsed << " s";
  ::close(flood);
  ::close(other);
}

// Sends `query` from `source`, one of the loopback addresses, through one
// socket bound to them all: IP_PKTINFO picks each datagram's source.
void SendFrom(int fd, std::uint16_t port, const Bytes& query, in_addr source) {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  iovec vector{const_cast<std::uint8_t*>(query.data()), query.size()};
  msghdr message = MessageFor(to, vector);
  PacketInfoSpace space;
  lumafendns::SendFrom(message, space, source);
  ::sendmsg(fd, &message, 0);
}

// The paced build's shares hold against a flood spread over a thousand
// sources, more than its queue holds messages: a source that asks once a
// second is answered within 2 s, and so is a TCP client, while the server
// keeps its hundred answers a second.
TEST_F(TcpLimitsTest, FloodFromManyAddressesLeavesAPoliteSourceAndTcpAnsweredInThePacedBuild) {
  if (LUMAFENDNS_PACE_US == 0) GTEST_SKIP() << "fair shares are the paced build's";
  StartServing();
  const int flood = BoundUdp("0.0.0.0");
  const int politeFd = BoundUdp("127.0.0.2");
  const Bytes query = Query("example.com", 1);
  constexpr int kSources = 1000;  // 127.1.0.1 to 127.1.3.232
  const auto source = [](int i) { return in_addr{htonl(0x7F010000U + 1 + i)}; };
  const auto seconds = 20s;
  // The TCP client asks once a second on one connection, from its own
  // thread: each answer within 2 s.
  int tcpAsked = 0, tcpAnswered = 0;
  std::thread tcpClient([&] {
    TcpClient tcp(port_, "127.0.0.5");
    const auto begin = Clock::now();
    for (int i = 0; tcp.connected() && Clock::now() - begin < seconds - 2s; ++i) {
      std::this_thread::sleep_until(begin + i * 1s + 500ms);
      ++tcpAsked;
      const auto asked = Clock::now();
      if (tcp.Ask(query).has_value() && Clock::now() - asked <= 2s) ++tcpAnswered;
    }
  });
  const std::uint32_t before = server_.PrivateStatus().totalCount;
  PoliteClient polite(politeFd);
  int floodFull = 0, floodTruncated = 0;
  const auto start = Clock::now();
  int next = 0;
  for (int tick = 0; Clock::now() - start < seconds; ++tick) {
    // 5,000 a second in all, 5 from each source
    for (int i = 0; i < 5; ++i) SendFrom(flood, port_, query, source(next++ % kSources));
    polite.Tick(tick, port_, query);
    Drain(flood, floodFull, floodTruncated);
    std::this_thread::sleep_until(start + (tick + 1) * 1ms);
  }
  const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  const std::uint32_t count = server_.PrivateStatus().totalCount - before;
  tcpClient.join();
  EXPECT_EQ(polite.asked(), 20);
  EXPECT_GE(polite.answeredInTime(), 19) << "of " << polite.asked();
  EXPECT_GE(tcpAsked, 17);
  EXPECT_EQ(tcpAnswered, tcpAsked);
  EXPECT_GE(count / elapsed, 90.0) << count << " in " << elapsed << " s";
  ::close(flood);
  ::close(politeFd);
}

}  // namespace
}  // namespace lumafendns::e2e
