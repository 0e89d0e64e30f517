// The pieces every positive answer begins with: the header, the echoed
// question, and the pointer to the part of the question name that names the
// served domain.
#pragma once

#include <cstdint>

#include "answer/answer_cursor.h"
#include "query/answer_context.h"
#include "query/exact_question.h"

namespace lumafendns {

// Status results of the header and question writers.
inline constexpr int kWriteOk = 0;
inline constexpr int kWriteFailed = 1;
// The status variable's starting value in the answer writers; never returned.
inline constexpr int kStatusUnset = 999;

int WriteOutAHeader(AnswerContext& context, AnswerCursor& cursor,
                    const HeaderRecord& header);
int WriteOutAQuery(AnswerContext& context, AnswerCursor& cursor,
                   const QuestionRecord& question);
int GetDomainNmaePointer(AnswerContext& context, const QuestionRecord& question,
                         Wire16& destination, int labelCount);

// The domain-name pointer for the question, C0 0C unless it has 3 labels.
Wire16 DomainPointer(AnswerContext& context, const QuestionRecord& question,
                     int labelCount);

// True when the question is echoed in raw form (a pointer question).
bool EchoesRawName(const QuestionRecord& question);

// The query's exact question, copied as it was sent.
void PutExactQuestion(AnswerCursor& cursor, const ReceiveBuffer& query,
                      const ExactQuestion& exact);

// Writes the header and the question as every positive answer begins; false
// when either writer reported failure, so the answer stops there.
bool WriteHeaderAndQuestion(AnswerContext& context, AnswerCursor& cursor,
                            const HeaderRecord& header,
                            const QuestionRecord& question);

}  // namespace lumafendns
