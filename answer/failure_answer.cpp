#include "answer/failure_answer.h"

#include "answer/answer_cursor.h"
#include "answer/header_question.h"
#include "query/exact_question.h"

namespace lumafendns {

namespace {

constexpr std::uint8_t kOpcodeBits = 0x78;

Wire16 FailureFlags(int code, const ReceiveBuffer& query) {
  switch (code) {
    case kServerFailure:
      return {0x80, 0x02};
    case kRefused:
      return {0x80, 0x05};
    case kNotImplemented:
      return {static_cast<std::uint8_t>(
                  0x80 | (query.At(kHeaderFlagsOffset) & kOpcodeBits)),
              0x04};
    default:
      return {0x80, 0x00};
  }
}

}  // namespace

int WriteOutFailure(AnswerContext& context, const ReceiveBuffer& query,
                    const QuestionRecord& /*question*/,
                    const HeaderRecord& /*header*/, int code) {
  try {
    const auto exact = FindExactQuestion(query, context.requestLength);
    AnswerCursor cursor(context);
    cursor.Put(query.At(kHeaderIdOffset));
    cursor.Put(query.At(kHeaderIdOffset + 1));
    cursor.Put(FailureFlags(code, query));
    cursor.Put(exact ? wire::kCountOne : wire::kCountNone);
    cursor.Put(wire::kCountNone);
    cursor.Put(wire::kCountNone);
    cursor.Put(wire::kCountNone);
    if (exact) PutExactQuestion(cursor, query, *exact);
    return cursor.Written();
  } catch (...) {
    ReportFailure(context, "WriteOutFailure");
    return 0;
  }
}

}  // namespace lumafendns
