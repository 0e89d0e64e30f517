// The name-server answer (the host ns111 in the domain) and the mail answer
// (the host mail in the domain, preference 10).
#pragma once

#include "query/answer_context.h"

namespace lumafendns {

int WriteOutNS(AnswerContext& context, const QuestionRecord& question,
               const HeaderRecord& header, const AddressRecord& address,
               int labelCount);
int WriteOutMX(AnswerContext& context, const QuestionRecord& question,
               const HeaderRecord& header, const AddressRecord& address,
               int labelCount);

}  // namespace lumafendns
