#include "answer/ns_mx_answer.h"

#include "answer/address_answer.h"
#include "answer/answer_cursor.h"
#include "answer/header_question.h"

namespace lumafendns {

namespace {

constexpr std::array<std::uint8_t, 2> kMailDataLength{0x00, 0x09};

}  // namespace

int WriteOutNS(AnswerContext& context, const QuestionRecord& question,
               const HeaderRecord& header, const AddressRecord& /*address*/,
               int labelCount) {
  try {
    AnswerCursor cursor(context);
    if (!WriteHeaderAndQuestion(context, cursor, header, question)) {
      return cursor.Written();
    }
    // Answer: ns111 in the served domain.
    PutRecordStart(cursor, wire::kTypeNS);
    cursor.Put(wire::kNameServerDataLength);
    const std::size_t nameServerOffset = cursor.Offset();
    cursor.Put(wire::kNameServerLabel);
    cursor.Put(DomainPointer(context, question, labelCount));
    // Authority: the same name, by pointer.
    PutRecordStart(cursor, wire::kTypeNS);
    cursor.Put(wire::kPointerDataLength);
    cursor.PutPointer(nameServerOffset);
    // Additional: the name server's address.
    WriteNameServerAddress(context, cursor, nameServerOffset);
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
    AnswerCursor cursor(context);
    if (!WriteHeaderAndQuestion(context, cursor, header, question)) {
      return cursor.Written();
    }
    const Wire16 domainPointer = DomainPointer(context, question, labelCount);
    // Answer: mail in the served domain, preference 10.
    PutRecordStart(cursor, wire::kTypeMX);
    cursor.Put(kMailDataLength);
    cursor.Put(wire::kMailPreference);
    cursor.Put(wire::kMailLabel);
    cursor.Put(domainPointer);
    // Authority: the served domain has the name server ns111 in it.
    cursor.Put(domainPointer);
    PutTypeClassTtl(cursor, wire::kTypeNS);
    cursor.Put(wire::kNameServerDataLength);
    const std::size_t nameServerOffset = cursor.Offset();
    cursor.Put(wire::kNameServerLabel);
    cursor.Put(domainPointer);
    // Additional: the name server's address.
    WriteNameServerAddress(context, cursor, nameServerOffset);
    return cursor.Written();
  } catch (...) {
    ReportFailure(context, "WriteOutMX");
    return 0;
  }
}

}  // namespace lumafendns
