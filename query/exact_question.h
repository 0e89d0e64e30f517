// Whether the question as the parser split it is the query's exact
// question.
#pragma once

#include <optional>

#include "query/answer_context.h"
#include "wire/message_view.h"

namespace lumafendns {

// Whether the question as the parser split it, written out the way the
// answer writers echo it, is byte for byte the exact question. `raw` is the
// reverse name's form: label1 holds the name's wire bytes.
bool EchoIsExactQuestion(const QuestionRecord& question, bool raw,
                         const ReceiveBuffer& query,
                         const std::optional<ExactQuestion>& exact);

// The same for the name alone, whatever type and class follow it: the
// reverse name's raw form, for a question whose type the parser did not
// record (it records PTR for every reverse name).
bool RawNameIsExactName(const QuestionRecord& question,
                        const ReceiveBuffer& query,
                        const std::optional<ExactQuestion>& exact);

}  // namespace lumafendns
