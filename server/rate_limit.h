// Response-rate limiting for the unpaced build, as NSD does it by default:
// a token bucket per source /24, refilled at LUMAFENDNS_RRL answers a
// second; over the limit a query is dropped, but every second one gets a
// truncated answer, so that a real client retries over TCP, which is never
// limited. The buckets live in a fixed table: a flood from spoofed sources
// replaces buckets and never grows it.
//
// The table is shared by every service thread. Each bucket is one 64-bit
// word, changed by compare-and-swap alone: no lock, so a /24 is held to
// its limit whichever thread its queries reach. A prefix's buckets are
// found through SipHash under a key drawn at start, so no one outside can
// pick prefixes that share buckets; and a bucket taken from another prefix
// starts empty, so that pushing a prefix out and back in never refills it.
#pragma once

#include <netinet/in.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>

#include "lumafendns_config.h"
#include "wire/siphash.h"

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
  // `key` keys the hash that places each prefix in the table: drawn at
  // random by the server, fixed by tests.
  explicit RateLimiter(const SipKey& key, std::uint32_t perSecond = kRateLimit);
  RateLimiter(const RateLimiter&) = delete;
  RateLimiter& operator=(const RateLimiter&) = delete;

  // What a query from `source` at `now` gets. Safe to call from any number
  // of threads at once.
  RateVerdict Check(in_addr source, RateClock::time_point now);

  static constexpr std::size_t TableSize() { return kRateTableSize; }
  // The first slot `source`'s /24 probes under the table's key, for tests
  // that pick prefixes sharing slots.
  std::size_t SlotOf(in_addr source) const;

  // A bucket word: bits 63-48 the tag of its prefix (0: the slot is free),
  // bit 47 the parity of the queries over the limit (for the slip), bits
  // 46-0 the time in microseconds (modulo 2^47, some four years) at which
  // the bucket is full again. A bucket holds `perSecond` tokens and
  // refills one each 1/perSecond s; so its tokens are those microseconds
  // counted down, in fixed point. That time is never more than a full
  // bucket's refill ahead: one that seems further ahead was set more than
  // half the clock's round ago, and the bucket is full.
  using Word = std::uint64_t;

 private:
  struct Place {
    std::size_t first;
    Word tag;
  };
  Place PlaceOf(std::uint32_t prefix) const;
  // One try of the compare-and-swap of the bucket in `slot`, seen as
  // `seen`; false when another thread changed it first.
  bool TryTake(std::size_t slot, Word seen, Word now, RateVerdict& verdict);
  bool TryStart(std::size_t slot, Word seen, Word desired);

  SipKey key_;
  std::uint32_t perSecond_;
  Word interval_;  // microseconds a token takes to refill
  Word window_;    // microseconds an empty bucket takes to fill
  std::array<std::atomic<Word>, kRateTableSize> table_;
};

static_assert(std::atomic<RateLimiter::Word>::is_always_lock_free,
              "the buckets are changed without locks");

}  // namespace lumafendns
