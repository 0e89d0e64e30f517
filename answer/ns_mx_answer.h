// The name-server answer (the host ns111 in the domain) and the mail answer
// (the host mail in the domain, preference 10).
#pragma once

#include "query/answer_context.h"
#include "query/parsed_request.h"
#include "wire/message_builder.h"

namespace lumafendns {

void WriteOutNS(AnswerContext& context, const ParsedRequest& request,
                const HeaderRecord& header, MessageBuilder& builder);
void WriteOutMX(AnswerContext& context, const ParsedRequest& request,
                const HeaderRecord& header, MessageBuilder& builder);

}  // namespace lumafendns
