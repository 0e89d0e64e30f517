#include "query/dispatcher.h"

#include <algorithm>
#include <new>
#include <optional>

#include "answer/address_answer.h"
#include "answer/extension_records.h"
#include "answer/failure_answer.h"
#include "answer/nodata_answer.h"
#include "answer/ns_mx_answer.h"
#include "answer/soa_answer.h"
#include "query/exact_question.h"
#include "query/parsed_request.h"
#include "query/question_parser.h"
#include "query/request_state.h"
#include "query/type_table.h"
#include "query/zone_test.h"
#include "reverse/pointer_answer.h"
#include "reverse/reverse_name.h"
#include "reverse/reverse_zone.h"
#include "wire/constants.h"
#include "wire/message_builder.h"

namespace lumafendns {

void RequestStateRelease::operator()(RequestState* state) const {
  delete state;
}

namespace {

// The records and the answer buffer, made on a context's first request
// and kept. False when there is no memory for them.
bool HasRecords(AnswerContext& context) {
  if (!context.state) context.state.reset(new (std::nothrow) RequestState());
  return context.state != nullptr;
}

// The buffer is cleared as far as the previous answer reached.
bool PrepareAnswerBuffer(AnswerContext& context) {
  if (context.bufferSize <= 0) return false;
  const auto size = static_cast<std::size_t>(context.bufferSize);
  if (!context.answerBuffer) {
    context.answerBuffer.reset(new (std::nothrow) std::uint8_t[size]());
    context.answerReach = 0;
    if (!context.answerBuffer) return false;
  }
  std::fill_n(context.answerBuffer.get(), std::min(context.answerReach, size),
              std::uint8_t{0});
  context.answerReach = 0;
  // The SOA record is filled in whole by populateAnswerSOA before any
  // writer reads it; the headers are made afresh.
  RequestState& state = *context.state;
  state.blankHeader = HeaderRecord{};
  state.answerHeader = HeaderRecord{};
  return true;
}

// The records attached to the context for the length of one call.
class AttachedRecords {
 public:
  explicit AttachedRecords(AnswerContext& context) : context_(context) {
    RequestState& state = *context.state;
    context.question = &state.request.question;
    context.header = &state.blankHeader;
    context.soa = &state.soa;
    context.address = &state.address;
  }
  AttachedRecords(const AttachedRecords&) = delete;
  AttachedRecords& operator=(const AttachedRecords&) = delete;
  ~AttachedRecords() {
    context_.question = nullptr;
    context_.header = nullptr;
    context_.soa = nullptr;
    context_.address = nullptr;
  }

 private:
  AnswerContext& context_;
};

// Whether the type class is one that gets a positive answer.
bool IsPositiveTypeClass(std::int32_t typeClass) {
  return typeClass != kOtherTypeClass &&
         IsPositiveRoute(
             RowForType(static_cast<std::uint16_t>(typeClass)).route);
}

// One request's answer, written with one builder.
struct Answering {
  AnswerContext& context;
  RequestState& state;
  MessageBuilder& builder;

