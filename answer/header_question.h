// The pieces every answer begins with: the header, the echoed question, and
// the pointer to the part of the question name that names the served
// domain.
//
// The functions named in the system's own mixed style (WriteOutAHeader,
// GetDomainNmaePointer, populateAnswerARec, WRiteoutPTRRec and the others
// of query/, answer/ and reverse/) keep those names; unread parameters are
// left unnamed. They write through the request's MessageBuilder and report
// nothing themselves: a failed write leaves the builder failed, and the
// dispatcher, which checks it once, answers with the server failure. The
// helpers around them use std::optional for "a value or nothing" and bool
// for success.
#pragma once

#include <cstdint>

#include "query/answer_context.h"
#include "query/parsed_request.h"
#include "wire/message_builder.h"

namespace lumafendns {

// Status results of the header and question writers.
inline constexpr int kWriteOk = 0;
inline constexpr int kWriteFailed = 1;

// The header record's ID and flags; the builder counts the sections.
int WriteOutAHeader(AnswerContext& context, MessageBuilder& builder,
                    const HeaderRecord& header);
// The question as the parser split it, counted as the answer's question.
int WriteOutAQuery(AnswerContext& context, MessageBuilder& builder,
                   const QuestionRecord& question);
int GetDomainNmaePointer(AnswerContext& context, const QuestionRecord& question,
                         Wire16& destination, int labelCount);

// The domain-name pointer for the question, C0 0C unless it has 3 labels.
Wire16 DomainPointer(AnswerContext& context, const QuestionRecord& question,
                     int labelCount);

// True when the question is echoed in raw form (a pointer question).
bool EchoesRawName(const QuestionRecord& question);

// The query's exact question, copied as it was sent, when it has one.
void PutExactQuestion(MessageBuilder& builder, const ParsedRequest& request);

}  // namespace lumafendns
