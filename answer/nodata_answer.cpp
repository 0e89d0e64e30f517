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

void WriteOutNoDataWithoutSoa(AnswerContext& /*context*/,
                              const ParsedRequest& request,
                              MessageBuilder& builder) {
  builder.PutHeader(request.message.Id(), kFlagsAuthoritative);
  PutExactQuestion(builder, request);
}

}  // namespace lumafendns
