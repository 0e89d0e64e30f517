#include "server/rate_limit.h"

#include <algorithm>
#include <cstring>

#include "wire/message_view.h"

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

std::size_t WriteTruncatedAnswer(const ReceiveBuffer& query, std::size_t length,
                                 std::span<std::uint8_t> answer) {
  if (length < kHeaderSize || answer.size() < kHeaderSize) return 0;
  const MessageView view(query, static_cast<std::int32_t>(length));
  std::fill(answer.begin(), answer.begin() + kHeaderSize, std::uint8_t{0});
  answer[0] = query.At(0);
  answer[1] = query.At(1);
  // QR, the opcode as it came, TC, RD as it came; no AA, no RA, NOERROR.
  answer[2] = static_cast<std::uint8_t>(0x80 | (query.At(2) & 0x78) | 0x02 | (query.At(2) & 0x01));
  std::size_t at = kHeaderSize;
  const std::optional<ExactQuestion> question = view.Question();
  if (question && at + question->Length() <= answer.size()) {
    std::memcpy(answer.data() + at, query.data() + kQuestionOffset, question->Length());
    at += question->Length();
    answer[5] = 1;  // QDCOUNT
    // An OPT record right after the question: the root name, type 41.
    const std::size_t end = question->End();
    const bool opt = end + 11 <= length && query.At(end) == 0 && query.At(end + 1) == 0 &&
                     query.At(end + 2) == 41;
    constexpr std::uint8_t kOpt[11] = {0, 0, 41, 0x04, 0xD0, 0, 0, 0, 0, 0, 0};  // 1232 bytes
    if (opt && at + sizeof kOpt <= answer.size()) {
      std::memcpy(answer.data() + at, kOpt, sizeof kOpt);
      at += sizeof kOpt;
      answer[11] = 1;  // ARCOUNT
    }
  }
  return at;
}

}  // namespace lumafendns
