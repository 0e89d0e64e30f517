#include "answer/header_question.h"

#include "wire/header.h"
#include "wire/constants.h"

namespace lumafendns {

namespace {

// A label's length byte, then its text. The text of a label longer than
// the parser copies was never stored: the writer moves over that many bytes
// of the zero-filled buffer instead.
void WriteLabel(AnswerCursor& cursor, std::uint8_t length,
                const LabelText& text) {
  if (length == 0) return;
  cursor.Put(length);
  if (length <= kLongestCopiedLabel) {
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

// The low byte alone decides, as the parser stores 00 0C for a reverse name.
bool EchoesRawName(const QuestionRecord& question) {
  return question.qtype[1] == wire::kTypePTR[1];
}

int WriteOutAQuery(AnswerContext& context, AnswerCursor& cursor,
                   const QuestionRecord& question) {
  try {
    if (EchoesRawName(question)) {
      const std::uint8_t length = question.label1Length;
      if (length != 0 && length <= kLongestCopiedLabel) {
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
  Wire16 pointer = kQuestionNamePointer;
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
  return WriteOutAHeader(context, cursor, header) == kWriteOk &&
         WriteOutAQuery(context, cursor, question) == kWriteOk;
}

}  // namespace lumafendns
