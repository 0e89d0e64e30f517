// The failure answers: the query's ID, one of four flag words, and the
// query's exact question when it has one; no records.
#pragma once

#include "query/answer_context.h"
#include "query/parsed_request.h"
#include "wire/message_builder.h"

namespace lumafendns {

// Failure codes. Any other code gives flags 80 00, which the dispatcher no
// longer asks for: an empty answer is the authoritative no-data answer.
inline constexpr int kServerFailure = 0;   // flags 80 02
inline constexpr int kNotImplemented = 4;  // the query's opcode kept, RCODE 4
inline constexpr int kRefused = 5;         // flags 80 05

void WriteOutFailure(AnswerContext& context, const ParsedRequest& request,
                     MessageBuilder& builder, int code);

}  // namespace lumafendns
