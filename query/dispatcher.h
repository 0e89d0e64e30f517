// The answer dispatcher: one received query in, one answer message out.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "query/answer_context.h"
#include "query/zone_test.h"
#include "wire/receive_buffer.h"

namespace lumafendns {

// Type classes of ClassifyQueryType; 0 is every type without a writer.
inline constexpr std::int32_t kOtherTypeClass = 0;

// The answer in the context's answer buffer, with answerLength set; or
// nullptr when there is no answer to send. Every failure on the way, a
// writer's or a thrown one, gives the server failure answer, never part of
// an answer. A context handed in again keeps its buffer and records.
const std::uint8_t* GetDNSAnser(AnswerContext& context,
                                const ReceiveBuffer& query);

// The type the status counter counts `query` under, once GetDNSAnser has
// read it in `context`.
std::int32_t CountedQueryType(const AnswerContext& context,
                              const ReceiveBuffer& query);

std::int32_t ClassifyQueryType(AnswerContext& context, const Wire16& qtype);
int populateHeader(AnswerContext& context, HeaderRecord& header,
                   const ReceiveBuffer& query, const QuestionRecord& question);

}  // namespace lumafendns
