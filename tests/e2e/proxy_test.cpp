// The PROXY protocol v2 in front of the server, with the server built to
// take it from 127.0.0.2: from that source every datagram and every TCP
// connection must begin with a valid header, whose source then stands for
// the client, and the answer goes back without one; from any other source
// header bytes are just a malformed query. And dnsdist with
// useProxyProtocol=true in front of two instances: a polite client is
// answered while another floods through dnsdist, and only the flooder is
// held back. Each server has a private server directory.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "lumafendns_config.h"
#include "private_server_test.h"
#include "resolvers.h"
#include "server/request_path.h"
#include "server/settings.h"
#include "server_under_test.h"
#include "status_format/status_record.h"

namespace lumafendns::e2e {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test::Bytes;
using test::Hex;
using test::Query;
using test::ToHex;

const char* const kProxy = LUMAFENDNS_PROXY_FROM_TESTED;  // "127.0.0.2"

// A PROXY header for a client at 192.0.2.77 port 4660 (or at `client`),
// over `transport` (0x11 STREAM, 0x12 DGRAM).
Bytes ProxyHeader(std::uint8_t transport = 0x12, std::uint32_t client = 0xC000024D) {
  Bytes header = Hex("0d0a0d0a 000d0a51 5549540a 21 00 000c c000024d 7f000001 1234 0035");
  header[13] = transport;
  for (int i = 0; i < 4; ++i) header[16 + i] = static_cast<std::uint8_t>(client >> (24 - 8 * i));
  return header;
}
const Bytes kLocalHeader = Hex("0d0a0d0a 000d0a51 5549540a 20 00 0000");

Bytes Joined(Bytes first, const Bytes& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

// What the request path answers `message` with, for the settings the
// servers here run with.
Bytes ServerAnswer(const Bytes& message, std::uint16_t port) {
  const std::string path = ::testing::TempDir() + "/proxy-settings";
  std::ofstream(path) << Settings(port);
  ServerSettings settings;
  LoadSettingsFrom(path.c_str(), settings);
  return test::RequestPathAnswer(settings, message);
}

sockaddr_in Loopback(const char* address, std::uint16_t port) {
  sockaddr_in where{};
  where.sin_family = AF_INET;
  where.sin_port = htons(port);
  ::inet_pton(AF_INET, address, &where.sin_addr);
  return where;
}

// A UDP client on `address`, non-blocking.
class UdpFrom {
 public:
  explicit UdpFrom(const char* address) : fd_(BoundTo(SOCK_DGRAM | SOCK_NONBLOCK, address)) {}
  ~UdpFrom() { ::close(fd_); }
  UdpFrom(const UdpFrom&) = delete;
  UdpFrom& operator=(const UdpFrom&) = delete;

  int fd() const { return fd_; }
  void Send(std::uint16_t port, const Bytes& bytes) const { SendTo(fd_, port, bytes); }
  // The next datagram within `timeout`, or nothing.
  std::optional<Bytes> Receive(std::chrono::milliseconds timeout) const {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(timeout.count())) != 1) return std::nullopt;
    return ReceiveNow();
  }
  std::optional<Bytes> ReceiveNow() const {
    Bytes bytes(4096);
    const ssize_t n = ::recv(fd_, bytes.data(), bytes.size(), 0);
    if (n < 0) return std::nullopt;
    bytes.resize(static_cast<std::size_t>(n));
    return bytes;
  }

 private:
  int fd_;
};

// A TCP connection from `address` to the server's port.
class TcpFrom {
 public:
  TcpFrom(const char* address, std::uint16_t port) : fd_(BoundTo(SOCK_STREAM, address)) {
    const sockaddr_in to = Loopback("127.0.0.1", port);
    connected_ = ::connect(fd_, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0;
  }
  ~TcpFrom() { ::close(fd_); }
  TcpFrom(const TcpFrom&) = delete;
  TcpFrom& operator=(const TcpFrom&) = delete;

  bool connected() const { return connected_; }
  void Send(const Bytes& bytes) const { ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL); }
  // All the bytes the server sends within `timeout`, and whether it
  // closed the connection meanwhile.
  struct Got {
    Bytes bytes;
    bool closed = false;
  };
  Got ReceiveFor(std::chrono::milliseconds timeout) const {
    Got got;
    const auto deadline = Clock::now() + timeout;
    for (;;) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) return got;
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) != 1) return got;
      std::uint8_t chunk[4096];
      const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
      if (n <= 0) {
        got.closed = true;
        return got;
      }
      got.bytes.insert(got.bytes.end(), chunk, chunk + n);
    }
  }

 private:
  int fd_;
  bool connected_ = false;
};

