// The bounded writer that every answer is laid out with: a position and a
// limit over the answer buffer. A write that would pass the limit, or a
// name pointer to an offset that one byte cannot hold, throws instead of
// writing, so the writer's failure handler takes over.
//
// Records are written in three steps: BeginRecord puts the owner, type,
// class and TTL and keeps room for RDLENGTH; the writer puts the record's
// data; EndRecord fills RDLENGTH in from what was put. A record begun while
// another is open, ended without being begun, or left open when the length
// written is read, throws as well.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <stdexcept>

#include "wire/bytes.h"

namespace lumafendns {

// C0 0C: the whole question name, which starts right after the header.
inline constexpr Wire16 kQuestionNamePointer{0xC0, 0x0C};

class AnswerCursor {
 public:
  explicit AnswerCursor(std::span<std::uint8_t> buffer)
      : begin_(buffer.data()), limit_(buffer.size()) {}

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
    if (count != 0) std::memcpy(begin_ + position_, bytes, count);
    position_ += count;
  }

  // Moves on over `count` bytes, leaving what the buffer holds there.
  void Skip(std::size_t count) {
    Reserve(count);
    position_ += count;
  }

  // A compression pointer: C0 and the one-byte message offset.
  void PutPointer(std::size_t offset) { Put(PointerTo(offset)); }

  void BeginRecord(const Wire16& owner, const Wire16& type,
                   const Wire16& rrClass, const Wire32& ttl) {
    if (recordLengthAt_) throw std::logic_error("a record is already open");
    Put(owner);
    Put(type);
    Put(rrClass);
    Put(ttl);
    recordLengthAt_ = position_;
    Skip(2);
  }

  void EndRecord() {
    if (!recordLengthAt_) throw std::logic_error("no record is open");
    const std::size_t dataLength = position_ - *recordLengthAt_ - 2;
    if (dataLength > 0xFFFF) throw std::length_error("record data too long");
    const Wire16 length = ToWire16(static_cast<std::uint16_t>(dataLength));
    std::memcpy(begin_ + *recordLengthAt_, length.data(), length.size());
    recordLengthAt_.reset();
  }

  std::size_t Offset() const { return position_; }

  // The message length, once every record is closed.
  std::int32_t Written() const {
    if (recordLengthAt_) throw std::logic_error("a record was left open");
    return static_cast<std::int32_t>(position_);
  }

  static Wire16 PointerTo(std::size_t offset) {
    if (offset > 0xFF) throw std::out_of_range("name pointer beyond offset 255");
    return {0xC0, static_cast<std::uint8_t>(offset)};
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
  std::optional<std::size_t> recordLengthAt_;
};

}  // namespace lumafendns
