// The question parser: up to three labels of the question name, or the raw
// form of a name of four or more labels (a reverse name), with its type.
#pragma once

#include "query/answer_context.h"
#include "wire/receive_buffer.h"

namespace lumafendns {

// populateQuery's result: 0 (no usable question), 1 to 3 labels taken, or
// kReverseLabelCount for a name of four or more labels.
inline constexpr int kReverseLabelCount = 4;

int populateQuery(AnswerContext& context, QuestionRecord& question,
                  const ReceiveBuffer& query);

}  // namespace lumafendns