Bytes Framed(const Bytes& message) {
  Bytes framed{static_cast<std::uint8_t>(message.size() >> 8),
               static_cast<std::uint8_t>(message.size() & 0xFF)};
  return Joined(framed, message);
}

class ProxiedServerTest : public PrivateServerTest {
 protected:
  ProxiedServerTest() : PrivateServerTest(LUMAFENDNS_PROXIED_PROGRAM) {}
};

TEST_F(ProxiedServerTest, DatagramsFromTheProxyNeedAHeaderAndAreAnsweredWithout) {
  StartServing();
  const Bytes query = Query("example.com", 1);
  const Bytes answer = ServerAnswer(query, port_);
  ASSERT_FALSE(answer.empty());
  const UdpFrom proxy(kProxy);
  const Bytes header = ProxyHeader();
  const struct {
    const char* label;
    Bytes datagram;
    bool answered;
  } cases[] = {
      {"a PROXY header", Joined(ProxyHeader(), query), true},
      {"a PROXY header saying STREAM", Joined(ProxyHeader(0x11), query), true},
      {"a LOCAL header", Joined(kLocalHeader, query), true},
      {"no header", query, false},
      {"a header of version 1", Joined(Hex("0d0a0d0a 000d0a51 5549540a 11 12 0000"), query),
       false},
      {"half a header", Bytes(header.begin(), header.begin() + 20), false},
      {"a header with no message", ProxyHeader(), false},
      {"a header and 11 bytes", Joined(ProxyHeader(), Bytes(query.begin(), query.begin() + 11)),
       false},
  };
  std::uint32_t answeredCount = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    proxy.Send(port_, c.datagram);
    const std::optional<Bytes> got = proxy.Receive(c.answered ? 2000ms : 300ms);
    if (!c.answered) {
      EXPECT_FALSE(got.has_value()) << ToHex(*got);
      continue;
    }
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(ToHex(*got), ToHex(answer));
    ++answeredCount;
  }
  // The dropped ones are not counted; the start-up is.
  EXPECT_EQ(server_.PrivateStatus().totalCount, 1 + answeredCount);

  // From any other source the header is the start of the query itself.
  const UdpFrom other("127.0.0.1");
  const Bytes headed = Joined(ProxyHeader(), query);
  other.Send(port_, headed);
  const std::optional<Bytes> got = other.Receive(2000ms);
  const Bytes expected = ServerAnswer(headed, port_);
  if (expected.empty()) {
    EXPECT_FALSE(got.has_value());
  } else {
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(ToHex(*got), ToHex(expected));
  }
  other.Send(port_, query);
  const std::optional<Bytes> plain = other.Receive(2000ms);
  ASSERT_TRUE(plain.has_value());
  EXPECT_EQ(ToHex(*plain), ToHex(answer));
}

TEST_F(ProxiedServerTest, TcpConnectionsFromTheProxyBeginWithAHeader) {
  StartServing();
  const Bytes query = Query("example.com", 15);
  const Bytes framedAnswer = Framed(ServerAnswer(query, port_));
  {
    SCOPED_TRACE("a header, then two messages");
    const TcpFrom proxy(kProxy, port_);
    ASSERT_TRUE(proxy.connected());
    proxy.Send(Joined(Joined(ProxyHeader(0x11), Framed(query)), Framed(query)));
    const TcpFrom::Got got = proxy.ReceiveFor(500ms);
    EXPECT_EQ(ToHex(got.bytes), ToHex(Joined(framedAnswer, framedAnswer)));
    EXPECT_FALSE(got.closed);
  }
  {
    SCOPED_TRACE("a header sent in three pieces");
    const TcpFrom proxy(kProxy, port_);
    ASSERT_TRUE(proxy.connected());
    const Bytes whole = Joined(kLocalHeader, Framed(query));
    proxy.Send(Bytes(whole.begin(), whole.begin() + 5));
    std::this_thread::sleep_for(50ms);
    proxy.Send(Bytes(whole.begin() + 5, whole.begin() + 15));
    std::this_thread::sleep_for(50ms);
    proxy.Send(Bytes(whole.begin() + 15, whole.end()));
    const TcpFrom::Got got = proxy.ReceiveFor(500ms);
    EXPECT_EQ(ToHex(got.bytes), ToHex(framedAnswer));
    EXPECT_FALSE(got.closed);
  }
  const struct {
    const char* label;
    Bytes sent;
  } closedCases[] = {
      {"no header", Framed(query)},
      {"a header of version 1",
       Joined(Hex("0d0a0d0a 000d0a51 5549540a 11 11 0000"), Framed(query))},
      {"a header of the IPv6 family",
       Joined(Joined(Hex("0d0a0d0a 000d0a51 5549540a 21 21 0024"), Bytes(36, 0)), Framed(query))},
      {"a header longer than 256 bytes",
       Joined(Joined(Hex("0d0a0d0a 000d0a51 5549540a 21 11 00f1"), Bytes(241, 0)), Framed(query))},
  };
  for (const auto& c : closedCases) {
    SCOPED_TRACE(c.label);
    const TcpFrom proxy(kProxy, port_);
    ASSERT_TRUE(proxy.connected());
    proxy.Send(c.sent);
    const TcpFrom::Got got = proxy.ReceiveFor(2000ms);
    EXPECT_TRUE(got.bytes.empty()) << ToHex(got.bytes);
    EXPECT_TRUE(got.closed);
  }
}

