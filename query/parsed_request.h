// One request, read once: the received message, its exact question, the
// parser's record of the question, the type's row, the class and the host
// address as four bytes. The zone test, the routing, every writer and the
// status counter read this instead of the datagram.
#pragma once

#include <cstdint>
#include <optional>

#include "query/answer_context.h"
#include "query/query_records.h"
#include "query/type_table.h"
#include "wire/message_view.h"
#include "wire/receive_buffer.h"

namespace lumafendns {

struct ParsedRequest {
  // The datagram in its receive buffer: the parser reads the bytes after
  // it as zero, as the buffer holds them.
  const ReceiveBuffer* query = nullptr;
  MessageView message;
  std::optional<ExactQuestion> exact;
  QuestionRecord question;  // as populateQuery splits it
  int labelCount = 0;       // populateQuery's result
  // The row of the type the parser recorded (PTR for a reverse name).
  const TypeRow* row = &kOtherTypeRow;
  AddressBytes hostAddress{};
  HostText hostText{};  // the text hostAddress was read from
  std::int32_t countedType = -1;  // the type the status counter counts
  // The records after the question, read when there is exactly one.
  QueryRecords records;
  // The COOKIE option every OPT record of the answer carries: present when
  // the query's is well formed.
  AnswerCookie answerCookie;

  // One question, found exactly as sent.
  bool HasOneQuestion() const {
    return message.QuestionCount() == 1 && exact.has_value();
  }
  bool AsksClassIN() const { return exact && exact->qclass == kClassIN; }
  bool IsStandardQuery() const { return message.Opcode() == kOpcodeQuery; }
  // The OPT record the answer carries: the query's, when its records are
  // well formed.
  std::optional<OptFromQuery> AnswerOpt() const {
    return records.malformed ? std::nullopt : records.opt;
  }
};

// Reads the request in `query` (the context's requestLength bytes) into
// `request`, overwriting all it held.
void ParseRequest(AnswerContext& context, const ReceiveBuffer& query,
                  ParsedRequest& request);

// The type the status counter counts a message under: its exact
// question's whole type, or PeekQueryType's when it has none.
std::int32_t CountedQueryType(const std::optional<ExactQuestion>& exact,
                              const ReceiveBuffer& datagram);

// The query type the status counter once counted every datagram under: the byte two
// before the last byte of value 1 among offsets 2 to 99, read signed (where
// a query's class IN ends, the type's low byte stands two bytes before);
// -1 when there is no such byte.
std::int32_t PeekQueryType(const ReceiveBuffer& datagram);

}  // namespace lumafendns
