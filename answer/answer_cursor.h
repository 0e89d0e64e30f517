// The bounded writer that every answer writer lays its bytes out with: a
// position and a limit over the context's answer buffer. A write that would
// pass the limit, or a name pointer to an offset that one byte cannot hold,
// throws instead of writing, so the writer's failure handler takes over.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>

#include "query/answer_context.h"

namespace lumafendns {

class AnswerCursor {
 public:
  explicit AnswerCursor(AnswerContext& context)
      : begin_(context.answerBuffer.get()),
        limit_(context.answerBuffer && context.bufferSize > 0
                   ? static_cast<std::size_t>(context.bufferSize)
                   : 0) {}

  void Put(std::uint8_t byte) {
    Reserve(1);
    begin_[position_++] = byte;
  }

  template <std::size_t N>
  void Put(const std::array<std::uint8_t, N>& bytes) {
    Put(bytes.data(), N);
  }

  void Put(const std::uint8_t* bytes, std::size_t count) {
    Reserve(count);
    std::memcpy(begin_ + position_, bytes, count);
    position_ += count;
  }

  // Moves on over `count` bytes, leaving what the buffer holds there.
  void Skip(std::size_t count) {
    Reserve(count);
    position_ += count;
  }

  // A compression pointer: C0 and the one-byte message offset.
  void PutPointer(std::size_t offset) {
    Put(std::array<std::uint8_t, 2>{0xC0, PointerOffset(offset)});
  }

  std::size_t Offset() const { return position_; }
  std::int32_t Written() const { return static_cast<std::int32_t>(position_); }

  static std::uint8_t PointerOffset(std::size_t offset) {
    if (offset > 0xFF) throw std::out_of_range("name pointer beyond offset 255");
    return static_cast<std::uint8_t>(offset);
  }

 private:
  void Reserve(std::size_t count) const {
    if (count > limit_ - position_) {
      throw std::out_of_range("answer buffer full");
    }
  }

  std::uint8_t* begin_;
  std::size_t limit_;
  std::size_t position_ = 0;
};

// Byte strings shared by the positive answers.
namespace wire {
inline constexpr std::array<std::uint8_t, 2> kQuestionNamePointer{0xC0, 0x0C};
inline constexpr std::array<std::uint8_t, 2> kTypeA{0x00, 0x01};
inline constexpr std::array<std::uint8_t, 2> kTypeNS{0x00, 0x02};
inline constexpr std::array<std::uint8_t, 2> kTypeSOA{0x00, 0x06};
inline constexpr std::array<std::uint8_t, 2> kTypePTR{0x00, 0x0C};
inline constexpr std::array<std::uint8_t, 2> kTypeMX{0x00, 0x0F};
inline constexpr std::array<std::uint8_t, 2> kClassIN{0x00, 0x01};
inline constexpr std::array<std::uint8_t, 4> kTtl{0x00, 0x00, 0x20, 0x20};
inline constexpr std::array<std::uint8_t, 2> kAddressLength{0x00, 0x04};
inline constexpr std::array<std::uint8_t, 6> kNameServerLabel{
    0x05, 'n', 's', '1', '1', '1'};
inline constexpr std::array<std::uint8_t, 5> kMailLabel{0x04, 'm', 'a', 'i',
                                                        'l'};
inline constexpr std::array<std::uint8_t, 2> kMailPreference{0x00, 0x0A};
inline constexpr std::array<std::uint8_t, 2> kNameServerDataLength{0x00, 0x08};
inline constexpr std::array<std::uint8_t, 2> kPointerDataLength{0x00, 0x02};
inline constexpr std::array<std::uint8_t, 2> kCountNone{0x00, 0x00};
inline constexpr std::array<std::uint8_t, 2> kCountOne{0x00, 0x01};
}  // namespace wire

// Type, class IN and the TTL of a record.
inline void PutTypeClassTtl(AnswerCursor& cursor,
                            const std::array<std::uint8_t, 2>& type) {
  cursor.Put(type);
  cursor.Put(wire::kClassIN);
  cursor.Put(wire::kTtl);
}

// A record's start: owner (the question name), type, class and TTL.
inline void PutRecordStart(AnswerCursor& cursor,
                           const std::array<std::uint8_t, 2>& type) {
  cursor.Put(wire::kQuestionNamePointer);
  PutTypeClassTtl(cursor, type);
}

}  // namespace lumafendns
