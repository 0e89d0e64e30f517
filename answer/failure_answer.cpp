#include "answer/failure_answer.h"

#include "answer/header_question.h"
#include "wire/message_view.h"
#include "wire/answer_cursor.h"
#include "wire/header.h"

namespace lumafendns {

namespace {

Wire16 FailureFlags(int code, const ReceiveBuffer& query) {
  switch (code) {
    case kServerFailure:
      return kFlagsServerFailure;
    case kRefused:
      return kFlagsRefused;
    case kNotImplemented:
      return {static_cast<std::uint8_t>(kQrBit |
                                        (FirstFlagsByte(query) & kOpcodeBits)),
              kRcodeNotImplemented};
    default:
      return kFlagsNoError;
  }
}

}  // namespace

int WriteOutFailure(AnswerContext& context, const ReceiveBuffer& query,
                    const QuestionRecord& /*question*/,
                    const HeaderRecord& /*header*/, int code) {
  try {
    const auto exact = MessageView(query, context.requestLength).Question();
    AnswerCursor cursor(AnswerSpan(context));
    cursor.Put(QueryId(query));
    cursor.Put(FailureFlags(code, query));
    cursor.Put(exact ? kCountOne : kCountNone);
    cursor.Put(kCountNone);
    cursor.Put(kCountNone);
    cursor.Put(kCountNone);
    if (exact) PutExactQuestion(cursor, query, *exact);
    return cursor.Written();
  } catch (...) {
    ReportFailure(context, "WriteOutFailure");
    return 0;
  }
}

}  // namespace lumafendns
