#include "query/dispatcher.h"

#include <cstring>
#include <stdexcept>

#include "answer/address_answer.h"
#include "answer/failure_answer.h"
#include "answer/header_question.h"
#include "answer/ns_mx_answer.h"
#include "answer/soa_answer.h"
#include "query/question_parser.h"
#include "reverse/pointer_answer.h"
#include "reverse/reverse_name.h"

namespace lumafendns {

namespace {

constexpr int kHeaderLength = 12;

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

bool IsPositiveTypeClass(std::int32_t typeClass) {
  return typeClass == 1 || typeClass == 2 || typeClass == 6 ||
         typeClass == 12 || typeClass == 15;
}

// Whether the question names the served domain (a prefix test on at most
// two labels, letters folded) or is the reverse name of the host address.
bool PassesZoneTest(AnswerContext& context, const ReceiveBuffer& query,
                    const QuestionRecord& question, int labelCount) {
  DomainText domainText = context.domainName;
  QuestionNameText nameText{};
  JoinQueryLabels(context, question, nameText, labelCount);
  UpperCaseName(nameText);
  UpperCaseName(domainText);
  const bool reverseMatch =
      labelCount > 3 &&
      MatchReverseZone(context, query, context.hostAddress) != 0;
  const std::size_t n =
      strnlen(context.domainName.data(), context.domainName.size());
  return std::strncmp(domainText.data(), nameText.data(), n) == 0 ||
         reverseMatch;
}

// The writer for a question that passed the zone test, by its type class.
int RouteByType(AnswerContext& context, const ReceiveBuffer& query,
                const HeaderRecord& answerHeader, int labelCount) {
  QuestionRecord& question = *context.question;
  auto fail = [&](int code) {
    return WriteOutFailure(context, query, question, answerHeader, code);
  };
  const std::int32_t typeClass = ClassifyQueryType(context, question.qtype);
  PointerTarget pointerTarget;
  if (typeClass == 12) {
    pointerTarget = FindPointerTarget(context, question);
    if (!pointerTarget.found()) return fail(kEmptyNoError);  // nothing to name
  }
  if (IsPositiveTypeClass(typeClass) && !QuestionEchoIsWellFormed(question)) {
    return fail(kServerFailure);  // the echo would not be a name
  }
  switch (typeClass) {
    case 1:
      if (populateAnswerARec(context, *context.address, query, question,
                             labelCount) <= 0) {
        return fail(kServerFailure);
      }
      return WriteOutARecord(context, question, answerHeader, *context.address,
                             labelCount);
    case 2:
      return WriteOutNS(context, question, answerHeader, *context.address,
                        labelCount);
    case 6:
      if (populateAnswerSOA(context, *context.soa, query, question,
                            labelCount) <= 0) {
        return fail(kServerFailure);
      }
      return WriteOutSOA(context, question, answerHeader, *context.soa,
                         labelCount);
    case 12:
      return WRiteoutPTRRec(context, question, answerHeader, pointerTarget);
    case 15:
      return WriteOutMX(context, question, answerHeader, *context.address,
                        labelCount);
    case 13:
    case 16:
    case 252:
      return fail(kRefused);
    case 28:
    case 38:
      return fail(kEmptyNoError);
    default:
      return fail(kServerFailure);
  }
}

// Parse, zone test, answer header, routing: the length of the answer laid
// out in the context's buffer.
int WriteAnswer(AnswerContext& context, const ReceiveBuffer& query) {
  QuestionRecord& question = *context.question;
  const HeaderRecord& blankHeader = *context.header;
  const int labelCount = populateQuery(context, question, query);
  if (labelCount <= 0) {
    return WriteOutFailure(context, query, question, blankHeader,
                           kServerFailure);
  }
  if (!PassesZoneTest(context, query, question, labelCount)) {
    return WriteOutFailure(context, query, question, blankHeader,
                           kServerFailure);
  }
  const auto answerHeader = std::make_unique<HeaderRecord>();
  if (populateHeader(context, *answerHeader, query, question) <= 0) {
    return WriteOutFailure(context, query, question, *answerHeader,
                           kServerFailure);
  }
  return RouteByType(context, query, *answerHeader, labelCount);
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
  switch (qtype[1]) {
    case 1:
    case 2:
    case 6:
    case 12:
    case 13:
    case 15:
    case 16:
    case 28:
    case 38:
    case 252:
      return qtype[1];
    default:
      return kOtherTypeClass;
  }
}

int populateHeader(AnswerContext& context, HeaderRecord& header,
                   const ReceiveBuffer& query, const QuestionRecord& question) {
  try {
    header.id = {query.At(kHeaderIdOffset), query.At(kHeaderIdOffset + 1)};
    if (IsPositiveTypeClass(ClassifyQueryType(context, question.qtype))) {
      header.flags = {0x84, 0x00};  // QR and AA, no error
      header.qdcount = {0x00, 0x01};
      header.ancount = {0x00, 0x01};
      header.nscount = {0x00, 0x01};
      header.arcount = {0x00, 0x01};
    }
    return kHeaderLength;
  } catch (...) {
    ReportFailure(context, "populateHeader");
    return 0;
  }
}

int JoinQueryLabels(AnswerContext& context, const QuestionRecord& question,
                    QuestionNameText& destination, int labelCount) {
  try {
    auto text = [](const std::array<std::uint8_t, 256>& label) {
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
