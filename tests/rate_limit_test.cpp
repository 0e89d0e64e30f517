// Response-rate limiting: a token bucket per source /24 in a fixed table,
// with every second query over the limit slipped a truncated answer.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <array>
#include <cstdint>
#include <thread>
#include <vector>

#include "answer/truncated_answer.h"
#include "hex.h"
#include "server/rate_limit.h"

namespace lumafendns::test {
namespace {

using namespace std::chrono_literals;

in_addr Address(std::uint32_t hostOrder) { return in_addr{htonl(hostOrder)}; }

struct Tally {
  int answered = 0, dropped = 0, slipped = 0;
};

Tally Send(RateLimiter& limiter, in_addr source, int count, RateClock::time_point at) {
  Tally t;
  for (int i = 0; i < count; ++i) {
    switch (limiter.Check(source, at)) {
      case RateVerdict::kAnswer: ++t.answered; break;
      case RateVerdict::kDrop: ++t.dropped; break;
      case RateVerdict::kSlip: ++t.slipped; break;
    }
  }
  return t;
}

// The table's key, fixed so that the tests can pick prefixes that share
// buckets.
constexpr SipKey kKey{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

// `count` /24 prefixes (from 10.0.0.0 on) whose first slot is the same
// under `limiter`'s key.
std::vector<in_addr> PrefixesSharingASlot(const RateLimiter& limiter, std::size_t count) {
  std::vector<in_addr> found;
  const std::size_t slot = limiter.SlotOf(Address(0x0A000001));
  for (std::uint32_t p = 0; found.size() < count && p < (1u << 24); ++p) {
    const in_addr source = Address(0x0A000001 + (p << 8));
    if (limiter.SlotOf(source) == slot) found.push_back(source);
  }
  return found;
}

TEST(RateLimiter, EachSlash24GetsItsRateAndEverySecondQueryOverItSlips) {
  RateLimiter limiter(kKey, 200);
  const auto start = RateClock::now();
  // A burst of 1000 from one address: 200 answered, the rest half dropped,
  // half slipped.
  const Tally burst = Send(limiter, Address(0x7F000003), 1000, start);
  EXPECT_EQ(burst.answered, 200);
  EXPECT_EQ(burst.slipped, 400);
  EXPECT_EQ(burst.dropped, 400);
  // Another address of the same /24 shares the bucket; another /24 has its own.
  EXPECT_EQ(Send(limiter, Address(0x7F0000FE), 10, start).answered, 0);
  EXPECT_EQ(Send(limiter, Address(0x7F000102), 10, start).answered, 10);
  // Refilled at 200 a second: 100 after half a second, never more than 200.
  EXPECT_EQ(Send(limiter, Address(0x7F000003), 1000, start + 500ms).answered, 100);
  EXPECT_EQ(Send(limiter, Address(0x7F000003), 1000, start + 60s).answered, 200);
  // Off: everything answered.
  RateLimiter off(kKey, 0);
  EXPECT_EQ(Send(off, Address(0x7F000003), 5000, start).answered, 5000);
}

// The bucket's clock runs modulo 2^47 microseconds, some four years: a
// /24 that comes back after more than half of that, its bucket untouched
// meanwhile, finds it full, not seemingly emptied far into the future.
TEST(RateLimiter, ABucketUntouchedForYearsIsFullAgain) {
  const auto start = RateClock::now();
  for (const auto away : {std::chrono::microseconds(std::int64_t{1} << 46) + 10s,
                          std::chrono::microseconds(std::int64_t{3} << 45)}) {
    SCOPED_TRACE(away.count());
    RateLimiter limiter(kKey, 200);
    EXPECT_EQ(Send(limiter, Address(0x7F000003), 1000, start).answered, 200);
    EXPECT_EQ(Send(limiter, Address(0x7F000003), 1000, start + away).answered, 200);
  }
}

// The attack on a table with a fixed hash: nine prefixes whose buckets lie
// in one probe window, taking turns, so that each new one pushes another
// out. Each is held to the limit all the same; and eight of them, which
// fit, keep a bucket each with the whole rate.
TEST(RateLimiter, PrefixesSharingBucketsAreEachHeldToTheLimit) {
  RateLimiter limiter(kKey, 200);
  const std::vector<in_addr> colliding = PrefixesSharingASlot(limiter, kRateProbe + 1);
  ASSERT_EQ(colliding.size(), kRateProbe + 1);
  const auto start = RateClock::now();
  // 10 s at 2,000 a second from each, in turn.
  constexpr int kSeconds = 10, kPerSecond = 2000;
  std::vector<Tally> tallies(colliding.size());
  for (int q = 0; q < kSeconds * kPerSecond; ++q) {
    const auto at = start + std::chrono::microseconds(q * 1000000LL / kPerSecond);
    for (std::size_t s = 0; s < colliding.size(); ++s) {
      switch (limiter.Check(colliding[s], at)) {
        case RateVerdict::kAnswer: ++tallies[s].answered; break;
        case RateVerdict::kDrop: ++tallies[s].dropped; break;
        case RateVerdict::kSlip: ++tallies[s].slipped; break;
      }
    }
  }
  for (std::size_t s = 0; s < colliding.size(); ++s) {
    SCOPED_TRACE(s);
    // The burst and 200 a second at most; about every second one over it
    // slips.
    EXPECT_LE(tallies[s].answered, 200 * (kSeconds + 1));
    const int over = tallies[s].slipped + tallies[s].dropped;
    EXPECT_EQ(tallies[s].answered + over, kSeconds * kPerSecond);
    EXPECT_NEAR(tallies[s].slipped, over / 2, over / 10);
  }

  // Eight distinct prefixes in that window each have their own bucket: the
  // burst each, then the rate each.
  RateLimiter fresh(kKey, 200);
  const auto later = start + 1h;
  for (std::size_t s = 0; s < kRateProbe; ++s) {
    EXPECT_EQ(Send(fresh, colliding[s], 1000, later).answered, 200) << s;
  }
  for (std::size_t s = 0; s < kRateProbe; ++s) {
    EXPECT_EQ(Send(fresh, colliding[s], 1000, later + 250ms).answered, 50) << s;
  }
}

TEST(RateLimiter, MoreSourcesThanTheTableHoldsAreEachHeldToTheLimit) {
  RateLimiter limiter(kKey, 200);
  static_assert(sizeof(RateLimiter) < 4096 * 64, "a fixed table, whatever the sources");
  const auto start = RateClock::now();
  // Three times as many /24 sources as there are buckets take turns, 300
  // rounds in 0.3 s: each new one pushes another out, and none may get
  // more than the burst and 0.3 s of the rate.
  const std::uint32_t sources = 3 * RateLimiter::TableSize();
  constexpr int kRounds = 300;
  std::vector<int> answered(sources, 0);
  for (int round = 0; round < kRounds; ++round) {
    const auto at = start + round * 1ms;
    for (std::uint32_t i = 0; i < sources; ++i) {
      if (limiter.Check(Address(0x0A000000 + (i << 8)), at) == RateVerdict::kAnswer) {
        ++answered[i];
      }
    }
  }
  for (std::uint32_t i = 0; i < sources; ++i) {
    ASSERT_LE(answered[i], 200 + 60) << "source " << i;
  }
  // A flooding source among them is still held to its rate.
  const Tally flood = Send(limiter, Address(0x7F000003), 1000, start + 1s);
  EXPECT_LE(flood.answered, 200);
  EXPECT_EQ(flood.answered + flood.slipped + flood.dropped, 1000);
}

// The table shared by several threads: a /24 asked through all of them at
// once gets its burst once, not once a thread; the same for prefixes that
// push each other out.
TEST(RateLimiter, ThreadsAskingAtOnceShareEachBucket) {
  RateLimiter limiter(kKey, 200);
  const std::vector<in_addr> colliding = PrefixesSharingASlot(limiter, kRateProbe);
  ASSERT_EQ(colliding.size(), kRateProbe);
  const auto at = RateClock::now();
  constexpr int kThreads = 4, kEach = 2000;
  std::vector<std::array<Tally, kRateProbe>> tallies(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int q = 0; q < kEach; ++q) {
        for (std::size_t s = 0; s < kRateProbe; ++s) {
          tallies[t][s].answered += limiter.Check(colliding[s], at) == RateVerdict::kAnswer;
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (std::size_t s = 0; s < kRateProbe; ++s) {
    int answered = 0;
    for (int t = 0; t < kThreads; ++t) answered += tallies[t][s].answered;
    EXPECT_EQ(answered, 200) << s;
  }
}

TEST(TruncatedAnswer, HeaderTcAndRdAsCopiedTheExactQuestionAndOptOnlyWhenAsked) {
  Bytes plain = Query("Example.com", 6);
  plain[2] |= 0x01;  // RD
  Bytes withOpt = plain;
  withOpt[11] = 1;
  const Bytes opt = Hex("00 00 29 10 00 00 00 00 00 00 00");
  withOpt.insert(withOpt.end(), opt.begin(), opt.end());
  Bytes withDo = plain;
  withDo[11] = 1;
  const Bytes optDo = Hex("00 00 29 10 00 00 00 80 00 00 00");
  withDo.insert(withDo.end(), optDo.begin(), optDo.end());
  Bytes noRd = plain;
  noRd[2] = 0x00;
  const struct Case {
    const char* label;
    Bytes query;
    const char* answer;
  } cases[] = {
      {"RD set", plain,
       "12 34 83 00 00 01 00 00 00 00 00 00 07 45 78 61 6d 70 6c 65 03 63 6f 6d 00 00 06 00 01"},
      {"RD clear", noRd,
       "12 34 82 00 00 01 00 00 00 00 00 00 07 45 78 61 6d 70 6c 65 03 63 6f 6d 00 00 06 00 01"},
      {"with OPT", withOpt,
       "12 34 83 00 00 01 00 00 00 00 00 01 07 45 78 61 6d 70 6c 65 03 63 6f 6d 00 00 06 00 01"
       " 00 00 29 04 d0 00 00 00 00 00 00"},
      {"with OPT and DO", withDo,
       "12 34 83 00 00 01 00 00 00 00 00 01 07 45 78 61 6d 70 6c 65 03 63 6f 6d 00 00 06 00 01"
       " 00 00 29 04 d0 00 00 80 00 00 00"},
      {"bare header", Hex("ab cd 01 00 00 00 00 00 00 00 00 00"),
       "ab cd 83 00 00 00 00 00 00 00 00 00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::array<std::uint8_t, 512> answer{};
    const std::size_t length =
        WriteTruncatedAnswer(Buffer(c.query), c.query.size(), AddressBytes{}, answer);
    EXPECT_EQ(ToHex(answer.data(), length), ToHex(Hex(c.answer)));
  }
}

}  // namespace
}  // namespace lumafendns::test
