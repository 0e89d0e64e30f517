// The bounded writer that every answer is laid out with: a position and a
// limit over the answer buffer, the sections' counts, and one error state.
//
// Questions and records are written section by section. EndQuestion counts
// a question; a record is written in three steps: BeginRecord puts the
// owner, type, class and TTL and keeps room for RDLENGTH, the writer puts
// the record's data, and EndRecord fills RDLENGTH in and counts the record
// in the current section. Finish writes the four counts into the header.
// No writer sets a count.
//
// Nothing throws. A write that would pass the limit, a name pointer to an
// offset that one byte cannot hold, a record begun while another is open or
// ended without being begun, or a section gone back to, marks the builder
// failed; from then on nothing more is written, and Finish gives 0. The
// caller checks once, at the end.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "wire/bytes.h"
#include "wire/constants.h"
#include "wire/message_view.h"

namespace lumafendns {

// C0 0C: the whole question name, which starts right after the header.
inline constexpr Wire16 kQuestionNamePointer{
    kPointerBits, static_cast<std::uint8_t>(kQuestionOffset)};

class MessageBuilder {
 public:
  explicit MessageBuilder(std::span<std::uint8_t> buffer)
      : begin_(buffer.data()), limit_(buffer.size()) {}

  void Put(std::uint8_t byte) { Put(&byte, 1); }
  template <std::size_t N>
  void Put(const std::array<std::uint8_t, N>& bytes) {
    Put(bytes.data(), N);
  }
  void Put(const std::uint8_t* bytes, std::size_t count) {
    if (!Reserve(count)) return;
    if (count != 0) std::memcpy(begin_ + position_, bytes, count);
    position_ += count;
  }
  // Moves on over `count` bytes, leaving what the buffer holds there.
  void Skip(std::size_t count) {
    if (Reserve(count)) position_ += count;
  }

  // A header with this ID and these flags; its counts are left to Finish.
  void PutHeader(const Wire16& id, const Wire16& flags);

  // A compression pointer, C0 and the one-byte message offset; an offset
  // past 255 fails the builder.
  Wire16 PointerTo(std::size_t offset);
  void PutPointer(std::size_t offset) { Put(PointerTo(offset)); }
  // A compression pointer with all 14 offset bits; an offset past 0x3FFF
  // fails the builder.
  Wire16 LongPointerTo(std::size_t offset);

  // Sets bits of the header's first flags byte (RD, copied from a query).
  void SetFirstFlagsBits(std::uint8_t bits);

  // Counts the question just written.
  void EndQuestion();
  // Records from here on are counted in `section`; sections only go on.
  void StartSection(Section section);
  void BeginRecord(const Wire16& owner, const Wire16& type,
                   const Wire16& rrClass, const Wire32& ttl) {
    BeginRecordOwnedBy(owner, type, rrClass, ttl);
  }
  // A record whose owner is written out: a name's labels, or the root.
  void BeginRecordOwnedBy(std::span<const std::uint8_t> owner,
                          const Wire16& type, const Wire16& rrClass,
                          const Wire32& ttl);
  void EndRecord();

  std::size_t Offset() const { return position_; }
  bool Failed() const { return failed_; }
  void Fail() { failed_ = true; }
  // How far from the start the buffer has been written to or moved over.
  std::size_t Reach() const { return reach_; }

  // Fills the header's counts in and returns the message's length; 0 when
  // the builder failed, a record is still open, or no header was written.
  std::int32_t Finish();

 private:
  bool Reserve(std::size_t count) {
    if (failed_ || count > limit_ - position_) {
      failed_ = true;
      return false;
    }
    if (position_ + count > reach_) reach_ = position_ + count;
    return true;
  }

  std::uint8_t* begin_;
  std::size_t limit_;
  std::size_t position_ = 0;
  std::size_t reach_ = 0;
  std::size_t recordLengthAt_ = 0;  // 0: no record is open
  bool failed_ = false;
  std::uint16_t questions_ = 0;
  std::size_t section_ = 0;
  std::array<std::uint16_t, 3> records_{};  // answer, authority, additional
};

}  // namespace lumafendns
