#include "query/question_parser.h"

#include <cstdint>
#include <string_view>

#include "query/kept_quirks.h"
#include "wire/constants.h"
#include "wire/message_view.h"

namespace lumafendns {

namespace {

bool IsShortLength(std::uint8_t byte) {
  return quirk::IsParsedLabelLength(byte);
}

// The first label is taken when its length byte reads, signed, at most 31.
bool TakesFirstLabel(std::uint8_t byte) {
  return static_cast<std::int8_t>(byte) <= quirk::kLongestParsedLabel;
}

bool InWindow(std::size_t cursor) { return cursor < quirk::kParseWindow; }

void CopyFrom(const ReceiveBuffer& query, std::size_t from, std::size_t count,
              LabelText& text) {
  for (std::size_t i = 0; i < count; ++i) text[i] = query.At(from + i);
}

// Takes a second or third label at the cursor; false when there is none.
bool TakeLabel(const ReceiveBuffer& query, std::size_t& cursor,
               std::uint8_t& length, LabelText& text,
               std::uint8_t* offset) {
  if (!InWindow(cursor) || !IsShortLength(query.At(cursor))) {
    return false;
  }
  if (offset != nullptr) *offset = static_cast<std::uint8_t>(cursor);
  length = query.At(cursor);
  CopyFrom(query, cursor + 1, length, text);
  cursor += 1 + length;
  return true;
}

constexpr std::string_view kArpa = "arpa";

// "arpa" in any letter case at offset p.
bool MatchesArpa(const ReceiveBuffer& query, std::size_t p) {
  std::array<char, kArpa.size()> word{};
  for (std::size_t i = 0; i < word.size(); ++i) {
    word[i] = static_cast<char>(query.At(p + i));
  }
  return EqualsIgnoringCase(std::string_view(word.data(), word.size()), kArpa);
}

// The raw wire form of a name of four or more labels, from its first length
// byte through "arpa" when that word lies within the scanned range.
void KeepRawName(const ReceiveBuffer& query, QuestionRecord& question) {
  for (std::size_t p = question.label1Offset; InWindow(p); ++p) {
    if (MatchesArpa(query, p)) {
      question.label1Length =
          static_cast<std::uint8_t>(p - kQuestionOffset + kArpa.size());
      break;
    }
  }
  if (question.label1Length <= kLongestCopiedLabel) {
    question.label1.fill(0);
    CopyFrom(query, kQuestionOffset, question.label1Length, question.label1);
  }
}

}  // namespace

int populateQuery(AnswerContext& /*context*/, QuestionRecord& question,
                  const ReceiveBuffer& query) {
  if (query.At(kQuestionOffset) == 0) return 0;  // the root name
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
      if (InWindow(cursor) && IsShortLength(query.At(cursor))) {
        ++labelCount;
        KeepRawName(query, question);
      }
    }
  }
  question.rootByte = 0;
  if (labelCount < kReverseLabelCount) {
    question.qtype = {query.At(cursor + 1), query.At(cursor + 2)};
  } else {
    question.qtype = wire::kTypePTR;
  }
  question.qclass = wire::kClassIN;
  return labelCount;
}

}  // namespace lumafendns
