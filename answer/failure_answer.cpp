/*
 * Builds answers that report a failure, from the query's ID and opcode and a response code. Both
 * writers get their flags from FailureFlags; they differ in whether the question follows the
 * header.
 */
#include "answer/failure_answer.h"

#include "answer/header_question.h"
#include "wire/constants.h"

namespace lumafendns {

namespace {

// Code 0 stands for the server failure and becomes RCODE 2; other codes keep their low four bits.
// BADVERS, 16, thus gives 0 here, and its remaining 1 must travel in an OPT record.
Wire16 FailureFlags(int code, const MessageView& query) {
  const auto rcode = static_cast<std::uint8_t>(
      code == kServerFailure ? kRcodeServerFailure : code & kRcodeBits);
  return {static_cast<std::uint8_t>(kQrBit | (query.FirstFlagsByte() & kOpcodeBits)),
          rcode};
}

}  // namespace

void WriteOutFailure(AnswerContext& /*context*/, const ParsedRequest& request,
                     MessageBuilder& builder, int code) {
  builder.PutHeader(request.message.Id(), FailureFlags(code, request.message));
  PutExactQuestion(builder, request);
}

void WriteOutFormatError(AnswerContext& /*context*/,
                         const ParsedRequest& request, MessageBuilder& builder) {
  builder.PutHeader(request.message.Id(),
                    FailureFlags(kFormatError, request.message));
}

}  // namespace lumafendns
