#include "query/answer_context.h"

namespace lumafendns {

void ReportFailure(AnswerContext& /*context*/, const char* /*operationName*/) {}

}  // namespace lumafendns
