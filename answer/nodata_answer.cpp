#include "answer/nodata_answer.h"

#include "answer/answer_cursor.h"
#include "answer/header_question.h"

namespace lumafendns {

namespace {

constexpr Wire16 kAuthoritativeNoError{0x84, 0x00};

void PutNoDataStart(AnswerCursor& cursor, const ReceiveBuffer& query,
                    const ExactQuestion& exact, const Wire16& authorityCount) {
  cursor.Put(query.At(kHeaderIdOffset));
  cursor.Put(query.At(kHeaderIdOffset + 1));
  cursor.Put(kAuthoritativeNoError);
  cursor.Put(wire::kCountOne);
  cursor.Put(wire::kCountNone);
  cursor.Put(authorityCount);
  cursor.Put(wire::kCountNone);
  PutExactQuestion(cursor, query, exact);
}

}  // namespace

int WriteOutNoData(AnswerContext& context, const ReceiveBuffer& query,
                   const ExactQuestion& exact, const QuestionRecord& question,
                   const SoaRecord& soa, int labelCount) {
  try {
    AnswerCursor cursor(context);
    PutNoDataStart(cursor, query, exact, wire::kCountOne);
    // Authority: the zone's SOA, owned by the served domain.
    cursor.Put(DomainPointer(context, question, labelCount));
    cursor.Put(soa.rrType);
    cursor.Put(soa.rrClass);
    cursor.Put(soa.ttl);
    cursor.Put(soa.rdLength);
    PutSoaData(cursor, soa);
    return cursor.Written();
  } catch (...) {
    ReportFailure(context, "WriteOutNoData");
    return 0;
  }
}

int WriteOutNoDataWithoutSoa(AnswerContext& context,
                             const ReceiveBuffer& query,
                             const ExactQuestion& exact) {
  try {
    AnswerCursor cursor(context);
    PutNoDataStart(cursor, query, exact, wire::kCountNone);
    return cursor.Written();
  } catch (...) {
    ReportFailure(context, "WriteOutNoDataWithoutSoa");
    return 0;
  }
}

}  // namespace lumafendns
