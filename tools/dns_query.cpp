#include "tools/dns_query.h"

#include "tools/text.h"
#include "wire/constants.h"
#include "wire/message_view.h"

namespace lumafendns {

namespace {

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
  const Wire16 wire = ToWire16(value);
  bytes.insert(bytes.end(), wire.begin(), wire.end());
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
  if (!mailbox || mailbox->end + kTimers != record.End()) return "<bad data>";
  std::string text = primary->Text() + " " + mailbox->Text();
  for (std::size_t at = mailbox->end; at < record.End(); at += 4) {
    text += " " + std::to_string(message.Read32(at));
  }
  return text;
}

// Data of a type the tools do not show by its fields, as RFC 3597 writes it.
std::string UnknownDataText(const MessageView& message, const RecordView& record) {
  std::string text = "\\# " + std::to_string(record.dataLength);
  if (record.dataLength > 0) text += ' ';
  for (std::size_t at = record.dataOffset; at < record.End(); ++at) {
    text += Printed("%02X", message.At(at));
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
      if (record.dataLength < 3) break;
      return std::to_string(message.Read16(at)) + " " + NameAtText(message, at + 2);
    case rrtype::kSOA:
      return SoaText(message, record);
    default:
      break;
  }
  return UnknownDataText(message, record);
}

}  // namespace

std::optional<Labels> SplitName(std::string_view dotted) {
  if (dotted.empty()) return std::nullopt;
  Labels labels;
  std::size_t wireLength = 1;  // the root byte
  std::size_t start = 0;
  for (;;) {
    const std::size_t dot = dotted.find('.', start);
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
  std::vector<std::uint8_t> query{id[0], id[1]};
  Put16(query, 0);  // a standard query, recursion not desired
  Put16(query, 1);  // one question
  for (int count = 0; count < 3; ++count) Put16(query, 0);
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
  seen.id = message.Id();
  seen.response = message.IsResponse();
  seen.rcode = message.Rcode();
  seen.answerCount = message.Count(Section::kAnswer);
  RecordWalk walk = message.Records();
  while (const std::optional<RecordView> record = walk.Next()) {
    if (record->section == Section::kAnswer && record->type == type) {
      seen.data.push_back(DataText(message, *record));
    }
  }
  return seen;
}

}  // namespace lumafendns
