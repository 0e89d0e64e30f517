#include "answer/soa_answer.h"

#include <algorithm>

#include "answer/header_question.h"
#include "answer/name_server_records.h"

namespace lumafendns {

namespace {

constexpr std::int64_t kSerialEpoch = 1149630371;  // 2006-06-06 21:46:11 UTC
constexpr std::int64_t kSecondsPerDay = 86400;
constexpr std::uint32_t kLargestSerial = 65534;

// MNAME and RNAME are one label and a pointer each, then five numbers.
constexpr std::size_t kSoaDataLength =
    kNameServerLabel.size() + sizeof(Wire16) + kMailboxLabel.size() +
    sizeof(Wire16) + 5 * sizeof(Wire32);
static_assert(kSoaDataLength == 33);

// A label's length byte and text into the record's fields.
template <std::size_t N>
void StoreLabel(const std::array<std::uint8_t, N>& label, std::uint8_t& length,
                std::array<std::uint8_t, 256>& text) {
  length = label[0];
  std::copy(label.begin() + 1, label.end(), text.begin());
}

}  // namespace

std::uint32_t SoaSerialAt(std::int64_t now) {
  const std::int64_t elapsed = now - kSerialEpoch;
  const std::int64_t days = elapsed > 0 ? elapsed / kSecondsPerDay : 1;
  const std::int64_t value = (days / 30) * 100 + days % 30;
  return value > kLargestSerial ? 1 : static_cast<std::uint32_t>(value);
}

int populateAnswerSOA(AnswerContext& context, SoaRecord& soa,
                      const ReceiveBuffer& datagram,
                      const QuestionRecord& question, int labelCount) {
  return populateAnswerSOA(context, soa, datagram, question, labelCount,
                           static_cast<std::int64_t>(std::time(nullptr)));
}

int populateAnswerSOA(AnswerContext& context, SoaRecord& soa,
                      const ReceiveBuffer& /*datagram*/,
                      const QuestionRecord& question, int labelCount,
                      std::int64_t now) {
  try {
    soa.rdLength = ToWire16(static_cast<std::uint16_t>(kSoaDataLength));
    const Wire16 pointer = DomainPointer(context, question, labelCount);
    StoreLabel(kNameServerLabel, soa.mnameLength, soa.mname);
    soa.mnamePointer = pointer;
    StoreLabel(kMailboxLabel, soa.rnameLength, soa.rname);
    soa.rnamePointer = pointer;
    const std::uint32_t serial = SoaSerialAt(now);
    soa.serial = {0x00, 0x00, static_cast<std::uint8_t>(serial >> 8),
                  static_cast<std::uint8_t>(serial & 0xFF)};
    return kPopulatedSoa;
  } catch (...) {
    ReportFailure(context, "populateAnswerSOA");
    return 0;
  }
}

// The label texts are copied by the fixed lengths of ns111 and hm, not by
// the record's length fields.
void PutSoaData(AnswerCursor& cursor, const SoaRecord& soa) {
  cursor.Put(soa.mnameLength);
  cursor.Put(soa.mname.data(), kNameServerLabel.size() - 1);
  cursor.Put(soa.mnamePointer);
  cursor.Put(soa.rnameLength);
  cursor.Put(soa.rname.data(), kMailboxLabel.size() - 1);
  cursor.Put(soa.rnamePointer);
  cursor.Put(soa.serial);
  cursor.Put(soa.refresh);
  cursor.Put(soa.retry);
  cursor.Put(soa.expire);
  cursor.Put(soa.minimum);
}

int WriteOutSOA(AnswerContext& context, const QuestionRecord& question,
                const HeaderRecord& header, const SoaRecord& soa,
                int /*labelCount*/) {
  try {
    AnswerCursor cursor(AnswerSpan(context));
    if (!WriteHeaderAndQuestion(context, cursor, header, question)) {
      return cursor.Written();
    }
    // Answer: the zone's authority data.
    cursor.BeginRecord(kQuestionNamePointer, soa.rrType, soa.rrClass, soa.ttl);
    const std::size_t primaryOffset = cursor.Offset();
    PutSoaData(cursor, soa);
    cursor.EndRecord();
    // Authority: the primary server, by pointer into the data above.
    WriteNameServerRecords(context, cursor, kQuestionNamePointer,
                           NameServerName::At(primaryOffset));
    return cursor.Written();
  } catch (...) {
    ReportFailure(context, "WriteOutSOA");
    return 0;
  }
}

}  // namespace lumafendns
