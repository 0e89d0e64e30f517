/*
 * Walks a message's bytes label by label and record by record, giving nothing as soon as a piece
 * does not fit. Question takes plain labels only, while ReadNameAt follows pointers and does the
 * work for both NameAt, which copies the name, and NameEnd, which draws on a caller's budget.
 * RecordWalk passes the questions when it is built, then Next reads one record per call and leaves
 * the position at the next. Questions and owners share one budget, and the first misfit ends the
 * walk for good.
 */
#include "wire/message_view.h"

#include <algorithm>

namespace lumafendns {

namespace {

constexpr std::size_t kSectionCount = 3;
// The bytes a walk's names may read past the message's own length.
constexpr std::size_t kWalkNameAllowance = 4 * kLongestName;

// Both top bits must be set; 0x40 or 0x80 alone is not a pointer and fails the callers' label
// length check instead.
bool IsPointer(std::uint8_t lengthByte) {
  return (lengthByte & kPointerBits) == kPointerBits;
}

// A byte of a label as a name's text shows it.
void AppendLabelByte(std::string& text, std::uint8_t byte) {
  constexpr std::uint8_t kFirstPrintable = 0x21;  // after the space
  constexpr std::uint8_t kLastPrintable = 0x7E;
  // Unescaped, a dot inside a label would read as the end of that label.
  if (byte == '.' || byte == '\\') {
    text += '\\';
    text += static_cast<char>(byte);
  } else if (byte >= kFirstPrintable && byte <= kLastPrintable) {
    text += static_cast<char>(byte);
  } else {
    text += '\\';
    // Three digits every time, so a digit after the escape stays apart: byte 7 gives \007, a space
    // \032.
    text += static_cast<char>('0' + byte / 100);
    text += static_cast<char>('0' + byte / 10 % 10);
    text += static_cast<char>('0' + byte % 10);
  }
}

}  // namespace

// The clamp runs on the signed value, before the cast: -1 becomes 0 here, where casting first
// would make it a huge length.
MessageView::MessageView(const ReceiveBuffer& buffer, std::int32_t length)
    : bytes_(buffer.data()),
      length_(static_cast<std::size_t>(std::clamp<std::int32_t>(
          length, 0, static_cast<std::int32_t>(buffer.size())))) {}

std::uint16_t MessageView::Count(Section section) const {
  switch (section) {
    case Section::kAnswer:
      return Read16(header_offset::kAncount);
    case Section::kAuthority:
      return Read16(header_offset::kNscount);
    case Section::kAdditional:
      break;
  }
  return Read16(header_offset::kArcount);
}

std::optional<ExactQuestion> MessageView::Question() const {
  ExactQuestion exact;
  std::size_t at = kQuestionOffset;
  while (true) {
    if (at >= length_) return std::nullopt;
    const std::uint8_t length = bytes_[at];
    if (length == 0) break;
    if (length > kLongestLabel) return std::nullopt;  // a pointer, or worse
    // Leaves room for the root byte: labels taking 254 bytes pass and make a 255-byte name, 255
    // are refused.
    if (at + 1 + length - kQuestionOffset >= kLongestName) return std::nullopt;
    ++exact.labelCount;
    // This may step past the message when the label is cut short; the check at the top of the loop
    // catches it before another read.
    at += 1 + length;
  }
  // `at` stands on the root byte, so 1 is added for it: for the labels "a" and "bc" it is 17, and
  // the name is 6 bytes long.
  exact.nameLength = at + 1 - kQuestionOffset;
  if (!Holds(kQuestionOffset, exact.Length())) return std::nullopt;
  exact.type = Read16(kQuestionOffset + exact.nameLength);
  exact.qclass = Read16(kQuestionOffset + exact.nameLength + 2);
  return exact;
}

// Reads length bytes without a bounds check, so `question` must come from Question() on this same
// message. An index at or past labelCount gives the root byte's offset.
std::size_t MessageView::QuestionLabelOffset(const ExactQuestion& question,
                                             std::size_t index) const {
  std::size_t at = kQuestionOffset;
  for (std::size_t i = 0; i < index && i < question.labelCount; ++i) {
    at += 1 + bytes_[at];
  }
  return at;
}

std::string_view MessageView::QuestionLabel(const ExactQuestion& question,
                                            std::size_t index) const {
  if (index >= question.labelCount) return {};
  const std::size_t at = QuestionLabelOffset(question, index);
  // The view points into the message's own bytes and is good only as long as they are.
  return {reinterpret_cast<const char*>(bytes_) + at + 1, bytes_[at]};
}

std::optional<ReadName> MessageView::NameAt(std::size_t offset) const {
  ReadName name;
  if (!ReadNameAt(offset, &name, nullptr)) return std::nullopt;
  return name;
}

// What was read before a failure stays taken from `budget`.
std::optional<std::size_t> MessageView::NameEnd(std::size_t offset,
                                                std::size_t& budget) const {
  return ReadNameAt(offset, nullptr, &budget);
}

std::optional<std::size_t> MessageView::ReadNameAt(std::size_t offset, ReadName* name,
                                                   std::size_t* budget) const {
  // Takes `bytes` from the budget, when there is one; false when it cannot.
  const auto take = [budget](std::size_t bytes) {
    if (budget == nullptr) return true;
    if (bytes > *budget) return false;
    *budget -= bytes;
    return true;
  };
  std::size_t at = offset;
  std::size_t lowest = offset;  // no pointer may reach this or beyond
  std::size_t nameLength = 0;
  std::optional<std::size_t> end;  // set at the first pointer
  while (true) {
    if (at >= length_) return std::nullopt;
    const std::uint8_t length = bytes_[at];
    if (IsPointer(length)) {
      if (!Holds(at, 2)) return std::nullopt;
      const std::size_t target = Read16(at) & kPointerOffsetMask;
      // Each jump must land below the one before, so a chain runs out of offsets and cannot loop:
      // after a jump to 40, a pointer met there may go to 39 at most, even if labels were read
      // past 40.
      if (target >= lowest || !take(2)) return std::nullopt;
      // Only the first pointer sets the end, since whatever follows the name in place comes after
      // those two bytes.
      if (!end) end = at + 2;
      at = target;
      lowest = target;
      continue;
    }
    if (length > kLongestLabel) return std::nullopt;  // 0x40 and 0x80 kinds
    // The root byte is counted here too, which keeps the copy below inside the 255 bytes of
    // `wire`.
    if (nameLength + 1 + length > kLongestName) return std::nullopt;
    if (!Holds(at, 1u + length) || !take(1u + length)) return std::nullopt;
    if (name != nullptr) {
      std::copy_n(bytes_ + at, 1u + length, name->wire.begin() + nameLength);
      if (length != 0) ++name->labelCount;
    }
    nameLength += 1u + length;
    at += 1u + length;
    if (length == 0) break;
  }
  if (!end) end = at;
  if (name != nullptr) {
    name->length = nameLength;
    name->end = *end;
  }
  return end;
}

RecordWalk MessageView::Records() const { return RecordWalk(*this); }

std::string ReadName::Text() const {
  // The root has no labels, so the loop below would give an empty text for it.
  if (labelCount == 0) return ".";
  std::string text;
  std::size_t at = 0;
  while (at < length && wire[at] != 0) {
    const std::size_t labelLength = wire[at];
    for (std::size_t i = 1; i <= labelLength; ++i) {
      AppendLabelByte(text, wire[at + i]);
    }
    text += '.';
    at += 1 + labelLength;
  }
  return text;
}

RecordWalk::RecordWalk(const MessageView& message)
    : message_(message), nameBudget_(message.Length() + kWalkNameAllowance) {
  if (!message_.HasHeader()) {
    failed_ = true;
    done_ = true;
    return;
  }
  // With QDCOUNT 0 the records are read straight after the header. A large false count costs
  // little, as the loop stops at the first question that does not fit.
  for (std::size_t q = 0; q < message_.QuestionCount(); ++q) {
    const std::optional<std::size_t> nameEnd = message_.NameEnd(position_, nameBudget_);
    if (!nameEnd || !message_.Holds(*nameEnd, kQuestionFixedSize)) {
      Stop();
      return;
    }
    position_ = *nameEnd + kQuestionFixedSize;
  }
  // The cast relies on Section's values running 0, 1, 2 in the order the sections are sent.
  for (std::size_t s = 0; s < kSectionCount; ++s) {
    left_[s] = message_.Count(static_cast<Section>(s));
  }
}

bool RecordWalk::Stop() {
  failed_ = true;
  done_ = true;
  return false;
}

std::optional<RecordView> RecordWalk::Next() {
  if (done_) return std::nullopt;
  while (section_ < kSectionCount && left_[section_] == 0) ++section_;
  // All counted records are read: the walk is done but not failed, even if bytes follow the last
  // record.
  if (section_ == kSectionCount) {
    done_ = true;
    return std::nullopt;
  }
  const std::optional<std::size_t> ownerEnd = message_.NameEnd(position_, nameBudget_);
  if (!ownerEnd || !message_.Holds(*ownerEnd, kRecordFixedSize)) {
    Stop();
    return std::nullopt;
  }
  RecordView record;
  record.section = static_cast<Section>(section_);
  record.ownerOffset = position_;
  const std::size_t fixed = *ownerEnd;
  record.type = message_.Read16(fixed);
  record.rrClass = message_.Read16(fixed + 2);
  record.ttl = message_.Read32(fixed + 4);
  record.dataLength = message_.Read16(fixed + 8);
  record.dataOffset = fixed + kRecordFixedSize;
  if (!message_.Holds(record.dataOffset, record.dataLength)) {
    Stop();
    return std::nullopt;
  }
  // Moved only once the whole record fits, so after a failure Position() still gives the end of
  // the last good one.
  position_ = record.End();
  --left_[section_];
  return record;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  auto fold = [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  };
  // Sizes are compared first because std::equal reads as many characters from `b` as `a` has.
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(),
                    [&](char x, char y) { return fold(x) == fold(y); });
}

}  // namespace lumafendns
