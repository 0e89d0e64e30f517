// The TCP limits that take seconds to show: the idle timeout, and the cap
// on answers waiting for a client that does not read. Each test runs its
// server with a private server directory (in a mount namespace of its
// own), so it runs beside the other tests rather than after them.
#include <gtest/gtest.h>

#include <sys/socket.h>

#include <cerrno>
#include <string>
#include <thread>

#include "server_under_test.h"

namespace lumafendns::e2e {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test::Bytes;
using test::Query;

class TcpLimitsTest : public ::testing::Test {
 protected:
  void StartServing() {
    port_ = FreeUdpPort();
    ASSERT_NE(port_, 0);
    server_.UsePrivateDirectory(Settings(port_));
    ASSERT_TRUE(server_.Start());
    ASSERT_TRUE(server_.WaitUntilServing(port_));
  }
  std::uint16_t port_ = 0;
  ServerUnderTest server_;
};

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

}  // namespace
}  // namespace lumafendns::e2e
