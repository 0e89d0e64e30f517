// The paced build's fair queue as a unit: sources and TCP connections in
// turn, each source's bound, which message goes when the queue is full,
// and TCP turns never dropped.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "server/fair_queue.h"

namespace lumafendns::test {
namespace {

constexpr SipKey kKey = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

in_addr Address(std::uint32_t hostOrder) { return in_addr{htonl(hostOrder)}; }

// What a popped turn was: "tcp 5", or the source's low byte and the
// message's number, as "3.7".
class Queue {
 public:
  Queue() : queue_(std::make_unique<FairQueue>(kKey)) {}

  // A datagram numbered `number` (its first two bytes) from 10.0.x.y.
  unsigned Push(std::uint32_t source, std::uint16_t number) {
    QueuedFrom from;
    from.client.sin_family = AF_INET;
    from.client.sin_addr = Address(0x0A000000 | source);
    from.client.sin_port = htons(static_cast<std::uint16_t>(1000 + source));
    const std::uint8_t bytes[12] = {static_cast<std::uint8_t>(number >> 8),
                                    static_cast<std::uint8_t>(number)};
    return queue_->Push(from, bytes);
  }
  std::string Pop() {
    QueuedFrom from;
    std::int32_t length = -1;
    if (!queue_->Pop(from, buffer_, length)) return "none";
    if (from.tcp) return length == 0 ? "tcp " + std::to_string(from.slot) : "bad";
    const std::uint32_t source = ntohl(from.client.sin_addr.s_addr) & 0xFFFFFF;
    EXPECT_EQ(length, 12);
    EXPECT_EQ(ntohs(from.client.sin_port), 1000 + source);
    return std::to_string(source) + "." +
           std::to_string((buffer_.data()[0] << 8) | buffer_.data()[1]);
  }
  std::vector<std::string> PopAll() {
    std::vector<std::string> popped;
    for (std::string p = Pop(); p != "none"; p = Pop()) popped.push_back(p);
    return popped;
  }
  std::size_t WaitingFrom(std::uint32_t source) const {
    return queue_->WaitingFrom(Address(0x0A000000 | source));
  }
  FairQueue& operator*() { return *queue_; }
  FairQueue* operator->() { return queue_.get(); }

