#include "server/rate_limit.h"

#include <algorithm>

namespace lumafendns {

namespace {

constexpr std::uint32_t kPrefixMask = 0xFFFFFF00u;  // /24

std::size_t Slot(std::uint32_t prefix) {
  // Fibonacci hashing of the 24 prefix bits.
  return static_cast<std::size_t>(((prefix >> 8) * 2654435761u) >> 20) % kRateTableSize;
}

}  // namespace

RateLimiter::Bucket& RateLimiter::BucketFor(std::uint32_t prefix, RateClock::time_point now) {
  Bucket* victim = nullptr;
  for (std::size_t i = 0; i < kRateProbe; ++i) {
    Bucket& b = table_[(Slot(prefix) + i) % kRateTableSize];
    if (b.used && b.prefix == prefix) return b;
    const bool better = victim == nullptr || (victim->used && (!b.used || b.last < victim->last));
    if (better) victim = &b;
  }
  // A new prefix takes a free bucket, or the one used longest ago, full.
  *victim = Bucket{prefix, true, static_cast<double>(perSecond_), now, 0};
  return *victim;
}

RateVerdict RateLimiter::Check(in_addr source, RateClock::time_point now) {
  if (perSecond_ == 0) return RateVerdict::kAnswer;
  const std::uint32_t prefix = ntohl(source.s_addr) & kPrefixMask;
  Bucket& b = BucketFor(prefix, now);
  const double seconds = std::chrono::duration<double>(now - b.last).count();
  b.tokens = std::min<double>(perSecond_, b.tokens + seconds * perSecond_);
  b.last = now;
  if (b.tokens >= 1.0) {
    b.tokens -= 1.0;
    return RateVerdict::kAnswer;
  }
  // Slip 2: every second query over the limit gets a truncated answer.
  return ++b.overLimit % 2 == 0 ? RateVerdict::kSlip : RateVerdict::kDrop;
}

std::size_t RateLimiter::Used() const {
  return static_cast<std::size_t>(
      std::count_if(table_.begin(), table_.end(), [](const Bucket& b) { return b.used; }));
}

}  // namespace lumafendns
