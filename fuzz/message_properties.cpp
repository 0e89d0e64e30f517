#include "message_properties.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <span>
#include <sstream>
#include <string_view>
#include <vector>

#include "query/dispatcher.h"
#include "query/dns_cookie.h"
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

constexpr std::uint16_t kOpt = 41;
constexpr std::uint16_t kTsig = 250;
constexpr std::uint16_t kSoa = 6;

// The bytes of an OPT record's data as the reader writes them.
std::vector<std::uint8_t> OptBytes(const std::string& data) {
  std::vector<std::uint8_t> bytes;
  std::istringstream in(data);
  unsigned value = 0;
  while (in >> value) bytes.push_back(static_cast<std::uint8_t>(value));
  return bytes;
}

enum class Cookie : std::uint8_t { kNone, kGood, kBad };

// The COOKIE option among the options: good when it is the only one and
// holds 8, or 16 to 40, bytes; options after one that runs past the data
// are not read.
Cookie CookieIn(const std::vector<std::uint8_t>& data, std::vector<std::uint8_t>& client) {
  Cookie cookie = Cookie::kNone;
  for (std::size_t at = 0; at + 4 <= data.size();) {
    const unsigned code = data[at] << 8 | data[at + 1];
    const std::size_t length = static_cast<std::size_t>(data[at + 2] << 8 | data[at + 3]);
    at += 4;
    const bool fits = at + length <= data.size();
    if (code == 10) {
      const bool good = fits && cookie == Cookie::kNone &&
                        (length == 8 || (length >= 16 && length <= 40));
      cookie = good ? Cookie::kGood : Cookie::kBad;
      if (good) client.assign(data.begin() + static_cast<std::ptrdiff_t>(at),
                              data.begin() + static_cast<std::ptrdiff_t>(at + 8));
    }
    if (!fits) break;
    at += length;
  }
  return cookie;
}

// The query's OPT as the independent reader sees it: known only when it
// reads the whole query, which is stricter than the server.
struct QueryOpt {
  bool known = false;
  bool valid = false;  // one OPT, owned by the root, in the additional section
  bool dnssecOk = false;
  std::uint8_t version = 0;
  bool signedQuery = false;   // a TSIG anywhere
  bool tsigInPlace = false;   // one TSIG, the last record, in the additional section
  Cookie cookie = Cookie::kNone;
  std::vector<std::uint8_t> clientCookie;
};

QueryOpt ReadQueryOpt(const ReceiveBuffer& query, std::size_t size) {
  QueryOpt opt;
  ReadMessage read;
  if (!ReadWholeMessage(query.data(), size, read).empty() || read.counts[0] != 1) return opt;
  opt.known = true;
  std::size_t opts = 0;
  std::size_t tsigs = 0;
  const std::size_t additionalFrom = read.counts[1] + read.counts[2];
  for (std::size_t i = 0; i < read.records.size(); ++i) {
    const ReadRecord& record = read.records[i];
    if (record.type == kTsig) {
      opt.signedQuery = true;
      ++tsigs;
      opt.tsigInPlace = i >= additionalFrom && i + 1 == read.records.size();
    }
    if (record.type != kOpt) continue;
    ++opts;
    opt.valid = i >= additionalFrom && record.owner == ".";
    opt.version = static_cast<std::uint8_t>(record.ttl >> 16);
    opt.dnssecOk = (record.ttl & 0x8000) != 0;
    opt.cookie = CookieIn(OptBytes(record.data), opt.clientCookie);
  }
  opt.valid = opt.valid && opts == 1;
  opt.tsigInPlace = opt.tsigInPlace && tsigs == 1;
  return opt;
}

