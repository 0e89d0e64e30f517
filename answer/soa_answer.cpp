#include "answer/soa_answer.h"

#include <algorithm>

#include "answer/positive_frame.h"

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
}

// The label texts are copied by the fixed lengths of ns111 and hm, not by
// the record's length fields.
void PutSoaData(MessageBuilder& builder, const SoaRecord& soa) {
  builder.Put(soa.mnameLength);
  builder.Put(soa.mname.data(), kNameServerLabel.size() - 1);
  builder.Put(soa.mnamePointer);
  builder.Put(soa.rnameLength);
  builder.Put(soa.rname.data(), kMailboxLabel.size() - 1);
  builder.Put(soa.rnamePointer);
  builder.Put(soa.serial);
  builder.Put(soa.refresh);
  builder.Put(soa.retry);
  builder.Put(soa.expire);
  builder.Put(soa.minimum);
}

void WriteOutSOA(AnswerContext& context, const ParsedRequest& request,
                 const HeaderRecord& header, const SoaRecord& soa,
                 MessageBuilder& builder) {
  WritePositiveAnswer(context, request, header, builder, [&](MessageBuilder& b) {
    // Answer: the zone's authority data.
    b.BeginRecord(kQuestionNamePointer, soa.rrType, soa.rrClass, soa.ttl);
    const std::size_t primaryOffset = b.Offset();
    PutSoaData(b, soa);
    b.EndRecord();
    // Authority: the primary server, by pointer into the data above.
    return NameServerTail{kQuestionNamePointer,
                          NameServerName::At(primaryOffset)};
  });
}

}  // namespace lumafendns
