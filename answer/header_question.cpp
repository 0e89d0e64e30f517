#include "answer/header_question.h"

#include "wire/constants.h"

namespace lumafendns {

namespace {

// A label's length byte, then its text. The text of a label longer than
// the parser copies was never stored: the writer moves over that many bytes
// of the zero-filled buffer instead.
void WriteLabel(MessageBuilder& builder, std::uint8_t length,
                const LabelText& text) {
  if (length == 0) return;
  builder.Put(length);
  if (length <= kLongestCopiedLabel) {
    builder.Put(text.data(), length);
  } else {
    builder.Skip(length);
  }
}

int Status(const MessageBuilder& builder) {
  return builder.Failed() ? kWriteFailed : kWriteOk;
}

}  // namespace

int WriteOutAHeader(AnswerContext& /*context*/, MessageBuilder& builder,
                    const HeaderRecord& header) {
  builder.PutHeader(header.id, header.flags);
  return Status(builder);
}

// The low byte alone decides, as the parser stores 00 0C for a reverse name.
bool EchoesRawName(const QuestionRecord& question) {
  return question.qtype[1] == wire::kTypePTR[1];
}

int WriteOutAQuery(AnswerContext& /*context*/, MessageBuilder& builder,
                   const QuestionRecord& question) {
  if (EchoesRawName(question)) {
    const std::uint8_t length = question.label1Length;
    if (length != 0 && length <= kLongestCopiedLabel) {
      builder.Put(question.label1.data(), length);
    } else {
      builder.Skip(length);
    }
  } else {
    WriteLabel(builder, question.label1Length, question.label1);
    WriteLabel(builder, question.label2Length, question.label2);
    WriteLabel(builder, question.label3Length, question.label3);
  }
  builder.Put(question.rootByte);
  builder.Put(question.qtype);
  builder.Put(question.qclass);
  builder.EndQuestion();
  return Status(builder);
}

int GetDomainNmaePointer(AnswerContext& /*context*/,
                         const QuestionRecord& question, Wire16& destination,
                         int labelCount) {
  destination[0] = kPointerBits;
  if (labelCount == 1 || labelCount == 2) {
    destination[1] = question.label1Offset;
  } else if (labelCount == 3) {
    destination[1] = question.label2Offset;
  }
  return 0;
}

Wire16 DomainPointer(AnswerContext& context, const QuestionRecord& question,
                     int labelCount) {
  Wire16 pointer = kQuestionNamePointer;
  GetDomainNmaePointer(context, question, pointer, labelCount);
  return pointer;
}

void PutExactQuestion(MessageBuilder& builder, const ParsedRequest& request) {
  if (!request.exact) return;
  builder.Put(request.message.Data() + kQuestionOffset, request.exact->Length());
  builder.EndQuestion();
}

}  // namespace lumafendns
