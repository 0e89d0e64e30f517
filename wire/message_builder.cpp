/*
 * Lays out a DNS message in a caller's buffer and counts its questions and records on the way.
 * PutHeader must come first, because Finish writes the counts at fixed offsets from the buffer's
 * start. A failure only sets `failed_`, which turns later writes into no-ops and makes Finish
 * return 0, so callers need no check after each step.
 */
#include "wire/message_builder.h"

#include <cstring>

namespace lumafendns {

namespace {

constexpr std::size_t kLargestCount = 0xFFFF;
constexpr std::size_t kLargestOneBytePointer = 0xFF;

}  // namespace

void MessageBuilder::PutHeader(const Wire16& id, const Wire16& flags) {
  constexpr std::array<std::uint8_t, kHeaderSize - header_offset::kQdcount>
      kCountsLeftToFinish{};
  Put(id);
  Put(flags);
  Put(kCountsLeftToFinish);
}

Wire16 MessageBuilder::PointerTo(std::size_t offset) {
  if (offset > kLargestOneBytePointer) {
    failed_ = true;
    // Only a placeholder: the builder has failed by now, so Put will not write it.
    return {kPointerBits, 0};
  }
  return {kPointerBits, static_cast<std::uint8_t>(offset)};
}

Wire16 MessageBuilder::LongPointerTo(std::size_t offset) {
  if (offset > kPointerOffsetMask) {
    failed_ = true;
    return {kPointerBits, 0};
  }
  // Offset 0x123 gives C1 23: the high six offset bits share a byte with the pointer bits.
  return {static_cast<std::uint8_t>(kPointerBits | offset >> 8),
          static_cast<std::uint8_t>(offset & 0xFF)};
}

void MessageBuilder::SetFirstFlagsBits(std::uint8_t bits) {
  if (failed_ || position_ < kHeaderSize) {
    failed_ = true;
    return;
  }
  begin_[header_offset::kFlags] |= bits;
}

void MessageBuilder::EndQuestion() {
  if (questions_ == kLargestCount) failed_ = true;
  ++questions_;
}

void MessageBuilder::StartSection(Section section) {
  const auto index = static_cast<std::size_t>(section);
  if (index < section_ || recordLengthAt_ != 0) failed_ = true;
  section_ = index;
}

void MessageBuilder::BeginRecordOwnedBy(std::span<const std::uint8_t> owner,
                                        const Wire16& type,
                                        const Wire16& rrClass,
                                        const Wire32& ttl) {
  if (recordLengthAt_ != 0) failed_ = true;
  Put(owner.data(), owner.size());
  Put(type);
  Put(rrClass);
  Put(ttl);
  // Leaves no record open after a failed write. Otherwise position_ is at least 8 by now, so 0 can
  // stand for no open record.
  if (failed_) return;
  recordLengthAt_ = position_;
  Skip(sizeof(Wire16));
}

void MessageBuilder::EndRecord() {
  if (recordLengthAt_ == 0) failed_ = true;
  if (failed_) return;
  // With RDLENGTH at offset 39 and a four-byte address after it, position_ is 45 and the length is
  // 45 - 39 - 2 = 4.
  const std::size_t dataLength = position_ - recordLengthAt_ - sizeof(Wire16);
  if (dataLength > kLargestCount || records_[section_] == kLargestCount) {
    failed_ = true;
    return;
  }
  const Wire16 length = ToWire16(static_cast<std::uint16_t>(dataLength));
  std::memcpy(begin_ + recordLengthAt_, length.data(), length.size());
  recordLengthAt_ = 0;
  ++records_[section_];
}

std::int32_t MessageBuilder::Finish() {
  if (failed_ || recordLengthAt_ != 0 || position_ < kHeaderSize) return 0;
  const Wire16 counts[] = {ToWire16(questions_), ToWire16(records_[0]),
                           ToWire16(records_[1]), ToWire16(records_[2])};
  std::size_t at = header_offset::kQdcount;
  for (const Wire16& count : counts) {
    std::memcpy(begin_ + at, count.data(), count.size());
    at += count.size();
  }
  return static_cast<std::int32_t>(position_);
}

}  // namespace lumafendns
