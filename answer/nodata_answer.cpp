#include "answer/nodata_answer.h"

#include "answer/header_question.h"
#include "wire/answer_cursor.h"
#include "wire/header.h"

namespace lumafendns {

namespace {

void PutNoDataStart(AnswerCursor& cursor, const ReceiveBuffer& query,
                    const ExactQuestion& exact, const Wire16& authorityCount) {
  cursor.Put(QueryId(query));
  cursor.Put(kFlagsAuthoritative);
  cursor.Put(kCountOne);
  cursor.Put(kCountNone);
  cursor.Put(authorityCount);
  cursor.Put(kCountNone);
  PutExactQuestion(cursor, query, exact);
}

}  // namespace

int WriteOutNoData(AnswerContext& context, const ReceiveBuffer& query,
                   const ExactQuestion& exact, const QuestionRecord& question,
                   const SoaRecord& soa, int labelCount) {
  try {
    AnswerCursor cursor(AnswerSpan(context));
    PutNoDataStart(cursor, query, exact, kCountOne);
    // Authority: the zone's SOA, owned by the served domain.
    cursor.BeginRecord(DomainPointer(context, question, labelCount), soa.rrType,
                       soa.rrClass, soa.ttl);
    PutSoaData(cursor, soa);
    cursor.EndRecord();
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
    AnswerCursor cursor(AnswerSpan(context));
    PutNoDataStart(cursor, query, exact, kCountNone);
    return cursor.Written();
  } catch (...) {
    ReportFailure(context, "WriteOutNoDataWithoutSoa");
    return 0;
  }
}

}  // namespace lumafendns
