#include "query/question_parser.h"

#include <cstdint>
#include <string_view>

#include "query/exact_question.h"

namespace lumafendns {

namespace {

// Length bytes of the second and later labels lie at offsets up to 49.
constexpr std::size_t kLastLabelOffset = 49;
// A first label's text is copied when it is at most 49 bytes long.
constexpr std::uint8_t kLongestCopiedLabel = 49;

// 1 to 31: a byte that, read signed, lies between 1 and 31.
bool IsShortLength(std::uint8_t byte) { return byte >= 1 && byte <= 31; }

// The first label is taken when its length byte reads, signed, at most 31.
bool TakesFirstLabel(std::uint8_t byte) {
  return static_cast<std::int8_t>(byte) <= 31;
}

void CopyFrom(const ReceiveBuffer& query, std::size_t from, std::size_t count,
              std::array<std::uint8_t, 256>& text) {
  for (std::size_t i = 0; i < count; ++i) text[i] = query.At(from + i);
}

// Takes a second or third label at the cursor; false when there is none.
bool TakeLabel(const ReceiveBuffer& query, std::size_t& cursor,
               std::uint8_t& length, std::array<std::uint8_t, 256>& text,
               std::uint8_t* offset) {
  if (cursor > kLastLabelOffset || !IsShortLength(query.At(cursor))) {
    return false;
  }
  if (offset != nullptr) *offset = static_cast<std::uint8_t>(cursor);
  length = query.At(cursor);
  CopyFrom(query, cursor + 1, length, text);
  cursor += 1 + length;
  return true;
}

// "arpa" in any letter case at offset p.
bool MatchesArpa(const ReceiveBuffer& query, std::size_t p) {
  const char word[4] = {static_cast<char>(query.At(p)),
                        static_cast<char>(query.At(p + 1)),
                        static_cast<char>(query.At(p + 2)),
                        static_cast<char>(query.At(p + 3))};
  return EqualsIgnoringCase(std::string_view(word, 4), "arpa");
}

// The raw wire form of a name of four or more labels, from its first length
// byte through "arpa" when that word lies within the scanned range.
void KeepRawName(const ReceiveBuffer& query, QuestionRecord& question) {
  for (std::size_t p = question.label1Offset; p <= kLastLabelOffset; ++p) {
    if (MatchesArpa(query, p)) {
      question.label1Length = static_cast<std::uint8_t>(p - kQuestionOffset + 4);
      break;
    }
  }
  if (question.label1Length <= kLongestCopiedLabel) {
    question.label1.fill(0);
    CopyFrom(query, kQuestionOffset, question.label1Length, question.label1);
  }
}

}  // namespace

int populateQuery(AnswerContext& context, QuestionRecord& question,
                  const ReceiveBuffer& query) {
  if (query.At(kQuestionOffset) == 0) return 0;  // the root name
  try {
    std::size_t cursor = kQuestionOffset;
    int labelCount = 0;
    if (TakesFirstLabel(query.At(cursor))) {
      question.label1Offset = static_cast<std::uint8_t>(cursor);
      question.label1Length = query.At(cursor);
      if (question.label1Length <= kLongestCopiedLabel) {
        CopyFrom(query, cursor + 1, question.label1Length, question.label1);
      }
      cursor += 1 + question.label1Length;
      labelCount = 1;
    }
    if (TakeLabel(query, cursor, question.label2Length, question.label2,
                  &question.label2Offset)) {
      ++labelCount;
      if (TakeLabel(query, cursor, question.label3Length, question.label3,
                    nullptr)) {
        ++labelCount;
        if (cursor <= kLastLabelOffset && IsShortLength(query.At(cursor))) {
          ++labelCount;
          KeepRawName(query, question);
        }
      }
    }
    question.rootByte = 0;
    if (labelCount <= 3) {
      question.qtype = {query.At(cursor + 1), query.At(cursor + 2)};
    } else {
      question.qtype = {0x00, 0x0C};
    }
    question.qclass = {0x00, 0x01};
    return labelCount;
  } catch (...) {
    ReportFailure(context, "populateQuery");
    return 0;
  }
}

}  // namespace lumafendns
