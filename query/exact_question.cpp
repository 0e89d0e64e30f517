#include "query/exact_question.h"

#include <algorithm>
#include <span>

namespace lumafendns {

namespace {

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
  bool SameLabel(std::uint8_t length, const LabelText& text) {
    if (length == 0) return true;
    if (length > kLongestLabel) return false;
    return Same(length) && Same(std::span(text.data(), length));
  }
  std::size_t Position() const { return position_; }

 private:
  const ReceiveBuffer& query_;
  std::size_t position_ = kQuestionOffset;
};

// The name and its final zero, as the writers echo them.
bool SameName(EchoComparison& echo, const QuestionRecord& question, bool raw) {
  const bool same =
      raw ? echo.Same(std::span(question.label1.data(), question.label1Length))
          : echo.SameLabel(question.label1Length, question.label1) &&
                echo.SameLabel(question.label2Length, question.label2) &&
                echo.SameLabel(question.label3Length, question.label3);
  return same && echo.Same(question.rootByte);
}

}  // namespace

bool EchoIsExactQuestion(const QuestionRecord& question, bool raw,
                         const ReceiveBuffer& query,
                         const std::optional<ExactQuestion>& exact) {
  if (!exact) return false;
  EchoComparison echo(query);
  return SameName(echo, question, raw) && echo.Same(question.qtype) &&
         echo.Same(question.qclass) && echo.Position() == exact->End();
}

bool RawNameIsExactName(const QuestionRecord& question,
                        const ReceiveBuffer& query,
                        const std::optional<ExactQuestion>& exact) {
  if (!exact) return false;
  constexpr std::size_t kTypeAndClass = 4;
  EchoComparison echo(query);
  return SameName(echo, question, true) &&
         echo.Position() + kTypeAndClass == exact->End();
}

}  // namespace lumafendns
