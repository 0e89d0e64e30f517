// The frame the five positive answers share: the header and the echoed
// question, the answer record that each writes its own way, then the name
// server's authority and glue records.
#pragma once

#include "answer/header_question.h"
#include "answer/name_server_records.h"
#include "query/parsed_request.h"
#include "wire/message_builder.h"

namespace lumafendns {

// What the authority record is owned by, and where its name server's name
// stands, as the answer record leaves them.
struct NameServerTail {
  Wire16 owner;
  NameServerName name;
};

// How the question is echoed: as the parser split it, or as it was sent
// (the reverse zone's answers other than PTR, whose parser record says PTR).
enum class Echo { kParsedQuestion, kExactQuestion };

// `writeAnswerRecord(builder)` writes the answer section's record and
// returns the tail.
template <typename AnswerRecordWriter>
void WritePositiveAnswer(AnswerContext& context, const ParsedRequest& request,
                         const HeaderRecord& header, MessageBuilder& builder,
                         AnswerRecordWriter writeAnswerRecord,
                         Echo echo = Echo::kParsedQuestion) {
  WriteOutAHeader(context, builder, header);
  if (echo == Echo::kParsedQuestion) {
    WriteOutAQuery(context, builder, request.question);
  } else {
    PutExactQuestion(builder, request);
  }
  builder.StartSection(Section::kAnswer);
  const NameServerTail tail = writeAnswerRecord(builder);
  WriteNameServerRecords(builder, request.hostAddress, tail.owner, tail.name);
}

}  // namespace lumafendns
