#include "query/query_records.h"

#include "wire/constants.h"

namespace lumafendns {

namespace {

constexpr std::size_t kTimeAndFudge = 6 + 2;
constexpr std::uint32_t kDnssecOkBit = 0x8000;
constexpr unsigned kVersionShift = 16;

// A TSIG record's data: an uncompressed algorithm name, time signed and
// fudge, the MAC with its size, the original ID, the error, and the other
// data with its length, ending exactly at RDLENGTH.
std::optional<TsigFromQuery> ReadTsigData(const MessageView& message,
                                          const RecordView& record) {
  TsigFromQuery tsig;
  tsig.ownerOffset = record.ownerOffset;
  tsig.algorithmOffset = record.dataOffset;
  const std::size_t end = record.End();
  std::size_t at = record.dataOffset;
  while (true) {
    if (at >= end) return std::nullopt;
    const std::uint8_t length = message.At(at);
    if (length > kLongestLabel) return std::nullopt;  // a pointer, or worse
    at += 1u + length;
    if (at - record.dataOffset > kLongestName) return std::nullopt;
    if (length == 0) break;
  }
  tsig.algorithmLength = at - record.dataOffset;
  tsig.timeOffset = at;
  at += kTimeAndFudge;
  if (at + 2 > end) return std::nullopt;
  at += 2u + message.Read16(at);  // the MAC
  tsig.originalIdOffset = at;
  at += 2 + 2;  // original ID, error
  if (at + 2 > end) return std::nullopt;
  at += 2u + message.Read16(at);  // the other data
  if (at != end) return std::nullopt;
  return tsig;
}

}  // namespace

QueryRecords ReadQueryRecords(const MessageView& message) {
  QueryRecords records;
  RecordWalk walk = message.Records();
  std::optional<RecordView> tsig;
  while (const std::optional<RecordView> record = walk.Next()) {
    if (tsig) records.misplacedTsig = true;  // a record after a TSIG
    if (record->type == rrtype::kOPT) {
      if (record->section != Section::kAdditional ||
          message.At(record->ownerOffset) != 0 || records.opt) {
        records.malformed = true;
      }
      records.opt = OptFromQuery{
          static_cast<std::uint8_t>(record->ttl >> kVersionShift),
          (record->ttl & kDnssecOkBit) != 0, ReadCookieOption(message, *record)};
    } else if (record->type == rrtype::kTSIG) {
      if (record->section != Section::kAdditional) records.misplacedTsig = true;
      tsig = record;
    }
  }
  if (walk.Failed()) records.malformed = true;
  if (tsig && !records.misplacedTsig) {
    records.tsig = ReadTsigData(message, *tsig);
    if (!records.tsig) records.malformed = true;
  }
  return records;
}

}  // namespace lumafendns
