/*
 * Turns the first four labels of a name back into dotted address text and compares it with the
 * host address. MatchReverseZone walks the raw request and BuildAddressFormat the parser's stored
 * copy of the name; both collect the labels in slots and join them through JoinSlotsReversed.
 * GetDomWithLabels goes the other way and splits a domain text into length-prefixed labels for a
 * pointer target.
 */
#include "reverse/reverse_name.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "query/kept_quirks.h"
#include "wire/constants.h"

namespace lumafendns {

namespace {

constexpr std::size_t kSlotCount = 4;
constexpr std::size_t kSlotChars = 3;
using LabelSlots = std::array<std::array<char, kSlotChars + 1>, kSlotCount>;

// A label length here is what the parser takes for one.
bool IsLabelLength(std::uint8_t byte) {
  return quirk::IsParsedLabelLength(byte);
}

// Slot 4, a dot, slot 3, a dot, slot 2, a dot, slot 1: at most 15
// characters and the terminating zero.
using AddressText = std::array<char, 16>;

// Labels 4, 3, 2 and 1 give 1.2.3.4. The three dots are written even between empty slots, so a
// name with only the labels 4 and 3 gives ..3.4, which cannot match an address that starts with a
// digit.
AddressText JoinSlotsReversed(const LabelSlots& slots) {
  AddressText text{};
  std::size_t position = 0;
  for (std::size_t k = kSlotCount; k-- > 0;) {
    const std::size_t length = strnlen(slots[k].data(), kSlotChars);
    std::memcpy(text.data() + position, slots[k].data(), length);
    position += length;
    if (k > 0) text[position++] = '.';
  }
  return text;
}

// labelNumber counts from one. A label longer than three characters leaves its slot empty instead
// of being cut, so 1234 cannot pass for 123.
template <typename ByteAt>
void FillSlot(LabelSlots& slots, std::size_t labelNumber, std::size_t length,
              std::size_t from, ByteAt byteAt) {
  if (labelNumber == 0 || labelNumber > kSlotCount || length > kSlotChars) {
    return;
  }
  for (std::size_t i = 0; i < length; ++i) {
    slots[labelNumber - 1][i] = static_cast<char>(byteAt(from + i));
  }
}

}  // namespace

bool BeginsWithHostAddress(const char* text, const HostText& hostAddress) {
  return quirk::BeginsWithHostText(
      text, hostAddress.data(), strnlen(hostAddress.data(), hostAddress.size()));
}

int MatchReverseZone(AnswerContext& context, const ReceiveBuffer& query,
                     const HostText& hostAddress) {
  const std::int64_t requestLength = std::clamp<std::int64_t>(
      context.requestLength, 0, static_cast<std::int64_t>(query.size()));
  LabelSlots slots{};
  std::size_t cursor = kQuestionOffset;
  std::size_t labelCount = 0;
  std::size_t lastLength = 0;
  auto byteAt = [&](std::size_t offset) { return query.At(offset); };
  const auto afterHeader = static_cast<std::int64_t>(kHeaderSize);
  // The cursor does not move on every pass, so the bytes after the header bound the number of
  // passes. A request with no such bytes leaves every slot empty.
  for (std::int64_t pass = 0; pass < requestLength - afterHeader; ++pass) {
    const std::uint8_t byte = query.At(cursor);
    if (IsLabelLength(byte)) {
      ++labelCount;
      lastLength = byte;
      ++cursor;
      FillSlot(slots, labelCount, lastLength, cursor, byteAt);
    }
    if (labelCount == kSlotCount) break;
    // Steps over a label only while it ends before the request does; otherwise the cursor stays,
    // and the pass limit or a fourth label ends the loop.
    if (static_cast<std::int64_t>(cursor) <
        requestLength - static_cast<std::int64_t>(lastLength)) {
      cursor += lastLength;
    }
  }
  const AddressText text = JoinSlotsReversed(slots);
  return BeginsWithHostAddress(text.data(), hostAddress) ? 1 : 0;
}

void BuildAddressFormat(AnswerContext& /*context*/, NameWorkArea& buffer) {
  LabelSlots slots{};
  auto byteAt = [&](std::size_t offset) -> std::uint8_t {
    return offset < buffer.size() ? buffer[offset] : 0;
  };
  std::size_t cursor = 0;
  std::size_t labelCount = 0;
  while (labelCount < kSlotCount) {
    const std::uint8_t length = byteAt(cursor);
    if (!IsLabelLength(length)) break;
    ++labelCount;
    ++cursor;
    FillSlot(slots, labelCount, length, cursor, byteAt);
    cursor += length;
  }
  const AddressText text = JoinSlotsReversed(slots);
  // The slots hold copies by now, so the name can be overwritten. Clearing 18 bytes and copying 16
  // leaves zeros at offsets 16 and 17.
  std::fill_n(buffer.begin(), kAddressTextWidth, 0);
  std::memcpy(buffer.data(), text.data(), text.size());
}

// Splits at the first dot: example.com becomes 7 example 3 com, and the result is 7 + 3 + 2 = 12.
// No final zero is written, so the destination must come in zeroed, as FindDomainTarget's does.
int GetDomWithLabels(AnswerContext& /*context*/, NameWorkArea& destination,
                     const DomainText& name) {
  const std::string_view text(name.data(), strnlen(name.data(), name.size()));
  const std::size_t dot = text.find('.');
  std::string_view first;
  std::string_view second;
  if (dot != std::string_view::npos) {
    first = text.substr(0, dot);
    second = text.substr(dot + 1);
  }
  std::size_t position = 0;
  for (const std::string_view label : {first, second}) {
    destination.at(position++) = static_cast<std::uint8_t>(label.size());
    for (const char c : label) {
      destination.at(position++) = static_cast<std::uint8_t>(c);
    }
  }
  return static_cast<int>(first.size() + second.size() + 2);
}

}  // namespace lumafendns
