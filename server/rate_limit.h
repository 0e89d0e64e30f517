// Response-rate limiting for the unpaced build, as NSD does it by default:
// a token bucket per source /24, refilled at LUMAFENDNS_RRL answers a
// second; over the limit a query is dropped, but every second one gets a
// truncated answer, so that a real client retries over TCP, which is never
// limited. The buckets live in a fixed table: a flood from spoofed sources
// replaces the oldest and never grows it.
#pragma once

#include <netinet/in.h>

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>

#include "lumafendns_config.h"

namespace lumafendns {

using RateClock = std::chrono::steady_clock;

// Answers a second per source /24 (0: no limit).
inline constexpr std::uint32_t kRateLimit = LUMAFENDNS_RRL;
inline constexpr std::size_t kRateTableSize = 4096;
// Buckets looked at for a prefix: its hash's slot and the ones after it.
inline constexpr std::size_t kRateProbe = 8;

enum class RateVerdict : std::uint8_t { kAnswer, kDrop, kSlip };

class RateLimiter {
 public:
  explicit RateLimiter(std::uint32_t perSecond = kRateLimit) : perSecond_(perSecond) {}

  // What a query from `source` at `now` gets.
  RateVerdict Check(in_addr source, RateClock::time_point now);

  static constexpr std::size_t TableSize() { return kRateTableSize; }
  // Buckets in use, for tests.
  std::size_t Used() const;

 private:
  struct Bucket {
    std::uint32_t prefix = 0;  // the /24, host order
    bool used = false;
    double tokens = 0;
    RateClock::time_point last{};
    std::uint32_t overLimit = 0;  // queries over the limit, for the slip
  };
  Bucket& BucketFor(std::uint32_t prefix, RateClock::time_point now);

  std::uint32_t perSecond_;
  std::array<Bucket, kRateTableSize> table_{};
};

}  // namespace lumafendns
