/*
 * Finds the first question in a ReceiveBuffer and reads its parts from there. FindExactQuestion
 * checks the name and keeps only its measures; Type, Class and Label work out their offsets from
 * those, so they need the same buffer with its contents unchanged.
 */
#include "wire/question.h"

#include <algorithm>

namespace lumafendns {

namespace {

std::uint16_t Read16(const ReceiveBuffer& query, std::size_t offset) {
  return FromWire16({query.At(offset), query.At(offset + 1)});
}

}  // namespace

// The type directly follows the root byte: with a nameLength of 13 it is at 25, and the class at
// 27.
std::uint16_t ExactQuestion::Type(const ReceiveBuffer& query) const {
  return Read16(query, kQuestionOffset + nameLength);
}

std::uint16_t ExactQuestion::Class(const ReceiveBuffer& query) const {
  return Read16(query, kQuestionOffset + nameLength + 2);
}

// The view points into `query`, so clearing or refilling the buffer changes its text.
std::string_view ExactQuestion::Label(const ReceiveBuffer& query,
                                      std::size_t index) const {
  if (index >= labelCount) return {};
  std::size_t at = kQuestionOffset;
  for (std::size_t i = 0; i < index; ++i) at += 1 + query.At(at);
  return {reinterpret_cast<const char*>(query.data()) + at + 1, query.At(at)};
}

std::optional<ExactQuestion> FindExactQuestion(const ReceiveBuffer& query,
                                               std::int32_t requestLength) {
  // The bound is the datagram's end, not the buffer's: the zeros after the datagram would
  // otherwise pass for a root byte, and a name cut short would look complete.
  const std::size_t datagramEnd = static_cast<std::size_t>(
      std::clamp<std::int32_t>(requestLength, 0,
                               static_cast<std::int32_t>(query.size())));
  ExactQuestion exact;
  std::size_t at = kQuestionOffset;
  while (true) {
    if (at >= datagramEnd) return std::nullopt;
    const std::uint8_t length = query.At(at);
    if (length == 0) break;
    if (length > kLongestLabel) return std::nullopt;  // a pointer, or worse
    if (at + 1 + length - kQuestionOffset >= kLongestName) return std::nullopt;
    ++exact.labelCount;
    at += 1 + length;
  }
  exact.nameLength = at + 1 - kQuestionOffset;
  if (exact.End() > datagramEnd) return std::nullopt;  // type or class cut
  return exact;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  auto fold = [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  };
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(),
                    [&](char x, char y) { return fold(x) == fold(y); });
}

}  // namespace lumafendns
