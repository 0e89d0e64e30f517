#include "answer/ns_mx_answer.h"

#include "answer/header_question.h"
#include "answer/name_server_records.h"
#include "answer/record_constants.h"

namespace lumafendns {

int WriteOutNS(AnswerContext& context, const QuestionRecord& question,
               const HeaderRecord& header, const AddressRecord& /*address*/,
               int labelCount) {
  try {
    AnswerCursor cursor(AnswerSpan(context));
    if (!WriteHeaderAndQuestion(context, cursor, header, question)) {
      return cursor.Written();
    }
    // Answer: ns111 in the served domain.
    BeginServedRecord(cursor, kQuestionNamePointer, wire::kTypeNS);
    const std::size_t nameServerOffset = cursor.Offset();
    cursor.Put(kNameServerLabel);
    cursor.Put(DomainPointer(context, question, labelCount));
    cursor.EndRecord();
    // Authority: the same name, by pointer.
    WriteNameServerRecords(context, cursor, kQuestionNamePointer,
                           NameServerName::At(nameServerOffset));
    return cursor.Written();
  } catch (...) {
    ReportFailure(context, "WriteOutNS");
    return 0;
  }
}

int WriteOutMX(AnswerContext& context, const QuestionRecord& question,
               const HeaderRecord& header, const AddressRecord& /*address*/,
               int labelCount) {
  try {
    AnswerCursor cursor(AnswerSpan(context));
    if (!WriteHeaderAndQuestion(context, cursor, header, question)) {
      return cursor.Written();
    }
    const Wire16 domainPointer = DomainPointer(context, question, labelCount);
    // Answer: mail in the served domain, preference 10.
    BeginServedRecord(cursor, kQuestionNamePointer, wire::kTypeMX);
    cursor.Put(kMailPreference);
    cursor.Put(kMailLabel);
    cursor.Put(domainPointer);
    cursor.EndRecord();
    WriteNameServerRecords(context, cursor, domainPointer,
                           NameServerName::InDomain(domainPointer));
    return cursor.Written();
  } catch (...) {
    ReportFailure(context, "WriteOutMX");
    return 0;
  }
}

}  // namespace lumafendns
