#include "answer/header_question.h"

namespace lumafendns {

namespace {

// A label whose length byte is 50 or more is not copied by the parser: the
// writer then moves over that many bytes of the zero-filled buffer.
constexpr std::uint8_t kCopiedLabelLimit = 50;

void WriteLabel(AnswerCursor& cursor, std::uint8_t length,
                const std::array<std::uint8_t, 256>& text) {
  if (length == 0) return;
  cursor.Put(length);
  if (length < kCopiedLabelLimit) {
    cursor.Put(text.data(), length);
  } else {
    cursor.Skip(length);
  }
}

}  // namespace

int WriteOutAHeader(AnswerContext& context, AnswerCursor& cursor,
                    const HeaderRecord& header) {
  try {
    cursor.Put(header.id);
    cursor.Put(header.flags);
    cursor.Put(header.qdcount);
    cursor.Put(header.ancount);
    cursor.Put(header.nscount);
    cursor.Put(header.arcount);
    return kWriteOk;
  } catch (...) {
    ReportFailure(context, "WriteOutAHeader");
    return kWriteFailed;
  }
}

bool EchoesRawName(const QuestionRecord& question) {
  return question.qtype[1] == 12;
}

int WriteOutAQuery(AnswerContext& context, AnswerCursor& cursor,
                   const QuestionRecord& question) {
  try {
    if (EchoesRawName(question)) {
      const std::uint8_t length = question.label1Length;
      if (length != 0 && length < kCopiedLabelLimit) {
        cursor.Put(question.label1.data(), length);
      } else {
        cursor.Skip(length);
      }
    } else {
      WriteLabel(cursor, question.label1Length, question.label1);
      WriteLabel(cursor, question.label2Length, question.label2);
      WriteLabel(cursor, question.label3Length, question.label3);
    }
    cursor.Put(question.rootByte);
    cursor.Put(question.qtype);
    cursor.Put(question.qclass);
    return kWriteOk;
  } catch (...) {
    ReportFailure(context, "WriteOutAQuery");
    return kWriteFailed;
  }
}

int GetDomainNmaePointer(AnswerContext& context, const QuestionRecord& question,
                         Wire16& destination, int labelCount) {
  try {
    destination[0] = 0xC0;
    if (labelCount == 1 || labelCount == 2) {
      destination[1] = question.label1Offset;
    } else if (labelCount == 3) {
      destination[1] = question.label2Offset;
    }
  } catch (...) {
    ReportFailure(context, "GetDomainNmaePointer");
  }
  return 0;
}

Wire16 DomainPointer(AnswerContext& context, const QuestionRecord& question,
                     int labelCount) {
  Wire16 pointer = wire::kQuestionNamePointer;
  GetDomainNmaePointer(context, question, pointer, labelCount);
  return pointer;
}

void PutExactQuestion(AnswerCursor& cursor, const ReceiveBuffer& query,
                      const ExactQuestion& exact) {
  cursor.Put(query.data() + kQuestionOffset, exact.Length());
}

bool WriteHeaderAndQuestion(AnswerContext& context, AnswerCursor& cursor,
                            const HeaderRecord& header,
                            const QuestionRecord& question) {
  int status = kStatusUnset;
  status = WriteOutAHeader(context, cursor, header);
  if (status != kWriteOk) return false;
  status = WriteOutAQuery(context, cursor, question);
  return status == kWriteOk;
}

}  // namespace lumafendns
