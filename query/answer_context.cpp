/*
 * Makes a context that knows its buffer size but has no buffer yet.
 */
#include "query/answer_context.h"

namespace lumafendns {

AnswerContext::AnswerContext(std::int32_t size) : bufferSize(size) {}

AnswerContext::~AnswerContext() = default;

void ReportFailure(AnswerContext& /*context*/, const char* /*operationName*/) {}

}  // namespace lumafendns
