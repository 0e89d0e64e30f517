#include "server/rate_limit.h"

#include <array>

namespace lumafendns {

namespace {

using Word = RateLimiter::Word;

constexpr std::uint32_t kPrefixMask = 0xFFFFFF00u;  // /24
constexpr unsigned kTimeBits = 47;
constexpr Word kTimeMask = (Word{1} << kTimeBits) - 1;
constexpr Word kParityBit = Word{1} << kTimeBits;
constexpr unsigned kTagShift = 48;
constexpr Word kMicrosecondsPerSecond = 1000000;

Word TagOf(Word word) { return word >> kTagShift; }
Word TimeOf(Word word) { return word & kTimeMask; }
bool ParityOf(Word word) { return (word & kParityBit) != 0; }

Word Pack(Word tag, bool parity, Word time) {
  return (tag << kTagShift) | (parity ? kParityBit : 0) | (time & kTimeMask);
}

// `a - b` on the 47-bit clock, as a signed count of microseconds.
std::int64_t Later(Word a, Word b) {
  const Word difference = (a - b) & kTimeMask;
  constexpr Word kHalf = Word{1} << (kTimeBits - 1);
  return difference < kHalf ? static_cast<std::int64_t>(difference)
                            : static_cast<std::int64_t>(difference) - (std::int64_t{1} << kTimeBits);
}

// How far ahead of `now` the bucket in `word` is full again; negative when
// it has been full that long. No bucket is ever set more than `window`
// ahead: one that seems to be was last set more than half the 47-bit
// clock ago (some two years), and is taken to have been full since.
std::int64_t FullIn(Word word, Word now, Word window) {
  const std::int64_t ahead = Later(TimeOf(word), now);
  return ahead > static_cast<std::int64_t>(window) ? ahead - (std::int64_t{1} << kTimeBits)
                                                   : ahead;
}

Word Microseconds(RateClock::time_point at) {
  const auto count =
      std::chrono::duration_cast<std::chrono::microseconds>(at.time_since_epoch()).count();
  return static_cast<Word>(count) & kTimeMask;
}

// The verdict on a query over the limit, by the parity the bucket holds
// after it: every second one slips.
RateVerdict OverLimit(bool parityAfter) {
  return parityAfter ? RateVerdict::kDrop : RateVerdict::kSlip;
}

}  // namespace

RateLimiter::RateLimiter(const SipKey& key, std::uint32_t perSecond)
    : key_(key),
      perSecond_(perSecond),
      interval_(perSecond == 0 ? 1 : std::max<Word>(1, kMicrosecondsPerSecond / perSecond)),
      window_(interval_ * perSecond) {
  for (std::atomic<Word>& bucket : table_) bucket.store(0, std::memory_order_relaxed);
}

RateLimiter::Place RateLimiter::PlaceOf(std::uint32_t prefix) const {
  const std::array<std::uint8_t, 3> bytes{static_cast<std::uint8_t>(prefix >> 24),
                                          static_cast<std::uint8_t>(prefix >> 16),
                                          static_cast<std::uint8_t>(prefix >> 8)};
  const std::uint64_t hash = SipHash24(key_, bytes);
  const Word tag = hash >> kTagShift;
  return Place{static_cast<std::size_t>(hash % kRateTableSize), tag == 0 ? 1 : tag};
}

std::size_t RateLimiter::SlotOf(in_addr source) const {
  return PlaceOf(ntohl(source.s_addr) & kPrefixMask).first;
}

bool RateLimiter::TryTake(std::size_t slot, Word seen, Word now, RateVerdict& verdict) {
  // A bucket full since before now is full now.
  const Word fullAt = FullIn(seen, now, window_) < 0 ? now : TimeOf(seen);
  Word desired = 0;
  if (Later(fullAt + interval_, now) <= static_cast<std::int64_t>(window_)) {
    desired = Pack(TagOf(seen), ParityOf(seen), fullAt + interval_);
    verdict = RateVerdict::kAnswer;
  } else {
    desired = Pack(TagOf(seen), !ParityOf(seen), TimeOf(seen));
    verdict = OverLimit(!ParityOf(seen));
  }
  return table_[slot].compare_exchange_weak(seen, desired, std::memory_order_relaxed);
}

bool RateLimiter::TryStart(std::size_t slot, Word seen, Word desired) {
  return table_[slot].compare_exchange_weak(seen, desired, std::memory_order_relaxed);
}

RateVerdict RateLimiter::Check(in_addr source, RateClock::time_point at) {
  if (perSecond_ == 0) return RateVerdict::kAnswer;
  const Place place = PlaceOf(ntohl(source.s_addr) & kPrefixMask);
  const Word now = Microseconds(at);
  for (;;) {
    std::array<Word, kRateProbe> seen{};
    std::size_t free = kRateProbe;
    std::size_t oldest = 0;
    bool found = false;
    std::size_t i = 0;
    for (; i < kRateProbe; ++i) {
      const std::size_t slot = (place.first + i) % kRateTableSize;
      seen[i] = table_[slot].load(std::memory_order_relaxed);
      if (seen[i] != 0 && TagOf(seen[i]) == place.tag) {
        found = true;
        break;
      }
      if (seen[i] == 0 && free == kRateProbe) free = i;
      if (FullIn(seen[i], now, window_) < FullIn(seen[oldest], now, window_)) oldest = i;
    }
    if (found) {
      RateVerdict verdict{};
      if (TryTake((place.first + i) % kRateTableSize, seen[i], now, verdict)) return verdict;
      continue;
    }
    if (free < kRateProbe) {
      // A slot no prefix has held: the bucket starts full, less this query.
      if (TryStart((place.first + free) % kRateTableSize, 0,
                   Pack(place.tag, false, now + interval_))) {
        return RateVerdict::kAnswer;
      }
      continue;
    }
    // The bucket full again longest ago gives way, and starts empty: this
    // query is over the limit. The slot's parity goes on, so that prefixes
    // that push each other out still slip every second query between them.
    const bool parity = !ParityOf(seen[oldest]);
    if (TryStart((place.first + oldest) % kRateTableSize, seen[oldest],
                 Pack(place.tag, parity, now + window_))) {
      return OverLimit(parity);
    }
  }
}

}  // namespace lumafendns
