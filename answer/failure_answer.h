// The failure answers: a header with one of three fixed flag words and an
// echo of the query's bytes after its header, cut at 100 bytes and stripped
// of trailing zero bytes.
#pragma once

#include "query/answer_context.h"
#include "server/receive_buffer.h"

namespace lumafendns {

// Failure codes.
inline constexpr int kServerFailure = 0;   // flags 80 02
inline constexpr int kEmptyNoError = 1;    // flags 80 00
inline constexpr int kRefused = 5;         // flags 80 05

int WriteOutFailure(AnswerContext& context, const ReceiveBuffer& query,
                    const QuestionRecord& question, const HeaderRecord& header,
                    int code);

}  // namespace lumafendns
