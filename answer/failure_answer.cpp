#include "answer/failure_answer.h"

#include "answer/header_question.h"
#include "wire/constants.h"

namespace lumafendns {

namespace {

Wire16 FailureFlags(int code, const MessageView& query) {
  switch (code) {
    case kServerFailure:
      return kFlagsServerFailure;
    case kRefused:
      return kFlagsRefused;
    case kNotImplemented:
      return {static_cast<std::uint8_t>(kQrBit |
                                        (query.FirstFlagsByte() & kOpcodeBits)),
              kRcodeNotImplemented};
    default:
      return kFlagsNoError;
  }
}

}  // namespace

void WriteOutFailure(AnswerContext& /*context*/, const ParsedRequest& request,
                     MessageBuilder& builder, int code) {
  builder.PutHeader(request.message.Id(), FailureFlags(code, request.message));
  PutExactQuestion(builder, request);
}

}  // namespace lumafendns
