// The failure answers: the query's ID, flags with the failure's response
// code, and the query's exact question when it has one; no records of
// their own.
#pragma once

#include "query/answer_context.h"
#include "query/parsed_request.h"
#include "wire/message_builder.h"

namespace lumafendns {

// Failure codes: the response code, whose bits past the fourth go to the
// OPT record's extended code; 0 is the server failure.
inline constexpr int kServerFailure = 0;   // RCODE 2
inline constexpr int kFormatError = 1;
inline constexpr int kNotImplemented = 4;
inline constexpr int kRefused = 5;
inline constexpr int kNotAuthorized = 9;
inline constexpr int kBadVersion = 16;  // RCODE 0, extended code 1

// The flags keep the query's opcode (only opcode 0 gets failures other
// than these four and BADVERS); RD is the dispatcher's to copy.
void WriteOutFailure(AnswerContext& context, const ParsedRequest& request,
                     MessageBuilder& builder, int code);

// The format error for a query without one exact question: the header
// alone.
void WriteOutFormatError(AnswerContext& context, const ParsedRequest& request,
                         MessageBuilder& builder);

// The extended code a failure code leaves for the OPT record.
constexpr std::uint8_t ExtendedCode(int code) {
  return static_cast<std::uint8_t>(code >> 4);
}

}  // namespace lumafendns
