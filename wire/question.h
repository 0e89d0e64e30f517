// The datagram's first question exactly as it was sent: a name of labels of
// 1 to 63 bytes ending in the root byte, at most 255 bytes long, followed by
// its type and class, every byte inside the received datagram. Answers echo
// this, and only this, as their question.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "wire/header.h"
#include "wire/receive_buffer.h"

namespace lumafendns {

inline constexpr std::size_t kLongestName = 255;  // root byte included
inline constexpr std::uint8_t kLongestLabel = 63;

struct ExactQuestion {
  std::size_t nameLength = 0;  // length bytes, labels and the root byte
  std::size_t labelCount = 0;

  // Name, type and class.
  std::size_t Length() const { return nameLength + 4; }
  std::size_t End() const { return kQuestionOffset + Length(); }
  std::uint16_t Type(const ReceiveBuffer& query) const;
  std::uint16_t Class(const ReceiveBuffer& query) const;
  // The text of label `index` (from 0), as sent.
  std::string_view Label(const ReceiveBuffer& query, std::size_t index) const;
};

// The first question of the `requestLength` bytes in `query`, or nothing
// when the datagram holds none.
std::optional<ExactQuestion> FindExactQuestion(const ReceiveBuffer& query,
                                               std::int32_t requestLength);

// ASCII letters compared without regard to case.
bool EqualsIgnoringCase(std::string_view a, std::string_view b);

}  // namespace lumafendns
