// The host's reverse name as a zone of its own, served by ns111 of the
// domain. Its SOA record names ns111 and the PTR target written out as
// MNAME, and hm with a pointer to the target inside MNAME as RNAME, with
// the domain SOA's serial and timers.
#pragma once

#include <cstddef>
#include <optional>

#include "answer/soa_answer.h"
#include "query/answer_context.h"
#include "query/parsed_request.h"
#include "reverse/pointer_answer.h"
#include "wire/message_builder.h"

namespace lumafendns {

// SOA at the reverse name: the zone's SOA record, ns111 in the authority
// section by pointer to MNAME, and its address.
void WriteOutReverseSOA(AnswerContext& context, const ParsedRequest& request,
                        const HeaderRecord& header, const SoaRecord& soa,
                        const PointerTarget& target, MessageBuilder& builder);
// NS at the reverse name: ns111 and the target written out, the same name
// by pointer in the authority section, and its address.
void WriteOutReverseNS(AnswerContext& context, const ParsedRequest& request,
                       const HeaderRecord& header, const PointerTarget& target,
                       MessageBuilder& builder);
// No records of the asked type at the reverse name: its SOA record in the
// authority section.
void WriteOutReverseNoData(AnswerContext& context, const ParsedRequest& request,
                           const SoaRecord& soa, const PointerTarget& target,
                           MessageBuilder& builder);
// NXDOMAIN below the reverse name: its SOA record, owned by the reverse
// name at `reverseOffset` inside the question, by a 14-bit pointer.
void WriteOutReverseNameError(AnswerContext& context,
                              const ParsedRequest& request,
                              const SoaRecord& soa, const PointerTarget& target,
                              std::size_t reverseOffset, MessageBuilder& builder);

// Where the host's reverse name begins inside a question that lies below
// it (more than its six labels), or nothing. The host text must be four
// dotted parts of one to three digits.
std::optional<std::size_t> FindReverseNameBelow(const AnswerContext& context,
                                                const ParsedRequest& request);

}  // namespace lumafendns