// The server cookie is bound to the client the header names: presented
// through the proxy for that client it proves the client, and the unpaced
// build's rate limit lets all of it through; for another client behind the
// same proxy it proves nothing, and the limit holds.
TEST_F(ProxiedServerTest, TheServerCookieIsTheHeaderClients) {
  if (LUMAFENDNS_PACE_US != 0 || LUMAFENDNS_RRL == 0) {
    GTEST_SKIP() << "rate limiting is the unpaced build's";
  }
  StartServing();
  const UdpFrom proxy(kProxy);
  proxy.Send(port_, Joined(ProxyHeader(), WithClientCookie(Query("example.com", 1))));
  const std::optional<Bytes> learnt = proxy.Receive(2000ms);
  ASSERT_TRUE(learnt.has_value());
  ASSERT_GT(learnt->size(), 28u + 12u);
  const Bytes option(learnt->end() - 28, learnt->end());
  ASSERT_EQ(ToHex(Bytes(option.begin(), option.begin() + 12)),
            ToHex(Hex("00 0A 00 18 01 02 03 04 05 06 07 08")));
  const Bytes presented = WithCookieOption(Query("example.com", 1), option);
  const struct {
    const char* label;
    std::uint32_t client;
    bool proven;
  } cases[] = {
      {"for the client it was given to", 0xC000024D, true},
      {"for another client", 0xC6336409, false},  // 198.51.100.9
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const Bytes datagram = Joined(ProxyHeader(0x12, c.client), presented);
    int full = 0, truncated = 0, sent = 0;
    const auto start = Clock::now();
    for (int tick = 0; Clock::now() - start < 500ms; ++tick) {
      for (int i = 0; i < 3; ++i, ++sent) proxy.Send(port_, datagram);  // 3,000 a second
      Drain(proxy.fd(), full, truncated);
      std::this_thread::sleep_until(start + (tick + 1) * 1ms);
    }
    std::this_thread::sleep_for(300ms);
    Drain(proxy.fd(), full, truncated);
    if (c.proven) {
      EXPECT_EQ(full, sent);
      EXPECT_EQ(truncated, 0);
    } else {
      // The bucket of 198.51.100.0/24 starts full and refills at the limit.
      EXPECT_LE(full, static_cast<int>(LUMAFENDNS_RRL * 2)) << "of " << sent;
      EXPECT_GT(truncated, 0);
    }
  }
}

// dnsdist in the foreground on its own loopback port, sending from
// 127.0.0.2 with the PROXY protocol to every server in `zones.server`
// (comma-separated address:port), all in one pool, each checked every
// second for the domain's SOA.
std::string DnsdistConfig(const std::string&, std::uint16_t port, const ResolverZones& zones) {
  std::string config = "setLocal('127.0.0.1:" + std::to_string(port) + "')\n"
                       "setSecurityPollSuffix('')\n";
  std::string servers = zones.server + ",";
  for (std::size_t at = 0, comma; (comma = servers.find(',', at)) != std::string::npos;
       at = comma + 1) {
    config += "newServer({address='" + servers.substr(at, comma - at) + "', source='" +
              std::string(kProxy) +
              "', pool='lumafendns', useProxyProtocol=true, checkName='" + zones.domain +
              ".', checkType='SOA', mustResolve=true, checkInterval=1})\n";
  }
  config += "addAction(AllRule(), PoolAction('lumafendns'))\n";
  return config;
}

const Resolver kDnsdistWithProxy{
    "dnsdist", "/usr/bin/dnsdist", "dnsdist.conf", DnsdistConfig,
    [](const std::string&, const std::string& config) {
      return std::vector<std::string>{"--supervised", "--disable-syslog", "-C", config};
    }};

