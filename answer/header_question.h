// The pieces every answer begins with: the header, the echoed question, and
// the pointer to the part of the question name that names the served
// domain.
//
// The functions named in the system's own mixed style (WriteOutAHeader,
// GetDomainNmaePointer, populateAnswerARec, WRiteoutPTRRec and the others
// of query/, answer/ and reverse/) keep the signatures the system fixes for
// them, unread parameters included (those are left unnamed) and results
// such as the status 0 for success or the always-0 result of
// GetDomainNmaePointer. The helpers around them use std::optional for
// "a value or nothing" and bool for success.
#pragma once

#include <cstdint>

#include "query/answer_context.h"
#include "wire/message_view.h"
#include "wire/answer_cursor.h"

namespace lumafendns {

// Status results of the header and question writers.
inline constexpr int kWriteOk = 0;
inline constexpr int kWriteFailed = 1;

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