 private:
  std::unique_ptr<FairQueue> queue_;
  ReceiveBuffer buffer_;
};

using Turns = std::vector<std::string>;

TEST(FairQueue, SourcesAndConnectionsTakeTurnsAndANewcomerGoesAfterThoseWaiting) {
  Queue q;
  EXPECT_TRUE(q->empty());
  for (std::uint16_t n = 1; n <= 3; ++n) q.Push(1, n);
  q.Push(2, 1);
  q->PushTcp(7);
  q->PushTcp(7);  // one turn, however often given
  q.Push(3, 1);
  q.Push(3, 2);
  EXPECT_EQ(q.Pop(), "1.1");
  // A newcomer waits behind every turn already waiting, the first
  // source's next one included.
  q.Push(4, 1);
  q->PushTcp(9);
  EXPECT_EQ(q.PopAll(), (Turns{"2.1", "tcp 7", "3.1", "1.2", "4.1", "tcp 9", "3.2", "1.3"}));
  EXPECT_TRUE(q->empty());
  EXPECT_EQ(q->size(), 0u);
  // A connection whose turn was served takes another for its next message.
  q->PushTcp(7);
  q.Push(5, 1);
  q->PushTcp(7);
  EXPECT_EQ(q.PopAll(), (Turns{"tcp 7", "5.1"}));
}

TEST(FairQueue, ASourceKeepsItsNewestFourAndOthersKeepTheirs) {
  Queue q;
  q.Push(2, 1);
  unsigned dropped = 0;
  for (std::uint16_t n = 1; n <= 10; ++n) dropped += q.Push(1, n);
  EXPECT_EQ(dropped, 10 - kFairPerSource);
  EXPECT_EQ(q.WaitingFrom(1), kFairPerSource);
  EXPECT_EQ(q.WaitingFrom(2), 1u);
  EXPECT_EQ(q->size(), kFairPerSource + 1);
  EXPECT_EQ(q.PopAll(), (Turns{"2.1", "1.7", "1.8", "1.9", "1.10"}));
}

TEST(FairQueue, FullQueueDropsTheOldestOfTheSourceThatSentMost) {
  Queue q;
  // Source 1 has sent 10 (its newest four kept), 100 three and 101 two,
  // and 247 sources one each: the queue is full.
  for (std::uint16_t n = 1; n <= 10; ++n) q.Push(1, n);
  for (std::uint16_t n = 1; n <= 3; ++n) q.Push(100, n);
  q.Push(101, 1);
  q.Push(101, 2);
  constexpr std::uint32_t kOthers = kFairTotal - 9;
  for (std::uint32_t s = 200; s < 200 + kOthers; ++s) EXPECT_EQ(q.Push(s, 1), 0u);
  ASSERT_EQ(q->size(), kFairTotal);
  // Each newcomer costs source 1 its oldest, until it has none left.
  for (std::uint32_t s = 1000; s < 1004; ++s) {
    EXPECT_EQ(q.Push(s, 1), 1u);
    EXPECT_EQ(q->size(), kFairTotal);
    EXPECT_EQ(q.WaitingFrom(1), 1003 - s);
  }
  // Source 1 is remembered while it has nothing waiting: as busy as ever,
  // its next datagram is the one dropped.
  EXPECT_EQ(q.Push(1, 11), 1u);
  EXPECT_EQ(q.WaitingFrom(1), 0u);
  // Then source 100, what it sent, not what waits, deciding: all three of
  // its own go before either of 101's.
  for (std::uint32_t s = 1004; s < 1007; ++s) {
    EXPECT_EQ(q.Push(s, 1), 1u);
    EXPECT_EQ(q.WaitingFrom(100), 1006 - s);
    EXPECT_EQ(q.WaitingFrom(101), 2u);
  }
  EXPECT_EQ(q.Push(1007, 1), 1u);
  EXPECT_EQ(q.WaitingFrom(101), 1u);
  // Whoever sent once keeps its message to the end.
  const Turns popped = q.PopAll();
  EXPECT_EQ(popped.size(), kFairTotal);
  const auto once = [&](const std::string& turn) {
    return std::count(popped.begin(), popped.end(), turn) == 1;
  };
  for (std::uint32_t s = 200; s < 200 + kOthers; ++s) EXPECT_TRUE(once(std::to_string(s) + ".1"));
  for (std::uint32_t s = 1000; s < 1008; ++s) EXPECT_TRUE(once(std::to_string(s) + ".1"));
  EXPECT_TRUE(once("101.2"));
}

TEST(FairQueue, AFloodLongOverIsForgiven) {
  Queue q;
  // Source 1 floods, then falls silent while kFairDecayArrivals * 8 others
  // arrive (and are served): its count has halved eight times.
  for (int n = 0; n < 1000; ++n) q.Push(1, 1);
  q.PopAll();
  for (std::uint32_t n = 0; n < 8 * kFairDecayArrivals; ++n) {
    q.Push(10000 + n % 2000, 1);
    if (n % 64 == 63) q.PopAll();
  }
  q.PopAll();
  // Now source 5000 sends 20 and the queue fills with others: source 1's
  // next datagram is kept, and 5000's oldest goes.
  for (std::uint16_t n = 1; n <= 20; ++n) q.Push(5000, n);
  for (std::uint32_t s = 6000; q->size() < kFairTotal; ++s) q.Push(s, 1);
  EXPECT_EQ(q.Push(1, 1), 1u);
  EXPECT_EQ(q.WaitingFrom(1), 1u);
  EXPECT_EQ(q.WaitingFrom(5000), kFairPerSource - 1);
}

TEST(FairQueue, TcpTurnsAreNeverDroppedByAFloodFromManySources) {
  Queue q;
  for (std::size_t slot = 0; slot < kFairTcpTurns; ++slot) q->PushTcp(slot);
  for (std::uint32_t n = 0; n < 20000; ++n) q.Push(n % 1000, static_cast<std::uint16_t>(n));
  EXPECT_EQ(q->size(), kFairTotal);
  const Turns popped = q.PopAll();
  EXPECT_EQ(popped.size(), kFairTotal + kFairTcpTurns);
  // The connections came first, having waited longest.
  for (std::size_t slot = 0; slot < kFairTcpTurns; ++slot) {
    EXPECT_EQ(popped[slot], "tcp " + std::to_string(slot));
  }
  // Out-of-range slots get no turn.
  q->PushTcp(kFairTcpTurns);
  EXPECT_TRUE(q->empty());
}

// Random pushes and pops from many sources, more than the queue
// remembers: the bounds hold, each source's messages come out in the
// order they went in, and every message is either popped or counted as
// dropped.
TEST(FairQueue, RandomTrafficKeepsTheBoundsAndEachSourcesOrder) {
  Queue q;
  std::mt19937 random(7);
  std::map<std::uint32_t, std::uint16_t> sent, lastPopped;
  std::size_t pushed = 0, popped = 0, dropped = 0;
  for (int step = 0; step < 200000; ++step) {
    if (random() % 50 == 0) {
      const std::string p = q.Pop();
      if (p == "none") continue;
      ++popped;
      const std::size_t dot = p.find('.');
      const std::uint32_t source = static_cast<std::uint32_t>(std::stoul(p.substr(0, dot)));
      const auto number = static_cast<std::uint16_t>(std::stoul(p.substr(dot + 1)));
      EXPECT_GT(number, lastPopped[source]) << p;
      lastPopped[source] = number;
      continue;
    }
    // Half the traffic from 8 sources, half from 6000.
    const std::uint32_t source =
        random() % 2 == 0 ? random() % 8 : 8 + random() % 6000;
    dropped += q.Push(source, ++sent[source]);
    ++pushed;
    ASSERT_LE(q->size(), kFairTotal);
    ASSERT_LE(q.WaitingFrom(source), kFairPerSource);
  }
  EXPECT_EQ(pushed, popped + dropped + q->size());
  EXPECT_GT(dropped, 0u);
}

}  // namespace
}  // namespace lumafendns::test
