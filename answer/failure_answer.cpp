#include "answer/failure_answer.h"

#include "answer/answer_cursor.h"

namespace lumafendns {

namespace {

constexpr std::size_t kEchoLength = 100;
constexpr std::array<std::uint8_t, 2> kOneQuestion{0x00, 0x01};
constexpr std::array<std::uint8_t, 2> kNoRecords{0x00, 0x00};

Wire16 FailureFlags(int code) {
  switch (code) {
    case kServerFailure:
      return {0x80, 0x02};
    case kRefused:
      return {0x80, 0x05};
    default:
      return {0x80, 0x00};
  }
}

}  // namespace

int WriteOutFailure(AnswerContext& context, const ReceiveBuffer& query,
                    const QuestionRecord& /*question*/,
                    const HeaderRecord& /*header*/, int code) {
  try {
    AnswerCursor cursor(context);
    cursor.Put(query.At(kHeaderIdOffset));
    cursor.Put(query.At(kHeaderIdOffset + 1));
    cursor.Put(FailureFlags(code));
    cursor.Put(kOneQuestion);
    cursor.Put(kNoRecords);
    cursor.Put(kNoRecords);
    cursor.Put(kNoRecords);
    // Offsets 12 to 111 of the query, zero beyond the datagram.
    std::size_t end = kHeaderSize;
    for (std::size_t i = 0; i < kEchoLength; ++i) {
      const std::uint8_t byte = query.At(kQuestionOffset + i);
      cursor.Put(byte);
      if (byte != 0) end = cursor.Offset();
    }
    return static_cast<int>(end);
  } catch (...) {
    ReportFailure(context, "WriteOutFailure");
    return 0;
  }
}

}  // namespace lumafendns
