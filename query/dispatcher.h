// The answer dispatcher: one received query in, one answer message out.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "query/answer_context.h"
#include "wire/header.h"
#include "wire/receive_buffer.h"

namespace lumafendns {

// Type classes of ClassifyQueryType; 0 is every type without a writer.
inline constexpr std::int32_t kOtherTypeClass = 0;

// The question-name text of the zone test: two labels of at most 31
// characters joined by a dot, and the terminating zero.
using QuestionNameText = std::array<char, 64>;

// The answer in the context's answer buffer, with answerLength set; or
// nullptr when there is no answer to send.
const std::uint8_t* GetDNSAnser(AnswerContext& context,
                                const ReceiveBuffer& query);

std::int32_t ClassifyQueryType(AnswerContext& context, const Wire16& qtype);
int populateHeader(AnswerContext& context, HeaderRecord& header,
                   const ReceiveBuffer& query, const QuestionRecord& question);
int JoinQueryLabels(AnswerContext& context, const QuestionRecord& question,
                    QuestionNameText& destination, int labelCount);
void UpperCaseName(std::span<char> text);

}  // namespace lumafendns
