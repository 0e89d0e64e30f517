// The address answer. The host address's four bytes come from
// GetDNSTypeAddr (query/host_address.h), once a request.
#pragma once

#include "query/answer_context.h"
#include "query/host_address.h"
#include "query/parsed_request.h"
#include "wire/message_builder.h"

namespace lumafendns {

// The address record of the request's host address; returns its size.
int populateAnswerARec(AnswerContext& context, AddressRecord& address,
                       const ParsedRequest& request);
void WriteOutARecord(AnswerContext& context, const ParsedRequest& request,
                     const HeaderRecord& header, const AddressRecord& address,
                     MessageBuilder& builder);

}  // namespace lumafendns
