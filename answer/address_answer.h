// The address answer, and the conversion of the host address text into the
// four bytes that every positive answer carries.
#pragma once

#include "query/answer_context.h"
#include "query/parsed_request.h"
#include "wire/message_builder.h"

namespace lumafendns {

void GetDNSTypeAddr(AnswerContext& context, AddressBytes& result,
                    const HostText& text);
// The address record of the request's host address; returns its size.
int populateAnswerARec(AnswerContext& context, AddressRecord& address,
                       const ParsedRequest& request);
void WriteOutARecord(AnswerContext& context, const ParsedRequest& request,
                     const HeaderRecord& header, const AddressRecord& address,
                     MessageBuilder& builder);

}  // namespace lumafendns
