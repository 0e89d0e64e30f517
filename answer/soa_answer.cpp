#include "answer/soa_answer.h"

#include "answer/address_answer.h"
#include "answer/answer_cursor.h"
#include "answer/header_question.h"

namespace lumafendns {

namespace {

constexpr std::int64_t kSerialEpoch = 1149630371;  // 2006-06-06 21:46:11 UTC
constexpr std::int64_t kSecondsPerDay = 86400;
constexpr std::uint32_t kLargestSerial = 65534;
constexpr int kPopulatedSoa = 19;
constexpr std::array<std::uint8_t, 2> kSoaDataLength{0x00, 0x21};  // 33
constexpr std::size_t kMnameLabelBytes = 5;
constexpr std::size_t kRnameLabelBytes = 2;

}  // namespace

void PutSoaData(AnswerCursor& cursor, const SoaRecord& soa) {
  cursor.Put(soa.mnameLength);
  cursor.Put(soa.mname.data(), kMnameLabelBytes);
  cursor.Put(soa.mnamePointer);
  cursor.Put(soa.rnameLength);
  cursor.Put(soa.rname.data(), kRnameLabelBytes);
  cursor.Put(soa.rnamePointer);
  cursor.Put(soa.serial);
  cursor.Put(soa.refresh);
  cursor.Put(soa.retry);
  cursor.Put(soa.expire);
  cursor.Put(soa.minimum);
}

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
    soa.rdLength = kSoaDataLength;
    soa.mnameLength = 5;
    std::copy_n("ns111", 5, soa.mname.begin());
    const Wire16 pointer = DomainPointer(context, question, labelCount);
    soa.mnamePointer = pointer;
    soa.rnameLength = 2;
    std::copy_n("hm", 2, soa.rname.begin());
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

int WriteOutSOA(AnswerContext& context, const QuestionRecord& question,
                const HeaderRecord& header, const SoaRecord& soa,
                int /*labelCount*/) {
  try {
    AnswerCursor cursor(context);
    if (!WriteHeaderAndQuestion(context, cursor, header, question)) {
      return cursor.Written();
    }
    // Answer: the zone's authority data.
    cursor.Put(wire::kQuestionNamePointer);
    cursor.Put(soa.rrType);
    cursor.Put(soa.rrClass);
    cursor.Put(soa.ttl);
    cursor.Put(soa.rdLength);
    const std::size_t primaryOffset = cursor.Offset();
    PutSoaData(cursor, soa);
    // Authority: the primary server, by pointer into the data above.
    PutRecordStart(cursor, wire::kTypeNS);
    cursor.Put(wire::kPointerDataLength);
    cursor.PutPointer(primaryOffset);
    // Additional: the primary server's address.
    WriteNameServerAddress(context, cursor, primaryOffset);
    return cursor.Written();
  } catch (...) {
    ReportFailure(context, "WriteOutSOA");
    return 0;
  }
}

}  // namespace lumafendns
