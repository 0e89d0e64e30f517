#include "query/exact_question.h"

#include <algorithm>
#include <span>

namespace lumafendns {

namespace {

std::uint16_t Read16(const ReceiveBuffer& query, std::size_t offset) {
  return static_cast<std::uint16_t>(query.At(offset) << 8 | query.At(offset + 1));
}

// Compares bytes of the query, from the question's start on, with what the
// parser's record says; false at the first difference.
class EchoComparison {
 public:
  explicit EchoComparison(const ReceiveBuffer& query) : query_(query) {}

  bool Same(std::uint8_t byte) { return query_.At(position_++) == byte; }
  bool Same(std::span<const std::uint8_t> bytes) {
    return std::all_of(bytes.begin(), bytes.end(),
                       [this](std::uint8_t b) { return Same(b); });
  }
  // A length byte and its label's text, when the record holds the text.
  bool SameLabel(std::uint8_t length, const std::array<std::uint8_t, 256>& text) {
    if (length == 0) return true;
    if (length > kLongestLabel) return false;
    return Same(length) && Same(std::span(text.data(), length));
  }
  std::size_t Position() const { return position_; }

 private:
  const ReceiveBuffer& query_;
  std::size_t position_ = kQuestionOffset;
};

}  // namespace

std::uint16_t ExactQuestion::Type(const ReceiveBuffer& query) const {
  return Read16(query, kQuestionOffset + nameLength);
}

std::uint16_t ExactQuestion::Class(const ReceiveBuffer& query) const {
  return Read16(query, kQuestionOffset + nameLength + 2);
}

std::string_view ExactQuestion::Label(const ReceiveBuffer& query,
                                      std::size_t index) const {
  if (index >= labelCount) return {};
  const std::size_t at = labelOffsets[index];
  return {reinterpret_cast<const char*>(query.data()) + at + 1, query.At(at)};
}

std::optional<ExactQuestion> FindExactQuestion(const ReceiveBuffer& query,
                                               std::int32_t requestLength) {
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
    exact.labelOffsets[exact.labelCount++] = static_cast<std::uint16_t>(at);
    at += 1 + length;
  }
  exact.nameLength = at + 1 - kQuestionOffset;
  if (exact.End() > datagramEnd) return std::nullopt;  // type or class cut
  return exact;
}

bool EchoIsExactQuestion(const QuestionRecord& question, bool raw,
                         const ReceiveBuffer& query,
                         const std::optional<ExactQuestion>& exact) {
  if (!exact) return false;
  EchoComparison echo(query);
  bool same = true;
  if (raw) {
    same = echo.Same(std::span(question.label1.data(), question.label1Length));
  } else {
    same = echo.SameLabel(question.label1Length, question.label1) &&
           echo.SameLabel(question.label2Length, question.label2) &&
           echo.SameLabel(question.label3Length, question.label3);
  }
  return same && echo.Same(question.rootByte) && echo.Same(question.qtype) &&
         echo.Same(question.qclass) && echo.Position() == exact->End();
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
