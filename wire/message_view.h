// A DNS message as it was received: its bytes and its length together.
// Reads the header's fields, the exact question, names with their
// compression pointers followed, and the records after the question, each
// within the message's length: no read passes its end, and no pointer
// chain can loop.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "wire/bytes.h"
#include "wire/constants.h"
#include "wire/receive_buffer.h"

namespace lumafendns {

// The message's first question exactly as it was sent, from offset 12: a
// name of labels of 1 to 63 bytes (no compression pointer) ending in the
// root byte, at most 255 bytes long, then its type and class, every byte
// inside the message. QDCOUNT is not read.
struct ExactQuestion {
  std::size_t nameLength = 0;  // length bytes, labels and the root byte
  std::size_t labelCount = 0;
  std::uint16_t type = 0;
  std::uint16_t qclass = 0;

  // Name, type and class.
  std::size_t Length() const { return nameLength + kQuestionFixedSize; }
  std::size_t End() const { return kQuestionOffset + Length(); }
};

// A name read from a message with its pointers followed: the name in wire
// form without compression, and where it ends where it stands.
struct ReadName {
  std::array<std::uint8_t, kLongestName> wire{};  // labels and the root byte
  std::size_t length = 0;      // bytes of `wire` used
  std::size_t labelCount = 0;  // the root not counted
  std::size_t end = 0;  // message offset just past the name (or its pointer)

  // Dotted, with the final dot ("." for the root). A dot or backslash in
  // a label is escaped with a backslash, other bytes outside the printable
  // ASCII range as \DDD.
  std::string Text() const;
};

enum class Section : std::uint8_t { kAnswer, kAuthority, kAdditional };

// One resource record after the question.
struct RecordView {
  Section section = Section::kAnswer;
  std::size_t ownerOffset = 0;  // the owner name's first byte
  std::uint16_t type = 0;
  std::uint16_t rrClass = 0;
  std::uint32_t ttl = 0;
  std::size_t dataOffset = 0;  // RDATA's first byte
  std::uint16_t dataLength = 0;

  std::size_t End() const { return dataOffset + dataLength; }
};

class RecordWalk;

class MessageView {
 public:
  MessageView() = default;
  explicit MessageView(std::span<const std::uint8_t> bytes)
      : bytes_(bytes.data()), length_(bytes.size()) {}
  // The first `length` bytes of a received datagram; a length below 0 or
  // past the buffer is taken as 0 or the buffer's size.
  MessageView(const ReceiveBuffer& buffer, std::int32_t length);

  const std::uint8_t* Data() const { return bytes_; }
  std::size_t Length() const { return length_; }
  // Whether `count` bytes from `offset` lie inside the message.
  bool Holds(std::size_t offset, std::size_t count) const {
    return offset <= length_ && count <= length_ - offset;
  }
  // A byte of the message; 0 at or past its end.
  std::uint8_t At(std::size_t offset) const {
    return offset < length_ ? bytes_[offset] : 0;
  }
  std::uint16_t Read16(std::size_t offset) const {
    return FromWire16({At(offset), At(offset + 1)});
  }
  std::uint32_t Read32(std::size_t offset) const {
    return static_cast<std::uint32_t>(Read16(offset)) << 16 |
           Read16(offset + 2);
  }

  // The header. Each field reads 0 where a message shorter than the
  // header lacks it.
  bool HasHeader() const { return length_ >= kHeaderSize; }
  Wire16 Id() const { return {At(header_offset::kId), At(header_offset::kId + 1)}; }
  std::uint8_t FirstFlagsByte() const { return At(header_offset::kFlags); }
  std::uint8_t SecondFlagsByte() const { return At(header_offset::kFlags + 1); }
  bool IsResponse() const { return (FirstFlagsByte() & kQrBit) != 0; }
  std::uint8_t Opcode() const {
    return static_cast<std::uint8_t>((FirstFlagsByte() & kOpcodeBits) >>
                                     kOpcodeShift);
  }
  bool Authoritative() const { return (FirstFlagsByte() & kAaBit) != 0; }
  bool Truncated() const { return (FirstFlagsByte() & kTcBit) != 0; }
  bool RecursionDesired() const { return (FirstFlagsByte() & kRdBit) != 0; }
  bool RecursionAvailable() const { return (SecondFlagsByte() & kRaBit) != 0; }
  std::uint8_t Rcode() const { return SecondFlagsByte() & kRcodeBits; }
  std::uint16_t QuestionCount() const { return Read16(header_offset::kQdcount); }
  std::uint16_t Count(Section section) const;

  // The exact question, or nothing when the message holds none.
  std::optional<ExactQuestion> Question() const;
  // The text of the exact question's label `index` (from 0), as sent.
  std::string_view QuestionLabel(const ExactQuestion& question,
                                 std::size_t index) const;
  // The offset of that label's length byte.
  std::size_t QuestionLabelOffset(const ExactQuestion& question,
                                  std::size_t index) const;

  // The name at `offset`, pointers followed; nothing when it runs past the
  // message, a label is longer than 63 bytes, the name is longer than 255,
  // or a pointer does not point strictly back, to a label before every
  // byte of the name read so far.
  std::optional<ReadName> NameAt(std::size_t offset) const;
  // Where that name ends where it stands (NameAt's `end`), by the same
  // rules, without copying it: the walk over the records reads owners so.
  // Each label and pointer it reads, pointers followed, takes its bytes
  // from `budget`; nothing when they would take more than is left.
  std::optional<std::size_t> NameEnd(std::size_t offset, std::size_t& budget) const;

  // The records of the answer, authority and additional sections, after
  // QDCOUNT questions.
  RecordWalk Records() const;

 private:
  // NameAt and NameEnd: reads the name at `offset`, into `name` when it is
  // given and from `budget` when that is; returns its end, or nothing.
  std::optional<std::size_t> ReadNameAt(std::size_t offset, ReadName* name,
                                        std::size_t* budget) const;

  const std::uint8_t* bytes_ = nullptr;
  std::size_t length_ = 0;
};

// Walks the records section by section, as many as the header counts.
// Stops at the end of the counted records, or at the first question or
// record that does not fit: a bad owner name, or fixed fields or data past
// the message's end. Its names, pointers followed, may read together the
// message's length and four longest names: a query's question, OPT and
// signature fit however they are compressed, and no chain of pointers
// that every owner follows again makes a walk cost more than a few reads
// of the message.
class RecordWalk {
 public:
  explicit RecordWalk(const MessageView& message);

  // The next record, or nothing once the walk has stopped.
  std::optional<RecordView> Next();
  // True when the walk stopped on bytes that do not fit, not at the end.
  bool Failed() const { return failed_; }
  // The offset just past the last question or record read.
  std::size_t Position() const { return position_; }

 private:
  bool Stop();

  MessageView message_;
  std::size_t position_ = kHeaderSize;
  std::array<std::uint32_t, 3> left_{};  // records left in each section
  std::size_t section_ = 0;
  std::size_t nameBudget_ = 0;  // the bytes its names may still read
  bool failed_ = false;
  bool done_ = false;
};

// ASCII letters compared without regard to case.
bool EqualsIgnoringCase(std::string_view a, std::string_view b);

}  // namespace lumafendns