// The answer OPT's options: none, or one COOKIE option of the query's
// client cookie and a 16-byte server cookie of version 1, there exactly
// when the query's COOKIE option is well formed. A malformed one is a
// format error, once the signature and the version have been looked at.
std::string CookieViolation(const ReadRecord& record, const QueryOpt& queryOpt,
                            std::uint16_t flags) {
  const std::vector<std::uint8_t> data = OptBytes(record.data);
  if (!data.empty()) {
    const std::vector<std::uint8_t> head{0, 10, 0, 24};
    if (data.size() != 28 || !std::equal(head.begin(), head.end(), data.begin())) {
      return "an OPT option other than one COOKIE option of a 16-byte server cookie";
    }
    if (data[12] != 1 || data[13] != 0 || data[14] != 0 || data[15] != 0) {
      return "a server cookie not of version 1 with its reserved bytes zero";
    }
  }
  if (!queryOpt.known || !queryOpt.valid) return "";
  const bool cookieDue = queryOpt.cookie == Cookie::kGood;
  if (data.empty() == cookieDue) {
    return cookieDue ? "no COOKIE option for a well-formed one" : "a COOKIE option for a query without a well-formed one";
  }
  if (cookieDue && !std::equal(queryOpt.clientCookie.begin(), queryOpt.clientCookie.end(),
                               data.begin() + 4)) {
    return "the client cookie is not the query's";
  }
  const bool checkedBefore = queryOpt.signedQuery || queryOpt.version != 0;
  if (queryOpt.cookie == Cookie::kBad && !checkedBefore && (flags & 0x0F) != 1) {
    return "no format error for a malformed COOKIE option";
  }
  return "";
}

// The answer's OPT: last, or last before a TSIG; payload 1232, no options
// but the COOKIE option, the query's DO bit and no other flag; there
// exactly when the query's is valid.
std::string OptViolation(const ReadMessage& message, const ReceiveBuffer& query,
                         std::size_t size) {
  const QueryOpt queryOpt = ReadQueryOpt(query, size);
  const std::vector<ReadRecord>& records = message.records;
  std::size_t opts = 0;
  for (std::size_t i = 0; i < records.size(); ++i) {
    const ReadRecord& record = records[i];
    if (record.type != kOpt) continue;
    ++opts;
    const bool last = i + 1 == records.size() ||
                      (i + 2 == records.size() && records[i + 1].type == kTsig);
    const bool badVersion = (record.ttl >> 24) == 1;
    if (!last || record.owner != "." || record.rclass != 1232 ||
        (record.ttl & 0x00FF7FFF) != 0 || (record.ttl >> 24) > 1) {
      return "an OPT record out of shape";
    }
    if (const std::string cookie = CookieViolation(record, queryOpt, message.flags);
        !cookie.empty()) {
      return cookie;
    }
    if (queryOpt.known && ((record.ttl & 0x8000) != 0) != queryOpt.dnssecOk) {
      return "the OPT record's DO bit is not the query's";
    }
    // A signed query is answered NOTAUTH before its version is looked at,
    // and that answer's OPT carries extended code 0.
    const bool versionRefused = queryOpt.version != 0 && !queryOpt.signedQuery;
    if (queryOpt.known && badVersion != versionRefused) {
      return "BADVERS where the version is 0 or the query is signed, or none where it is due";
    }
  }
  if (opts > 1) return "more than one OPT record";
  if (opts == 1 && queryOpt.known && !queryOpt.valid) return "an OPT for a query without a valid one";
  const bool formatError = (message.flags & 0x0F) == 1;
  if (opts == 0 && queryOpt.known && queryOpt.valid && !formatError && !queryOpt.signedQuery) {
    return "no OPT for a query with a valid one";
  }
  const bool tsigMisplaced = queryOpt.signedQuery && !queryOpt.tsigInPlace;
  if (opts == 0 && queryOpt.known && queryOpt.valid && tsigMisplaced) {
    return "no OPT on the format error of a TSIG out of its place";
  }
  return "";
}

// A TSIG out of its place gets the format error; NOTAUTH is only for a
// signature last in the additional section. Known only where the
// independent reader reads the whole query.
std::string TsigViolation(const ReadMessage& message, const ReceiveBuffer& query,
                          std::size_t size) {
  const QueryOpt queryOpt = ReadQueryOpt(query, size);
  const std::uint16_t rcode = message.flags & 0x0F;
  if (rcode == 9 && queryOpt.known && !queryOpt.tsigInPlace) {
    return "NOTAUTH for a query without a TSIG in its place";
  }
  if (queryOpt.known && queryOpt.signedQuery && !queryOpt.tsigInPlace && rcode != 1) {
    return "no format error for a TSIG out of its place";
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
        OptViolation(message, buffer, static_cast<std::size_t>(context.requestLength)),
        TsigViolation(message, buffer, static_cast<std::size_t>(context.requestLength)),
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
