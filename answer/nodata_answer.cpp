/*
 * Writes the negative answers, which share the ID and exact question and differ in flags and
 * authority record. WriteOutNoData extends WriteOutNoDataWithoutSoa with the SOA record, while
 * WriteOutNameError finds the domain by offset instead of by label count. Both SOA writers expect
 * a record that is already populated, since PutSoaData copies its fields as they stand.
 */
#include "answer/nodata_answer.h"

#include "answer/header_question.h"
#include "wire/constants.h"

namespace lumafendns {

void WriteOutNoData(AnswerContext& context, const ParsedRequest& request,
                    const SoaRecord& soa, MessageBuilder& builder) {
  WriteOutNoDataWithoutSoa(context, request, builder);
  // Authority: the zone's SOA, owned by the served domain.
  builder.StartSection(Section::kAuthority);
  builder.BeginRecord(
      DomainPointer(context, request.question, request.labelCount), soa.rrType,
      soa.rrClass, soa.ttl);
  PutSoaData(builder, soa);
  builder.EndRecord();
}

void WriteOutNameError(AnswerContext& /*context*/, const ParsedRequest& request,
                       const SoaRecord& soa, std::size_t domainOffset,
                       MessageBuilder& builder) {
  builder.PutHeader(request.message.Id(), kFlagsNameError);
  PutExactQuestion(builder, request);
  builder.StartSection(Section::kAuthority);
  const Wire16 domain = builder.LongPointerTo(domainOffset);
  // The caller's record is const and its name pointers came from the label count, so a copy takes
  // the pointer to the domain's real place.
  SoaRecord owned = soa;
  owned.mnamePointer = domain;
  owned.rnamePointer = domain;
  builder.BeginRecord(domain, owned.rrType, owned.rrClass, owned.ttl);
  PutSoaData(builder, owned);
  builder.EndRecord();
}

void WriteOutNoDataWithoutSoa(AnswerContext& /*context*/,
                              const ParsedRequest& request,
                              MessageBuilder& builder) {
  builder.PutHeader(request.message.Id(), kFlagsAuthoritative);
  PutExactQuestion(builder, request);
}

}  // namespace lumafendns
