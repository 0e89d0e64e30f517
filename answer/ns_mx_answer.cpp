/*
 * Writes the NS and MX answers through the shared positive frame. Each lambda writes one answer
 * record and returns a tail that tells the frame who owns the authority record and whether ns111
 * has already been spelled out.
 */
#include "answer/ns_mx_answer.h"

#include "answer/positive_frame.h"
#include "answer/record_constants.h"

namespace lumafendns {

void WriteOutNS(AnswerContext& context, const ParsedRequest& request,
                const HeaderRecord& header, MessageBuilder& builder) {
  WritePositiveAnswer(context, request, header, builder, [&](MessageBuilder& b) {
    // Answer: ns111 in the served domain.
    BeginServedRecord(b, kQuestionNamePointer, wire::kTypeNS);
    // Must be read before the label goes in: the authority data and the glue owner both point back
    // to this offset.
    const std::size_t nameServerOffset = b.Offset();
    b.Put(kNameServerLabel);
    b.Put(DomainPointer(context, request.question, request.labelCount));
    b.EndRecord();
    // Authority: the same name, by pointer.
    return NameServerTail{kQuestionNamePointer,
                          NameServerName::At(nameServerOffset)};
  });
}

void WriteOutMX(AnswerContext& context, const ParsedRequest& request,
                const HeaderRecord& header, MessageBuilder& builder) {
  WritePositiveAnswer(context, request, header, builder, [&](MessageBuilder& b) {
    const Wire16 domainPointer =
        DomainPointer(context, request.question, request.labelCount);
    // Answer: mail in the served domain, preference 10.
    BeginServedRecord(b, kQuestionNamePointer, wire::kTypeMX);
    b.Put(kMailPreference);
    b.Put(kMailLabel);
    b.Put(domainPointer);
    b.EndRecord();
    // The answer names mail, not ns111, so the tail has the authority record spell ns111 out. The
    // additional section gives the address of ns111 only, none for mail.
    return NameServerTail{domainPointer, NameServerName::InDomain(domainPointer)};
  });
}

}  // namespace lumafendns
