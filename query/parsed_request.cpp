/*
 * Fills the request record from one received query, in an order where later steps read what
 * earlier ones set: the exact question feeds the counted type, and the OPT record feeds the answer
 * cookie. Without an exact question, the counted type comes from a scan of the raw bytes.
 */
#include "query/parsed_request.h"

#include "query/host_address.h"
#include "query/question_parser.h"

namespace lumafendns {

void ParseRequest(AnswerContext& context, const ReceiveBuffer& query,
                  ParsedRequest& request) {
  // Only the address is kept, so the query must outlive the record's use of it.
  request.query = &query;
  request.message = MessageView(query, context.requestLength);
  request.exact = request.message.Question();
  request.question = QuestionRecord{};
  request.labelCount = populateQuery(context, request.question, query);
  request.row = &RowForType(FromWire16(request.question.qtype));
  // The same host text as the request before reads as the same bytes (an
  // empty text, as a new record holds, as 0.0.0.0).
  if (request.hostText != context.hostAddress) {
    GetDNSTypeAddr(context, request.hostAddress, context.hostAddress);
    request.hostText = context.hostAddress;
  }
  request.countedType = CountedQueryType(request.exact, query);
  request.records = request.HasOneQuestion() ? ReadQueryRecords(request.message)
                                             : QueryRecords{};
  request.answerCookie = request.records.opt
                             ? AnswerCookieNow(request.records.opt->cookie,
                                               context.clientAddress)
                             : AnswerCookie{};
}

std::int32_t CountedQueryType(const std::optional<ExactQuestion>& exact,
                              const ReceiveBuffer& datagram) {
  return exact ? exact->type : PeekQueryType(datagram);
}

std::int32_t PeekQueryType(const ReceiveBuffer& datagram) {
  constexpr std::size_t kLastLooked = 99;
  constexpr std::size_t kTypeLowByteBefore = 2;
  // Going down from byte 99, the first match is the one nearest the end; the type's low byte lies
  // two before the class's. Stopping at 2 keeps that index from passing below zero.
  for (std::size_t k = kLastLooked; k >= kTypeLowByteBefore; --k) {
    if (datagram.At(k) == kClassIN) {
      // Read as signed: 200 gives -56, and 255 gives -1, the same as no match.
      return static_cast<std::int8_t>(datagram.At(k - kTypeLowByteBefore));
    }
  }
  return -1;
}

}  // namespace lumafendns
