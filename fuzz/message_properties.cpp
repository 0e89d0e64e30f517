#include "message_properties.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "extension_properties.h"
#include "query/dispatcher.h"
#include "wire/message_view.h"
#include "wire_reader.h"

#ifdef LUMAFENDNS_HAVE_LDNS
#include <ldns/ldns.h>
#endif

namespace lumafendns::check {

namespace {

#ifdef LUMAFENDNS_HAVE_LDNS
std::string LdnsViolation(const std::uint8_t* answer, std::size_t length) {
  ldns_pkt* packet = nullptr;
  if (ldns_wire2pkt(&packet, answer, length) != LDNS_STATUS_OK) {
    return "libldns cannot parse the answer";
  }
  std::string violation;
  if (ldns_rr_list_rr_count(ldns_pkt_question(packet)) != ldns_pkt_qdcount(packet) ||
      ldns_rr_list_rr_count(ldns_pkt_answer(packet)) != ldns_pkt_ancount(packet) ||
      ldns_rr_list_rr_count(ldns_pkt_authority(packet)) != ldns_pkt_nscount(packet) ||
      ldns_rr_list_rr_count(ldns_pkt_additional(packet)) != ldns_pkt_arcount(packet)) {
    violation = "libldns finds other records than the header counts";
  }
  ldns_pkt_free(packet);
  return violation;
}
#endif

std::string QuestionViolation(const std::uint8_t* answer, const ReadMessage& message,
                              const ReceiveBuffer& query, std::size_t size) {
  const std::size_t length = QuestionLength(query, size);
  const bool oneQuestion = length != 0 && query.At(4) == 0 && query.At(5) == 1;
  // A standard query without one exact question gets the format error,
  // which echoes nothing.
  if (!oneQuestion && ((query.At(2) >> 3) & 0x0F) == 0) {
    return message.counts[0] == 0 && (message.flags & 0x0F) == 1
               ? ""
               : "a query without one exact question got no bare format error";
  }
  if (length == 0) {
    return message.counts[0] == 0 ? "" : "a question echoed where the query has none";
  }
  if (message.counts[0] != 1 || message.questionEnd != 12 + length ||
      std::memcmp(answer + 12, query.data() + 12, length) != 0) {
    return "the question is not the query's exact question";
  }
  return "";
}

// Positive answers carry one record in each section; no-data and NXDOMAIN
// answers an SOA or nothing in the authority section; failures no records
// of their own; RD is the query's for opcode 0, and clear for the others,
// which keep their opcode.
std::string SectionViolation(const ReadMessage& message, const ReceiveBuffer& query) {
  std::vector<std::uint16_t> types;
  for (const ReadRecord& record : message.records) {
    if (record.type != kOpt) types.push_back(record.type);
  }
  const std::uint16_t* counts = message.counts;
  const std::size_t additional = types.size() - std::min<std::size_t>(
                                                     types.size(), counts[1] + counts[2]);
  const std::uint16_t queryOpcode = (query.At(2) >> 3) & 0x0F;
  const bool rd = (message.flags & 0x0100) != 0;
  if (rd != (queryOpcode == 0 && (query.At(2) & 0x01) != 0)) return "RD not as the query's";
  if ((message.flags & 0x7800) != queryOpcode << 11) return "the opcode not kept";
  const std::uint16_t flags = message.flags & 0xFEFF;
  const std::uint16_t rcode = flags & 0x0F;
  if (flags == 0x8400 || flags == 0x8403) {
    const bool positive = flags == 0x8400 && counts[1] == 1 && counts[2] == 1 && additional == 1;
    const bool noData = counts[1] == 0 && additional == 0 &&
                        (counts[2] == 0 || types.at(0) == kSoa) &&
                        (flags == 0x8400 || counts[2] == 1);
    if (queryOpcode != 0) return "an answer to another opcode";
    return positive || noData ? "" : "authoritative answer with odd sections";
  }
  if (rcode == 9) {
    return types.size() == 1 && types[0] == kTsig && counts[3] >= 1
               ? ""
               : "NOTAUTH without its TSIG record alone";
  }
  if (!types.empty()) return "failure answer with records";
  // BADVERS (rcode 0 here, 1 in the OPT record) answers every opcode and
  // keeps it.
  if (rcode == 4 || rcode == 1 || (flags & 0x87FF) == 0x8000) {
    return rcode != 4 || queryOpcode != 0 ? "" : "a standard query got not-implemented";
  }
  if (flags != 0x8002 && flags != 0x8005) return "answer with unknown flags";
  return queryOpcode == 0 ? "" : "a query of another opcode got no not-implemented answer";
}

// The server's own message view reads the answer as the independent
// reader does: the same records, and nothing after the last.
std::string ViewViolation(const std::uint8_t* answer, std::size_t length,
                          const ReadMessage& message) {
  const MessageView view(std::span<const std::uint8_t>(answer, length));
  RecordWalk walk = view.Records();
  std::size_t index = 0;
  while (const std::optional<RecordView> record = walk.Next()) {
    if (index >= message.records.size()) return "the message view reads more records";
    const ReadRecord& read = message.records[index++];
    if (record->type != read.type || record->rrClass != read.rclass ||
        record->ttl != read.ttl) {
      return "the message view reads another record";
    }
    const std::optional<ReadName> owner = view.NameAt(record->ownerOffset);
    if (!owner) return "the message view cannot read an owner";
  }
  if (walk.Failed() || index != message.records.size() || walk.Position() != length) {
    return "the message view does not read the answer to its end";
  }
  return "";
}

std::string_view TextOf(const DomainText& text) {
  return std::string_view(text.data(), strnlen(text.data(), text.size()));
}

// Labels compared as the server compares names: letters folded by
// clearing bit 0x20 in every byte.
bool SameFolded(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return (static_cast<unsigned char>(x) & 0xDF) == (static_cast<unsigned char>(y) & 0xDF);
         });
}