// Two instances of the build behind dnsdist. A client flooding at 2,000
// queries a second from 127.0.2.3 and a polite one asking once a second
// from 127.0.1.2 (another /24) share dnsdist's address, but not their
// shares: the polite one gets 19 of 20 answers within 2 s, the flooder
// what one client may have, of each instance.
TEST(BehindDnsdist, APoliteClientIsAnsweredWhileAnotherFloodsAndOnlyTheFlooderIsHeld) {
  std::uint16_t ports[2] = {FreeUdpPort(), 0};
  ServerUnderTest first(LUMAFENDNS_PROXIED_PROGRAM);
  first.UsePrivateDirectory(Settings(ports[0]));
  ASSERT_TRUE(first.Start());
  ASSERT_TRUE(first.WaitUntilServing(ports[0]));
  ports[1] = FreeUdpPort();
  ServerUnderTest second(LUMAFENDNS_PROXIED_PROGRAM);
  second.UsePrivateDirectory(Settings(ports[1]));
  ASSERT_TRUE(second.Start());
  ASSERT_TRUE(second.WaitUntilServing(ports[1]));

  ResolverProcess dnsdist(kDnsdistWithProxy,
                          std::string(LUMAFENDNS_BUILD_DIR) + "/tests/dnsdist-proxy");
  const std::string servers =
      "127.0.0.1:" + std::to_string(ports[0]) + ",127.0.0.1:" + std::to_string(ports[1]);
  ASSERT_EQ(dnsdist.Start(FreeUdpPort(), {"example.com", "", servers}), "");
  const Bytes query = Query("example.com", 1);
  const UdpFrom polite("127.0.1.2");
  const UdpFrom flooder("127.0.2.3");
  // Up once the health checks have passed.
  bool up = false;
  for (const auto deadline = Clock::now() + 10s; !up && Clock::now() < deadline;) {
    polite.Send(dnsdist.port(), query);
    up = polite.Receive(500ms).has_value();
  }
  ASSERT_TRUE(up) << dnsdist.Log();
  while (polite.ReceiveNow()) {
  }
  const StatusRecord before[2] = {first.PrivateStatus(), second.PrivateStatus()};

  PoliteClient asker(polite.fd());
  int floodSent = 0, floodFull = 0, floodTruncated = 0;
  const auto start = Clock::now();
  for (int tick = 0; Clock::now() - start < 20s; ++tick) {
    flooder.Send(dnsdist.port(), query);  // 2,000 a second
    flooder.Send(dnsdist.port(), query);
    floodSent += 2;
    asker.Tick(tick, dnsdist.port(), query);
    Drain(flooder.fd(), floodFull, floodTruncated);
    std::this_thread::sleep_until(start + (tick + 1) * 1ms);
  }
  const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  std::printf("polite: %d of %d answered within 2 s; flooder: %d sent, %d answered, %d "
              "truncated, in %.1f s\n",
              asker.answeredInTime(), asker.asked(), floodSent, floodFull, floodTruncated,
              elapsed);
  EXPECT_EQ(asker.asked(), 20);
  EXPECT_GE(asker.answeredInTime(), 19) << "of " << asker.asked() << "\n" << dnsdist.Log();

  // The flooder is held to what one client gets of each instance.
  if (LUMAFENDNS_PACE_US != 0) {
    // About a hundred answers a second from each, for every source in turn.
    EXPECT_LE(floodFull, static_cast<int>(2 * 110 * elapsed)) << "of " << floodSent;
  } else if (LUMAFENDNS_RRL != 0) {
    // Each instance's bucket for the flooder's /24 starts full and refills
    // at the limit; every second query over it is slipped a truncated answer.
    EXPECT_LE(floodFull, static_cast<int>(2 * LUMAFENDNS_RRL * (1 + elapsed)))
        << "of " << floodSent;
    EXPECT_GT(floodTruncated, 0);
  }
  EXPECT_LT(floodFull, floodSent / 4);
  // Both instances served, and each counted what it answered.
  const StatusRecord after[2] = {first.PrivateStatus(), second.PrivateStatus()};
  for (int i = 0; i < 2; ++i) {
    EXPECT_GT(after[i].totalCount - before[i].totalCount, 20u) << "instance " << i;
    // Only the health checks ask for the SOA: one a second each.
    const std::uint32_t checks = after[i].soaCount - before[i].soaCount;
    EXPECT_GE(checks, static_cast<std::uint32_t>(elapsed) - 2) << "instance " << i;
    EXPECT_LE(checks, static_cast<std::uint32_t>(elapsed) + 2) << "instance " << i;
  }
  dnsdist.Stop();
  const std::string log = dnsdist.Log();
  EXPECT_EQ(log.find("'down'"), std::string::npos) << log;
}

}  // namespace
}  // namespace lumafendns::e2e
