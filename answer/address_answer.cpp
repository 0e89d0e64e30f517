/*
 * Fills an address record from the request and writes it as the answer section of a positive
 * answer; populateAnswerARec must run first, because WriteOutARecord takes type, class, TTL and
 * data from that record.
 */
#include "answer/address_answer.h"

#include "answer/positive_frame.h"
#include "answer/record_constants.h"

namespace lumafendns {

int populateAnswerARec(AnswerContext& /*context*/, AddressRecord& address,
                       const ParsedRequest& request) {
  address.rrType = wire::kTypeA;
  address.rrClass = wire::kClassIN;
  address.ttl = kTtl;
  address.rdLength = ToWire16(sizeof(AddressBytes));
  address.rdata = request.hostAddress;
  return static_cast<int>(sizeof(AddressRecord));
}

void WriteOutARecord(AnswerContext& context, const ParsedRequest& request,
                     const HeaderRecord& header, const AddressRecord& address,
                     MessageBuilder& builder) {
  WritePositiveAnswer(context, request, header, builder, [&](MessageBuilder& b) {
    // Answer: the question name has the host address.
    b.BeginRecord(kQuestionNamePointer, address.rrType, address.rrClass,
                  address.ttl);
    b.Put(address.rdata);
    b.EndRecord();
    // For a three-label question this points at the second label, so the authority record is owned
    // by the domain, not by the asked host.
    const Wire16 domainPointer =
        DomainPointer(context, request.question, request.labelCount);
    return NameServerTail{domainPointer, NameServerName::InDomain(domainPointer)};
  });
}

}  // namespace lumafendns
