// The records an answer ends with for a query that carried them: the OPT
// record of EDNS(0), and the unsigned TSIG record of a refused signature.
#pragma once

#include <cstdint>

#include "query/answer_context.h"
#include "query/parsed_request.h"
#include "wire/message_builder.h"

namespace lumafendns {

// The UDP payload size the server offers.
inline constexpr std::uint16_t kUdpPayloadSize = 1232;
// The TSIG error for a key the server does not have.
inline constexpr std::uint16_t kTsigBadKey = 17;

// The OPT record, last of the additional section: the root owner, payload
// 1232, the extended code, version 0, the query's DO bit, and no option but
// the COOKIE option when `cookie` is present.
void WriteOptRecord(MessageBuilder& builder, const OptFromQuery& opt,
                    std::uint8_t extendedCode, const AnswerCookie& cookie);

// NOTAUTH for a signed query: the failure answer, the OPT record when the
// query has one, and the TSIG record with the key and algorithm as sent,
// no MAC and the error BADKEY.
void WriteOutNotAuthorized(AnswerContext& context, const ParsedRequest& request,
                           MessageBuilder& builder);

}  // namespace lumafendns
