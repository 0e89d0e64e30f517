// Response-rate limiting: a token bucket per source /24 in a fixed table,
// with every second query over the limit slipped a truncated answer.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <array>
#include <cstdint>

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

TEST(RateLimiter, EachSlash24GetsItsRateAndEverySecondQueryOverItSlips) {
  RateLimiter limiter(200);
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
  RateLimiter off(0);
  EXPECT_EQ(Send(off, Address(0x7F000003), 5000, start).answered, 5000);
}

TEST(RateLimiter, MoreSourcesThanTheTableHoldsKeepItsSizeAndTheLimits) {
  RateLimiter limiter(200);
  const auto start = RateClock::now();
  // Three times as many /24 sources as there are buckets, each asking once.
  const std::uint32_t sources = 3 * RateLimiter::TableSize();
  for (std::uint32_t i = 0; i < sources; ++i) {
    ASSERT_EQ(limiter.Check(Address(0x0A000000 + (i << 8)), start + i * 1us),
              RateVerdict::kAnswer);
  }
  EXPECT_LE(limiter.Used(), RateLimiter::TableSize());
  static_assert(sizeof(RateLimiter) < 4096 * 64, "a fixed table, whatever the sources");
  // A flooding source among them is still held to its rate.
  const auto later = start + 1s;
  const Tally flood = Send(limiter, Address(0x7F000003), 1000, later);
  EXPECT_EQ(flood.answered, 200);
  EXPECT_EQ(flood.slipped + flood.dropped, 800);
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