  const ParsedRequest& Request() const { return state.request; }
  void Fail(int code) const {
    WriteOutFailure(context, Request(), builder, code);
  }
  SoaRecord& Soa() const {
    const ParsedRequest& request = Request();
    populateAnswerSOA(context, state.soa, *request.query, request.question,
                      request.labelCount);
    return state.soa;
  }
};

// What follows the answer's own records: the OPT record, and with it the
// extended part of the response code.
struct AnswerEnd {
  bool withOpt = true;
  std::uint8_t extendedCode = 0;
};

// A question no zone served holds: NXDOMAIN below the domain or below the
// reverse name, else refused.
void AnswerOutsideTheZones(const Answering& a) {
  const ParsedRequest& request = a.Request();
  if (const auto domain = FindDomainBelow(a.context, request)) {
    return WriteOutNameError(a.context, request, a.Soa(), *domain, a.builder);
  }
  if (const auto reverse = FindReverseNameBelow(a.context, request)) {
    const PointerTarget target = FindDomainTarget(a.context);
    if (target.labelBytes) {
      return WriteOutReverseNameError(a.context, request, a.Soa(), target,
                                      *reverse, a.builder);
    }
  }
  a.Fail(kRefused);
}

// The reverse name of the host address, the apex of a zone of its own. A
// domain that gives no pointer target gives no zone either: the empty
// answer without SOA, whatever the type.
void AnswerReverseName(const Answering& a) {
  const ParsedRequest& request = a.Request();
  const PointerTarget target = FindPointerTarget(a.context, request.question);
  if (!target.labelBytes) {
    return WriteOutNoDataWithoutSoa(a.context, request, a.builder);
  }
  const HeaderRecord& header = a.state.answerHeader;
  switch (RowForType(request.exact->type).route) {
    case TypeRoute::kPointer:
      if (!EchoIsExactQuestion(request.question, true, *request.query,
                               request.exact)) {
        return a.Fail(kRefused);  // the parser's raw name is not the name
      }
      return WRiteoutPTRRec(a.context, request, header, target, a.builder);
    case TypeRoute::kAny:  // the pointer, as PTR gets it
      if (!RawNameIsExactName(request.question, *request.query,
                              request.exact)) {
        return a.Fail(kRefused);
      }
      return WRiteoutPTRRec(a.context, request, header, target, a.builder,
                            Echo::kExactQuestion);
    case TypeRoute::kZoneAuthority:
      return WriteOutReverseSOA(a.context, request, header, a.Soa(), target,
                                a.builder);
    case TypeRoute::kNameServer:
      return WriteOutReverseNS(a.context, request, header, target, a.builder);
    case TypeRoute::kRefused:
      return a.Fail(kRefused);
    case TypeRoute::kAddress:
    case TypeRoute::kMail:
    case TypeRoute::kNoData:
      break;
  }
  WriteOutReverseNoData(a.context, request, a.Soa(), target, a.builder);
}

// No records of the asked type: the empty answer with the zone's SOA.
void AnswerNoData(const Answering& a) {
  WriteOutNoData(a.context, a.Request(), a.Soa(), a.builder);
}

// A name of the served domain, routed by the whole type. Only the domain
// itself, the zone's apex, has NS and SOA records, and no name of the
// domain has a pointer record. ANY gets one record set, the address.
void AnswerDomainName(const Answering& a) {
  const ParsedRequest& request = a.Request();
  if (!EchoIsExactQuestion(request.question, false, *request.query,
                           request.exact)) {
    return a.Fail(kRefused);  // a name the parser cut short
  }
  // One or two labels name the domain itself; three, a name under it.
  constexpr int kApexLabels = 2;
  const bool atApex = request.labelCount <= kApexLabels;
  const HeaderRecord& header = a.state.answerHeader;
  switch (request.row->route) {
    case TypeRoute::kAddress:
    case TypeRoute::kAny:  // the address, as A gets it
      populateAnswerARec(a.context, a.state.address, request);
      return WriteOutARecord(a.context, request, header, a.state.address,
                             a.builder);
    case TypeRoute::kMail:
      return WriteOutMX(a.context, request, header, a.builder);
    case TypeRoute::kNameServer:
      if (!atApex) return AnswerNoData(a);
      return WriteOutNS(a.context, request, header, a.builder);
    case TypeRoute::kZoneAuthority:
      if (!atApex) return AnswerNoData(a);
      return WriteOutSOA(a.context, request, header, a.Soa(), a.builder);
    case TypeRoute::kRefused:
      return a.Fail(kRefused);
    case TypeRoute::kPointer:
    case TypeRoute::kNoData:
      break;
  }
  AnswerNoData(a);
}

// A standard query with one well-formed question: class, zone test, answer
// header, routing.
void AnswerStandardQuery(const Answering& a) {
  const ParsedRequest& request = a.Request();
  // Only class IN is served, whatever the name.
  if (!request.AsksClassIN()) return a.Fail(kRefused);
  if (request.labelCount <= 0 || !PassesZoneTest(a.context, request)) {
    return AnswerOutsideTheZones(a);
  }
  populateHeader(a.context, a.state.answerHeader, *request.query,
                 request.question);
  if (request.labelCount == kReverseLabelCount) return AnswerReverseName(a);
  AnswerDomainName(a);
}

// The order of the checks: the question count, the records after the
// question, a signature out of its place, a signature, the EDNS version,
// the COOKIE option, the opcode; then the answer.
// Exactly one writer runs.
AnswerEnd WriteAnswer(const Answering& a) {
  const ParsedRequest& request = a.Request();
  const bool standard = request.IsStandardQuery();
  constexpr AnswerEnd kWithoutOpt{false};
  if (!request.HasOneQuestion()) {
    if (standard) {
      WriteOutFormatError(a.context, request, a.builder);
    } else {
      a.Fail(kNotImplemented);
    }
    return kWithoutOpt;
  }
  if (request.records.malformed) {
    a.Fail(kFormatError);
    return kWithoutOpt;
  }
  if (request.records.misplacedTsig) {
    a.Fail(kFormatError);
    return AnswerEnd{};  // with the OPT record, when the query has one
  }
  if (request.records.tsig) {
    WriteOutNotAuthorized(a.context, request, a.builder);  // its OPT inside
    return kWithoutOpt;
  }
  if (request.records.opt && request.records.opt->version != 0) {
    a.Fail(kBadVersion);
    return AnswerEnd{true, ExtendedCode(kBadVersion)};
  }
  if (request.records.opt &&
      request.records.opt->cookie.form == CookieForm::kMalformed) {
    a.Fail(kFormatError);  // the OPT record follows, without a cookie
    return AnswerEnd{};
  }
  if (standard) {
    AnswerStandardQuery(a);
  } else {
    a.Fail(kNotImplemented);
  }
  return AnswerEnd{};
}

// The OPT record, when the query's is valid, and RD copied for opcode 0.
void EndAnswer(const ParsedRequest& request, const AnswerEnd& end,
               MessageBuilder& builder) {
  if (const auto opt = request.AnswerOpt(); opt && end.withOpt) {
    WriteOptRecord(builder, *opt, end.extendedCode, request.answerCookie);
  }
  if (request.IsStandardQuery()) {
    builder.SetFirstFlagsBits(request.message.FirstFlagsByte() & kRdBit);
  }
}

// The server failure answer, for a request whose own answer failed.
std::int32_t WriteServerFailure(AnswerContext& context,
                                const ParsedRequest& request) {
  MessageBuilder builder(AnswerSpan(context));
  WriteOutFailure(context, request, builder, kServerFailure);
  EndAnswer(request, AnswerEnd{}, builder);
  context.answerReach = std::max(context.answerReach, builder.Reach());
  return builder.Finish();
}

}  // namespace

const std::uint8_t* GetDNSAnser(AnswerContext& context,
                                const ReceiveBuffer& query) {
  context.answerLength = 0;
  if (!HasRecords(context)) return nullptr;
  RequestState& state = *context.state;
  ParseRequest(context, query, state.request);
  // A response is never answered: answering one could keep a loop of
  // datagrams going between two servers.
  if (state.request.message.IsResponse()) return nullptr;
  if (!PrepareAnswerBuffer(context)) return nullptr;
  const AttachedRecords attached(context);
  MessageBuilder builder(AnswerSpan(context));
  std::int32_t answerLength = 0;
  try {
    const AnswerEnd end = WriteAnswer(Answering{context, state, builder});
    EndAnswer(state.request, end, builder);
    answerLength = builder.Finish();
  } catch (...) {
    ReportFailure(context, "GetDNSAnser");
  }
  context.answerReach = builder.Reach();
  if (answerLength <= 0) answerLength = WriteServerFailure(context, state.request);
  context.answerLength = answerLength;
  return answerLength > 0 ? context.answerBuffer.get() : nullptr;
}

std::int32_t CountedQueryType(const AnswerContext& context,
                              const ReceiveBuffer& query) {
  return context.state
             ? context.state->request.countedType
             : CountedQueryType(MessageView(query, context.requestLength).Question(),
                                query);
}

std::int32_t ClassifyQueryType(AnswerContext& /*context*/, const Wire16& qtype) {
  return RowForType(FromWire16(qtype)).type;
}

// The ID and, for the positive answers, the flags 84 00; the counts
// are the builder's.
int populateHeader(AnswerContext& context, HeaderRecord& header,
                   const ReceiveBuffer& query, const QuestionRecord& question) {
  header.id = {query.At(header_offset::kId), query.At(header_offset::kId + 1)};
  if (IsPositiveTypeClass(ClassifyQueryType(context, question.qtype))) {
    header.flags = kFlagsAuthoritative;
  }
  return static_cast<int>(kHeaderSize);
}

}  // namespace lumafendns
