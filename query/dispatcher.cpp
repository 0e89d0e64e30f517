#include "query/dispatcher.h"

#include <cstring>
#include <optional>
#include <stdexcept>

#include "answer/address_answer.h"
#include "answer/failure_answer.h"
#include "answer/header_question.h"
#include "answer/nodata_answer.h"
#include "answer/ns_mx_answer.h"
#include "answer/soa_answer.h"
#include "query/exact_question.h"
#include "query/question_parser.h"
#include "query/type_table.h"
#include "reverse/pointer_answer.h"
#include "reverse/reverse_name.h"
#include "wire/header.h"
#include "wire/message_view.h"

namespace lumafendns {

namespace {

// The four per-request records, created in order and attached to the
// context; released, and the references cleared, when the call ends.
class RequestRecords {
 public:
  explicit RequestRecords(AnswerContext& context)
      : context_(context),
        question_(std::make_unique<QuestionRecord>()),
        header_(std::make_unique<HeaderRecord>()),
        soa_(std::make_unique<SoaRecord>()),
        address_(std::make_unique<AddressRecord>()) {
    context_.question = question_.get();
    context_.header = header_.get();
    context_.soa = soa_.get();
    context_.address = address_.get();
  }
  RequestRecords(const RequestRecords&) = delete;
  RequestRecords& operator=(const RequestRecords&) = delete;
  ~RequestRecords() {
    context_.question = nullptr;
    context_.header = nullptr;
    context_.soa = nullptr;
    context_.address = nullptr;
  }

 private:
  AnswerContext& context_;
  std::unique_ptr<QuestionRecord> question_;
  std::unique_ptr<HeaderRecord> header_;
  std::unique_ptr<SoaRecord> soa_;
  std::unique_ptr<AddressRecord> address_;
};

void AllocateAnswerBuffer(AnswerContext& context) {
  if (context.bufferSize <= 0) throw std::length_error("no answer buffer");
  context.answerBuffer = std::make_unique<std::uint8_t[]>(
      static_cast<std::size_t>(context.bufferSize));  // zero-filled
}

// Whether the type class is one of the five that get a positive answer.
bool IsPositiveTypeClass(std::int32_t typeClass) {
  return typeClass != kOtherTypeClass &&
         IsPositiveRoute(
             RowForType(static_cast<std::uint16_t>(typeClass)).route);
}

// d.c.b.a.in-addr.arpa: four address labels, then the last two in any
// letter case.
constexpr std::size_t kAddressLabels = 4;

bool HasReverseNameShape(const MessageView& message,
                         const std::optional<ExactQuestion>& exact) {
  return exact && exact->labelCount == kAddressLabels + 2 &&
         EqualsIgnoringCase(message.QuestionLabel(*exact, kAddressLabels),
                            "in-addr") &&
         EqualsIgnoringCase(message.QuestionLabel(*exact, kAddressLabels + 1),
                            "arpa");
}

// A name of one to three labels passes when it names the served domain (a
// prefix test on at most two labels, letters folded). A longer name is
// only ever the reverse name of the host address.
bool PassesZoneTest(AnswerContext& context, const ReceiveBuffer& query,
                    const QuestionRecord& question, int labelCount,
                    const std::optional<ExactQuestion>& exact) {
  if (labelCount == kReverseLabelCount) {
    return MatchReverseZone(context, query, context.hostAddress) != 0 &&
           HasReverseNameShape(MessageView(query, context.requestLength),
                               exact);
  }
  DomainText domainText = context.domainName;
  QuestionNameText nameText{};
  JoinQueryLabels(context, question, nameText, labelCount);
  UpperCaseName(nameText);
  UpperCaseName(domainText);
  const std::size_t n =
      strnlen(context.domainName.data(), context.domainName.size());
  return std::strncmp(domainText.data(), nameText.data(), n) == 0;
}

// What one request is answered from: the query, its exact question and
// the parser's record of it.
struct Request {
  AnswerContext& context;
  const ReceiveBuffer& query;
  const std::optional<ExactQuestion>& exact;
  QuestionRecord& question;
  int labelCount;

