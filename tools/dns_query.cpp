/*
 * Builds the bytes of a DNS query and turns the bytes of an answer into text. On the way out,
 * SplitName checks a dotted name and QueryFor lays its labels out behind a header through
 * WireName. On the way back, ReadAnswer walks the records with a MessageView and passes those of
 * the asked type to DataText, which picks a form by record type. Data that cannot be shown becomes
 * a marker in angle brackets instead of failing the whole answer.
 */
#include "tools/dns_query.h"

#include "tools/text.h"
#include "wire/constants.h"
#include "wire/message_view.h"

namespace lumafendns {

namespace {

// Each label follows its length byte, and a zero byte ends the name: "example", "com" takes 8 + 4
// + 1 = 13 bytes. Sizes are not checked here, so labels must already be short enough, as SplitName
// makes them.
std::vector<std::uint8_t> WireName(const Labels& labels) {
  std::vector<std::uint8_t> wire;
  for (const std::string& label : labels) {
    wire.push_back(static_cast<std::uint8_t>(label.size()));
    wire.insert(wire.end(), label.begin(), label.end());
  }
  wire.push_back(0);
  return wire;
}

void Put16(std::vector<std::uint8_t>& bytes, std::uint16_t value) {
  bytes.push_back(static_cast<std::uint8_t>(value >> 8));
  bytes.push_back(static_cast<std::uint8_t>(value & 0xFF));
}

std::string NameAtText(const MessageView& message, std::size_t offset) {
  const std::optional<ReadName> name = message.NameAt(offset);
  return name ? name->Text() : "<bad name>";
}

// The data of an SOA record: MNAME, RNAME, then serial, refresh, retry,
// expire and minimum.
std::string SoaText(const MessageView& message, const RecordView& record) {
  const std::optional<ReadName> primary = message.NameAt(record.dataOffset);
  if (!primary) return "<bad name>";
  const std::optional<ReadName> mailbox = message.NameAt(primary->end);
  constexpr std::size_t kTimers = 5 * 4;
  // The five numbers must fill the rest of the record exactly, so the loop below takes five steps
  // and stops right at its end.
  if (!mailbox || mailbox->end + kTimers != record.End()) return "<bad data>";
  std::string text = primary->Text();
  text += ' ';
  text += mailbox->Text();
  for (std::size_t at = mailbox->end; at < record.End(); at += 4) {
    text += ' ';
    text += std::to_string(message.Read32(at));
  }
  return text;
}

std::string DataText(const MessageView& message, const RecordView& record) {
  const std::size_t at = record.dataOffset;
  switch (record.type) {
    case rrtype::kA:
      if (record.dataLength != 4) break;
      return Printed("%u.%u.%u.%u", message.At(at), message.At(at + 1), message.At(at + 2),
                     message.At(at + 3));
    case rrtype::kNS:
    case rrtype::kPTR:
      return NameAtText(message, at);
    case rrtype::kMX:
      // Two bytes of preference and at least one of name.
      if (record.dataLength < 3) break;
      return std::to_string(message.Read16(at)) + " " + NameAtText(message, at + 2);
    case rrtype::kSOA:
      return SoaText(message, record);
    default:
      break;
  }
  // Data the tools do not take apart, or that does not fit its type.
  return Printed("<%u bytes>", static_cast<unsigned>(record.dataLength));
}

}  // namespace

std::optional<Labels> SplitName(std::string_view dotted) {
  if (dotted.empty()) return std::nullopt;
  Labels labels;
  std::size_t wireLength = 1;  // the root byte
  std::size_t start = 0;
  for (;;) {
    const std::size_t dot = dotted.find('.', start);
    // For the last label `dot` is npos, and substr cuts the huge count to what is left. A final
    // dot leaves an empty label here, which is refused.
    const std::string_view label = dotted.substr(start, dot - start);
    wireLength += 1 + label.size();
    if (label.empty() || label.size() > kLongestLabel || wireLength > kLongestName) {
      return std::nullopt;
    }
    labels.emplace_back(label);
    if (dot == std::string_view::npos) return labels;
    start = dot + 1;
  }
}

std::string NameText(const Labels& labels) {
  const std::vector<std::uint8_t> wire = WireName(labels);
  return NameAtText(MessageView(wire), 0);
}

std::vector<std::uint8_t> QueryFor(Wire16 id, const Labels& labels, std::uint16_t type) {
  // A standard query, recursion not desired, with one question.
  std::vector<std::uint8_t> query(kHeaderSize, 0);
  query[header_offset::kId] = id[0];
  query[header_offset::kId + 1] = id[1];
  // Counts are sent high byte first, so setting the low byte alone makes QDCOUNT 1.
  query[header_offset::kQdcount + 1] = 1;
  const std::vector<std::uint8_t> name = WireName(labels);
  query.insert(query.end(), name.begin(), name.end());
  Put16(query, type);
  Put16(query, kClassIN);
  return query;
}

std::string RcodeName(int rcode) {
  static constexpr std::array<const char*, 6> kNames{"NOERROR",  "FORMERR", "SERVFAIL",
                                                      "NXDOMAIN", "NOTIMP",  "REFUSED"};
  if (rcode >= 0 && static_cast<std::size_t>(rcode) < kNames.size()) return kNames[rcode];
  return "RCODE " + std::to_string(rcode);
}

std::optional<AnswerSeen> ReadAnswer(std::span<const std::uint8_t> bytes, std::uint16_t type) {
  const MessageView message(bytes);
  if (!message.HasHeader()) return std::nullopt;
  AnswerSeen seen;
  // The ID and the QR bit are only reported; matching them to the query is left to the caller.
  seen.id = message.Id();
  seen.response = message.IsResponse();
  seen.rcode = message.Rcode();
  seen.answerCount = message.Count(Section::kAnswer);
  RecordWalk walk = message.Records();
  while (const std::optional<RecordView> record = walk.Next()) {
    // Records of other types are passed over, so `data` can be shorter than answerCount.
    if (record->section == Section::kAnswer && record->type == type) {
      seen.data.push_back(DataText(message, *record));
    }
  }
  return seen;
}

}  // namespace lumafendns
