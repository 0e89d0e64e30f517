// The no-data answer: the name exists but holds no record of the asked
// type. Authoritative, no error, the exact question, and for names of the
// served domain the zone's SOA in the authority section, so that resolvers
// cache the empty answer.
#pragma once

#include "answer/soa_answer.h"
#include "query/answer_context.h"
#include "query/parsed_request.h"
#include "wire/message_builder.h"

namespace lumafendns {

// With the zone's SOA, owned by the served domain: `soa` completed by
// populateAnswerSOA for the request's question.
void WriteOutNoData(AnswerContext& context, const ParsedRequest& request,
                    const SoaRecord& soa, MessageBuilder& builder);

// NXDOMAIN for a name below the served domain: the exact question and the
// zone's SOA, owned by the domain's labels at `domainOffset` inside the
// question, by a pointer of 14 bits, which its names point to as well.
void WriteOutNameError(AnswerContext& context, const ParsedRequest& request,
                       const SoaRecord& soa, std::size_t domainOffset,
                       MessageBuilder& builder);

// Without an authority record (the reverse name, which is no zone of ours).
void WriteOutNoDataWithoutSoa(AnswerContext& context,
                              const ParsedRequest& request,
                              MessageBuilder& builder);

}  // namespace lumafendns
