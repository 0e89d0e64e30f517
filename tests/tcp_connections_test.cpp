// The TCP connections' clocks and room, driven pass by pass with a clock
// of the test's own: a whole message waiting to be answered stops the
// idle clock, and at the cap it is an idle connection that makes room.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "server/request_path.h"
#include "tcp_loopback.h"

namespace lumafendns::test {
namespace {

using namespace std::chrono_literals;

class TcpConnectionsTest : public ::testing::Test {
 protected:
  TcpConnectionsTest() {
    std::strcpy(settings_.domainName.data(), "example.com");
    std::strcpy(settings_.hostAddress.data(), "192.0.2.1");
  }
  ~TcpConnectionsTest() override {
    for (const int fd : clients_) ::close(fd);
  }
  int Client() {
    clients_.push_back(tcp_.Connect());
    return clients_.back();
  }
  bool Serve(std::size_t slot, TcpClock::time_point now) {
    return tcp_->ServeMessageOf(slot, settings_, status_, buffer_, now);
  }

  TcpOnLoopback tcp_;
  ServerSettings settings_;
  StatusRecord status_;
  ReceiveBuffer buffer_;
  std::vector<int> clients_;
  const TcpClock::time_point start_ = TcpClock::now();
};

TEST_F(TcpConnectionsTest, IdleClockStopsWhileAWholeMessageWaitsToBeAnswered) {
  const int asking = Client();
  const int silent = Client();
  ASSERT_GE(asking, 0);
  ASSERT_GE(silent, 0);
  ASSERT_TRUE(SendFramed(asking, Query("example.com", 1)));
  ASSERT_TRUE(tcp_.PassUntil(start_, [&] {
    return tcp_->open() == 2 && tcp_.SlotWithMessage() < kMaxTcpConnections;
  }));
  const std::size_t slot = tcp_.SlotWithMessage();
  // Unanswered for longer than the idle timeout: only the silent one goes.
  const auto late = start_ + kTcpIdleTimeout + 5s;
  tcp_.Pass(late, 0);
  EXPECT_EQ(Seen(silent), 0) << "closed";
  EXPECT_EQ(tcp_->open(), 1u);
  EXPECT_EQ(tcp_->PollTimeout(late), -1) << "nothing to time out";
  ASSERT_TRUE(tcp_->HasMessageIn(slot));
  ASSERT_TRUE(Serve(slot, late));
  EXPECT_EQ(Seen(asking), 81);
  EXPECT_FALSE(Serve(slot, late)) << "one message, one answer";
  // Answered, the clock runs again from then.
  tcp_.Pass(late + kTcpIdleTimeout - 1s, 0);
  EXPECT_EQ(tcp_->open(), 1u);
  tcp_.Pass(late + kTcpIdleTimeout, 0);
  EXPECT_EQ(tcp_->open(), 0u);
  EXPECT_EQ(Seen(asking), 0) << "closed";
}

TEST_F(TcpConnectionsTest, AtTheCapTheConnectionIdleLongestWithoutAMessageMakesRoom) {
  // The first, oldest, sends a whole message; the others nothing.
  const int waiting = Client();
  ASSERT_TRUE(SendFramed(waiting, Query("example.com", 1)));
  ASSERT_TRUE(tcp_.PassUntil(start_, [&] { return tcp_.SlotWithMessage() < kMaxTcpConnections; }));
  std::vector<int> idle;
  for (std::size_t i = 1; i < kMaxTcpConnections; ++i) {
    idle.push_back(Client());
    const auto at = start_ + std::chrono::milliseconds(i);
    ASSERT_TRUE(tcp_.PassUntil(at, [&] { return tcp_->open() == i + 1; })) << i;
  }
  const std::size_t slot = tcp_.SlotWithMessage();
  const int newcomer = Client();
  ASSERT_TRUE(tcp_.PassUntil(start_ + 1s, [&] { return Seen(idle.front(), 0) == 0; }));
  EXPECT_EQ(tcp_->open(), kMaxTcpConnections);
  EXPECT_TRUE(tcp_->HasMessageIn(slot));
  for (std::size_t i = 1; i < idle.size(); ++i) EXPECT_EQ(Seen(idle[i], 0), -1) << i;
  ASSERT_TRUE(Serve(slot, start_ + 1s));
  EXPECT_EQ(Seen(waiting), 81);
  ASSERT_TRUE(SendFramed(newcomer, Query("example.com", 1)));
  ASSERT_TRUE(tcp_.PassUntil(start_ + 1s, [&] { return tcp_.SlotWithMessage() < kMaxTcpConnections; }));
  ASSERT_TRUE(Serve(tcp_.SlotWithMessage(), start_ + 1s));
  EXPECT_EQ(Seen(newcomer), 81);
}

}  // namespace
}  // namespace lumafendns::test
