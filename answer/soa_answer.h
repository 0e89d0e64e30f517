// The zone-authority answer: ns111 as primary server, the mailbox hm, fixed
// timers and a serial derived from the clock.
#pragma once

#include <array>
#include <cstdint>
#include <ctime>

#include "answer/record_constants.h"
#include "query/answer_context.h"
#include "query/parsed_request.h"
#include "wire/message_builder.h"
#include "wire/receive_buffer.h"
#include "wire/constants.h"

namespace lumafendns {

struct SoaRecord {
  Wire16 namePointer = kQuestionNamePointer;
  Wire16 rrType = wire::kTypeSOA;
  Wire16 rrClass = wire::kClassIN;
  Wire32 ttl = kTtl;
  Wire16 rdLength{0x00, 0x00};
  std::uint8_t mnameLength = 0;
  std::array<std::uint8_t, 256> mname{};
  Wire16 mnamePointer{};
  std::uint8_t rnameLength = 0;
  std::array<std::uint8_t, 256> rname{};
  Wire16 rnamePointer{};
  Wire32 serial{};
  Wire32 refresh{0x00, 0x00, 0x38, 0x40};  // 14400 s
  Wire32 retry{0x00, 0x00, 0x1C, 0x20};    // 7200 s
  Wire32 expire{0x00, 0x12, 0x4F, 0x80};   // 1200000 s
  Wire32 minimum{0x00, 0x01, 0x51, 0x80};  // 86400 s
};

// The serial for the clock reading `now` (seconds since the epoch): 30-day
// periods in the hundreds and days into the period below, counted from
// 2006-06-06 21:46:11 UTC; 1 before that second and past 65534.
std::uint32_t SoaSerialAt(std::int64_t now);

// populateAnswerSOA's result on success.
inline constexpr int kPopulatedSoa = 19;

int populateAnswerSOA(AnswerContext& context, SoaRecord& soa,
                      const ReceiveBuffer& datagram,
                      const QuestionRecord& question, int labelCount);
// The same with the clock reading handed in.
int populateAnswerSOA(AnswerContext& context, SoaRecord& soa,
                      const ReceiveBuffer& datagram,
                      const QuestionRecord& question, int labelCount,
                      std::int64_t now);
// The record data of a completed SOA record: MNAME, RNAME, the serial and
// the four timers.
void PutSoaData(MessageBuilder& builder, const SoaRecord& soa);
void WriteOutSOA(AnswerContext& context, const ParsedRequest& request,
                 const HeaderRecord& header, const SoaRecord& soa,
                 MessageBuilder& builder);

}  // namespace lumafendns