// The labels of the query's first question, read on their own; none when
// it has no question.
std::vector<std::string_view> QuestionLabels(const ReceiveBuffer& query, std::size_t size) {
  std::vector<std::string_view> labels;
  if (QuestionLength(query, size) == 0) return labels;
  const char* text = reinterpret_cast<const char*>(query.data());
  for (std::size_t at = 12; query.At(at) != 0; at += 1 + query.At(at)) {
    labels.emplace_back(text + at + 1, query.At(at));
  }
  return labels;
}

// Whether `name` ends in the labels of the dotted `zone`.
bool EndsInZone(const std::vector<std::string_view>& name, std::string_view zone) {
  std::vector<std::string_view> zoneLabels;
  for (std::size_t start = 0; start <= zone.size();) {
    const std::size_t dot = std::min(zone.find('.', start), zone.size());
    zoneLabels.push_back(zone.substr(start, dot - start));
    start = dot + 1;
  }
  if (zoneLabels.size() > name.size()) return false;
  return std::equal(zoneLabels.rbegin(), zoneLabels.rend(), name.rbegin(), SameFolded);
}

// An authoritative answer is given only for a name that is the served
// domain or lies under it, label for label, or one in in-addr.arpa (the
// reverse name's zone); a name that merely begins with the domain's text
// (example.community for example.com) is not the domain's. Checked for the
// settings whose domain is made of labels of letters.
std::string ZoneViolation(const ReadMessage& message, const ReceiveBuffer& query,
                          std::size_t size, std::string_view domain) {
  const bool letterLabels =
      !domain.empty() && domain.front() != '.' && domain.back() != '.' &&
      std::all_of(domain.begin(), domain.end(),
                  [](char c) { return c == '.' || c == '-' || (c >= 'a' && c <= 'z'); });
  if (!letterLabels || (message.flags & 0x0400) == 0) return "";
  const std::vector<std::string_view> name = QuestionLabels(query, size);
  return EndsInZone(name, domain) || EndsInZone(name, "in-addr.arpa")
             ? ""
             : "an authoritative answer for a name outside both zones";
}

}  // namespace

std::size_t QuestionLength(const ReceiveBuffer& query, std::size_t size) {
  std::size_t at = 12;
  while (at < size && query.At(at) != 0) {
    if (query.At(at) > 63) return 0;
    at += 1 + query.At(at);
  }
  const std::size_t nameLength = at + 1 - 12;
  if (at >= size || nameLength > 255 || at + 5 > size) return 0;
  return nameLength + 4;
}

std::string CheckAnswer(AnswerContext& context, const ReceiveBuffer& buffer) {
  const std::uint8_t* answer = GetDNSAnser(context, buffer);
  const std::int32_t length = context.GetAnswerLength();
  if (context.question || context.header || context.soa || context.address) {
    return "a record is still attached after the dispatcher returned";
  }
  if (length < 0 || length > context.bufferSize) return "answer length outside the buffer";
  const bool isResponse = MessageView(buffer, context.requestLength).IsResponse();
  if (answer == nullptr || length == 0) {
    return isResponse ? "" : "a query got no answer";
  }
  if (isResponse) return "a response was answered";
  if (std::memcmp(answer, buffer.data(), 2) != 0) return "answer ID differs";
  ReadMessage message;
  const std::string problem =
      ReadWholeMessage(answer, static_cast<std::size_t>(length), message);
  if (!problem.empty()) return "answer: " + problem;
  for (const std::string& violation :
       {QuestionViolation(answer, message, buffer,
                          static_cast<std::size_t>(context.requestLength)),
        SectionViolation(message, buffer),
        ExtensionViolation(message, buffer, static_cast<std::size_t>(context.requestLength)),
        ZoneViolation(message, buffer, static_cast<std::size_t>(context.requestLength),
                      TextOf(context.domainName)),
        ViewViolation(answer, static_cast<std::size_t>(length), message)}) {
    if (!violation.empty()) return violation;
  }
#ifdef LUMAFENDNS_HAVE_LDNS
  return LdnsViolation(answer, static_cast<std::size_t>(length));
#else
  return "";
#endif
}

}  // namespace lumafendns::check