  int Fail(int code, const HeaderRecord& header) const {
    return WriteOutFailure(context, query, question, header, code);
  }
};

// The reverse name of the host address: a PTR question gets the pointer
// answer; every other type, or a domain that gives no target, no data.
int AnswerReverseName(const Request& request, const HeaderRecord& header) {
  AnswerContext& context = request.context;
  const ExactQuestion& exact = *request.exact;
  if (exact.type != rrtype::kPTR) {
    return WriteOutNoDataWithoutSoa(context, request.query, exact);
  }
  const PointerTarget target = FindPointerTarget(context, request.question);
  if (!target.labelBytes) {
    return WriteOutNoDataWithoutSoa(context, request.query, exact);
  }
  if (!EchoIsExactQuestion(request.question, true, request.query,
                           request.exact)) {
    return request.Fail(kServerFailure, header);  // class other than IN
  }
  return WRiteoutPTRRec(context, request.question, header, target);
}

// No records of the asked type: the empty answer with the zone's SOA.
int AnswerNoData(const Request& request, const HeaderRecord& header) {
  AnswerContext& context = request.context;
  if (populateAnswerSOA(context, *context.soa, request.query, request.question,
                        request.labelCount) <= 0) {
    return request.Fail(kServerFailure, header);
  }
  return WriteOutNoData(context, request.query, *request.exact,
                        request.question, *context.soa, request.labelCount);
}

// A name of the served domain, routed by the whole type. Only the domain
// itself, the zone's apex, has NS and SOA records, and no name of the
// domain has a pointer record.
int AnswerDomainName(const Request& request, const HeaderRecord& header) {
  AnswerContext& context = request.context;
  QuestionRecord& question = request.question;
  const int labelCount = request.labelCount;
  if (!EchoIsExactQuestion(question, false, request.query, request.exact)) {
    return request.Fail(kServerFailure, header);  // class, or a cut name
  }
  // One or two labels name the domain itself; three, a name under it.
  constexpr int kApexLabels = 2;
  const bool atApex = labelCount <= kApexLabels;
  switch (RowForType(FromWire16(question.qtype)).route) {
    case TypeRoute::kAddress:
      if (populateAnswerARec(context, *context.address, request.query,
                             question, labelCount) <= 0) {
        return request.Fail(kServerFailure, header);
      }
      return WriteOutARecord(context, question, header, *context.address,
                             labelCount);
    case TypeRoute::kMail:
      return WriteOutMX(context, question, header, *context.address,
                        labelCount);
    case TypeRoute::kNameServer:
      if (!atApex) return AnswerNoData(request, header);
      return WriteOutNS(context, question, header, *context.address,
                        labelCount);
    case TypeRoute::kZoneAuthority:
      if (!atApex) return AnswerNoData(request, header);
      if (populateAnswerSOA(context, *context.soa, request.query, question,
                            labelCount) <= 0) {
        return request.Fail(kServerFailure, header);
      }
      return WriteOutSOA(context, question, header, *context.soa, labelCount);
    case TypeRoute::kRefused:
      return request.Fail(kRefused, header);
    case TypeRoute::kPointer:
    case TypeRoute::kNoData:
      break;
  }
  return AnswerNoData(request, header);
}

// Opcode, parse, zone test, answer header, routing: the length of the
// answer laid out in the context's buffer.
int WriteAnswer(AnswerContext& context, const ReceiveBuffer& query) {
  QuestionRecord& question = *context.question;
  const HeaderRecord& blankHeader = *context.header;
  const std::optional<ExactQuestion> exact =
      MessageView(query, context.requestLength).Question();
  Request request{context, query, exact, question, 0};
  if (Opcode(query) != kOpcodeQuery) {
    return request.Fail(kNotImplemented, blankHeader);
  }
  request.labelCount = populateQuery(context, question, query);
  if (request.labelCount <= 0 ||
      !PassesZoneTest(context, query, question, request.labelCount, exact)) {
    return request.Fail(kServerFailure, blankHeader);
  }
  const auto answerHeader = std::make_unique<HeaderRecord>();
  if (populateHeader(context, *answerHeader, query, question) <= 0) {
    return request.Fail(kServerFailure, *answerHeader);
  }
  if (request.labelCount == kReverseLabelCount) {
    return AnswerReverseName(request, *answerHeader);
  }
  return AnswerDomainName(request, *answerHeader);
}

}  // namespace

const std::uint8_t* GetDNSAnser(AnswerContext& context,
                                const ReceiveBuffer& query) {
  // A response is never answered: answering one could keep a loop of
  // datagrams going between two servers.
  if (IsResponse(query)) return nullptr;
  const RequestRecords records(context);
  AllocateAnswerBuffer(context);
  try {
    const int answerLength = WriteAnswer(context, query);
    context.answerLength = answerLength;
  } catch (...) {
    ReportFailure(context, "GetDNSAnser");
    return nullptr;
  }
  return context.answerBuffer.get();
}

std::int32_t ClassifyQueryType(AnswerContext& /*context*/, const Wire16& qtype) {
  return RowForType(FromWire16(qtype)).type;
}

int populateHeader(AnswerContext& context, HeaderRecord& header,
                   const ReceiveBuffer& query, const QuestionRecord& question) {
  try {
    header.id = QueryId(query);
    const std::int32_t typeClass = ClassifyQueryType(context, question.qtype);
    if (IsPositiveTypeClass(typeClass)) {
      header.flags = kFlagsAuthoritative;
      header.qdcount = kCountOne;
      header.ancount = kCountOne;
      header.nscount = kCountOne;
      header.arcount = kCountOne;
    }
    return static_cast<int>(kHeaderSize);
  } catch (...) {
    ReportFailure(context, "populateHeader");
    return 0;
  }
}

int JoinQueryLabels(AnswerContext& context, const QuestionRecord& question,
                    QuestionNameText& destination, int labelCount) {
  try {
    auto text = [](const LabelText& label) {
      const char* chars = reinterpret_cast<const char*>(label.data());
      return std::string_view(chars, strnlen(chars, label.size()));
    };
    std::string_view first;
    std::string_view second;
    if (labelCount == 1 || labelCount == 2) {
      first = text(question.label1);
      second = text(question.label2);
    } else if (labelCount == 3) {
      first = text(question.label2);
      second = text(question.label3);
    } else {
      return 0;
    }
    std::size_t position = 0;
    auto append = [&](std::string_view part) {
      // The last byte stays zero: the text is always terminated.
      if (part.size() > destination.size() - 1 - position) {
        throw std::length_error("question name too long");
      }
      std::memcpy(destination.data() + position, part.data(), part.size());
      position += part.size();
    };
    append(first);
    append(".");
    append(second);
  } catch (...) {
    ReportFailure(context, "JoinQueryLabels");
  }
  return 0;
}

void UpperCaseName(std::span<char> text) {
  for (char& c : text) {
    if (c == '\0') return;
    c = static_cast<char>(static_cast<unsigned char>(c) & 0xDF);
  }
}

}  // namespace lumafendns
