#include "checkconf/request_probe.h"

#include <netinet/in.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "answer/record_constants.h"
#include "query/answer_context.h"
#include "query/kept_quirks.h"
#include "server/request_path.h"
#include "tools/dns_query.h"
#include "tools/text.h"
#include "wire/constants.h"
#include "wire/receive_buffer.h"

namespace lumafendns {

namespace {

// The ID of the checker's queries.
constexpr Wire16 kQueryId{0x12, 0x34};

// The answer the request path hands over, kept in the vector at `place`.
void KeepAnswer(void* place, const RequestJob& /*job*/, const std::uint8_t* answer,
                std::size_t length) {
  static_cast<std::vector<std::uint8_t>*>(place)->assign(answer, answer + length);
}

ServedAnswer OutcomeOf(const std::vector<std::uint8_t>& bytes, std::uint16_t type) {
  ServedAnswer served;
  const std::optional<AnswerSeen> answer = ReadAnswer(bytes, type);
  if (!answer) {
    served.outcome = Outcome::kNoReply;
    return served;
  }
  served.rcode = answer->rcode;
  if (served.rcode != kRcodeNoError) {
    served.outcome = Outcome::kFailure;
  } else if (answer->answerCount == 0) {
    served.outcome = Outcome::kNoRecord;
  } else {
    served.outcome = Outcome::kAnswer;
    if (!answer->data.empty()) served.data = answer->data.front();
  }
  return served;
}

ServedAnswer Ask(const ServerSettings& settings, const Labels& labels, std::uint16_t type) {
  const std::vector<std::uint8_t> query = QueryFor(kQueryId, labels, type);
  auto buffer = std::make_unique<ReceiveBuffer>(ReceiveBuffer::Holding(query));
  RequestJob job;
  FillRequestJob(job, static_cast<std::int32_t>(query.size()), settings, sockaddr_in{}, -1);
  std::vector<std::uint8_t> answer;
  HandleRequest(job, *buffer, AnswerSink{KeepAnswer, &answer});
  return OutcomeOf(answer, type);
}

// The question parser reads a name of up to three labels. It takes a
// label's length byte only within its window at the start of the message,
// and labels of 1 to 31 bytes. Under a domain d1.d2 the third length byte
// stands at 12 + (1 + first label) + (1 + d1).
constexpr std::size_t kParseWindow = quirk::kParseWindow;
constexpr auto kLongestParsedLabel = static_cast<std::size_t>(quirk::kLongestParsedLabel);

std::size_t LongestFirstLabelUnder(const Labels& domain) {
  if (domain.size() != 2 || domain[0].size() > kLongestParsedLabel ||
      domain[1].size() > kLongestParsedLabel) {
    return 0;
  }
  const std::size_t beforeThird = kQuestionOffset + 1 + (1 + domain[0].size());
  const std::size_t inWindow = kParseWindow - 1 - std::min(beforeThird, kParseWindow - 1);
  return std::min(kLongestParsedLabel, inWindow);
}

// The text of a label as the answers write it, after its length byte.
template <std::size_t N>
std::string LabelOf(const std::array<std::uint8_t, N>& label) {
  return std::string(label.begin() + 1, label.end());
}

// `type` for the name one label under the domain's `labels`.
ServedAnswers::Named AskUnder(const ServerSettings& settings, const std::string& first,
                              const Labels& labels, std::uint16_t type) {
  Labels name{first};
  name.insert(name.end(), labels.begin(), labels.end());
  return {NameText(name), first.size(), Ask(settings, name, type)};
}

// A, NS, MX and SOA for the domain itself; for an empty domain name, for a
// name that stands for every other.
void ServeDomain(const ServerSettings& settings, const std::string& domain,
                 ServedAnswers& served) {
  const std::optional<Labels> labels =
      domain.empty() ? std::optional(kStandInName) : SplitName(AskedDomain(domain));
  if (!labels) return;  // no query can name it
  served.askedName = NameText(*labels);
  served.a = Ask(settings, *labels, rrtype::kA);
  served.ns = Ask(settings, *labels, rrtype::kNS);
  served.mx = Ask(settings, *labels, rrtype::kMX);
  served.soa = Ask(settings, *labels, rrtype::kSOA);
  if (domain.empty()) {
    served.everyName = served.a.outcome == Outcome::kAnswer;
    if (!served.everyName) served.a = served.ns = served.mx = served.soa = {};
    return;
  }
  served.domain = served.askedName;
  if (served.a.outcome == Outcome::kAnswer) {
    served.longestFirstLabel = LongestFirstLabelUnder(*labels);
    served.nameServer = AskUnder(settings, LabelOf(kNameServerLabel), *labels, rrtype::kA);
    served.mailExchanger = AskUnder(settings, LabelOf(kMailLabel), *labels, rrtype::kA);
    served.acmeChallenge = AskUnder(settings, kAcmeChallengeLabel, *labels, rrtype::kTXT);
  }
}

// PTR for the reverse name of the A record's address, and the SOA and NS
// of the zone it is.
void ServeReverse(const ServerSettings& settings, ServedAnswers& served) {
  const AddressBytes address = HostBytes(settings);
  const Labels reverse{std::to_string(address[3]), std::to_string(address[2]),
                       std::to_string(address[1]), std::to_string(address[0]),
                       "in-addr", "arpa"};
  served.reverseName = NameText(reverse);
  served.ptr = Ask(settings, reverse, rrtype::kPTR);
  served.reverseSoa = Ask(settings, reverse, rrtype::kSOA);
  served.reverseNs = Ask(settings, reverse, rrtype::kNS);
}

}  // namespace

std::string AskedDomain(const std::string& domain) {
  return !domain.empty() && domain.back() == '.' ? domain.substr(0, domain.size() - 1)
                                                 : domain;
}

AddressBytes HostBytes(const ServerSettings& settings) {
  AnswerContext context(0);
  AddressBytes bytes{};
  GetDNSTypeAddr(context, bytes, settings.hostAddress);
  return bytes;
}

ServedAnswer AskRequestPath(const ServerSettings& settings, const std::string& name,
                            std::uint16_t type) {
  const std::optional<Labels> labels = SplitName(name);
  if (!labels) return {};
  return Ask(settings, *labels, type);
}

ServedAnswers Serve(const ServerSettings& settings, const std::string& domain) {
  ServedAnswers served;
  served.udpPort = BoundPort(settings);
  ServeDomain(settings, domain, served);
  ServeReverse(settings, served);
  return served;
}

std::string OutcomeText(const ServedAnswer& answer) {
  switch (answer.outcome) {
    case Outcome::kAnswer: return "an answer";
    case Outcome::kNoRecord: return "no record";
    case Outcome::kFailure: return RcodeName(answer.rcode);
    case Outcome::kNoReply: return "no reply";
    case Outcome::kNotAsked: break;
  }
  return "no query";
}

}  // namespace lumafendns
