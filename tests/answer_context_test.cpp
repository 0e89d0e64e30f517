// The lifecycles of the answer context and the plain records.
#include <gtest/gtest.h>

#include "answer/soa_answer.h"
#include "hex.h"
#include "query/answer_context.h"

namespace lumafendns::test {
namespace {

// The constructor notes the buffer size but allocates no buffer, so destruction has to cope with a
// context whose pointers are all null.
TEST(AnswerContext, FreshContextHasNoAnswerAndDestroysCleanly) {
  auto context = std::make_unique<AnswerContext>(kAnswerBufferSize);
  EXPECT_EQ(context->GetAnswerLength(), 0);
  EXPECT_EQ(context->bufferSize, kAnswerBufferSize);
  EXPECT_EQ(context->answerBuffer, nullptr);
  EXPECT_EQ(context->question, nullptr);
  EXPECT_EQ(context->header, nullptr);
  EXPECT_EQ(context->soa, nullptr);
  EXPECT_EQ(context->address, nullptr);
  context.reset();  // no buffer was ever allocated
}

// The new buffer starts zeroed, so the 0x5A at byte 3 and the length 7 would show it if reporting
// cleared or rewrote the answer. An empty name is tried as well.
TEST(AnswerContext, ReportFailureChangesNothing) {
  ContextFor request("example.com", "192.0.2.1", 29);
  AnswerContext& context = request.context;
  context.answerBuffer = std::make_unique<std::uint8_t[]>(16);
  context.answerBuffer[3] = 0x5A;
  context.answerLength = 7;
  ReportFailure(context, "WriteOutNS");
  ReportFailure(context, "");
  EXPECT_EQ(context.answerLength, 7);
  EXPECT_EQ(context.answerBuffer[3], 0x5A);
  EXPECT_STREQ(context.domainName.data(), "example.com");
  EXPECT_EQ(context.requestLength, 29);
}

// Looks at the raw bytes of the whole object, so a field added without an initial value can be
// caught here too.
TEST(QuestionRecord, ConstructedAllZero) {
  const QuestionRecord question;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(&question);
  for (std::size_t i = 0; i < sizeof question; ++i) {
    ASSERT_EQ(bytes[i], 0) << "byte " << i;
  }
}

// 12 bytes is the size of a DNS header on the wire.
TEST(HeaderRecord, ConstructedAllZero) {
  const HeaderRecord header;
  EXPECT_EQ(ToHex(reinterpret_cast<const std::uint8_t*>(&header), 12),
            "00 00 00 00 00 00 00 00 00 00 00 00");
}

// C0 0C is a compression pointer to offset 12, where the question's name starts, right after the
// header. In seconds the timers are: TTL 8224, refresh 14400, retry 7200, expire 1200000 and
// minimum 86400. The data length, name length and serial start at zero.
TEST(SoaRecord, ConstructorHoldsTheFixedTimers) {
  const SoaRecord soa;
  EXPECT_EQ(ToHex(soa.namePointer.data(), 2), "C0 0C");
  EXPECT_EQ(ToHex(soa.rrType.data(), 2), "00 06");
  EXPECT_EQ(ToHex(soa.ttl.data(), 4), "00 00 20 20");
  EXPECT_EQ(ToHex(soa.rdLength.data(), 2), "00 00");
  EXPECT_EQ(ToHex(soa.refresh.data(), 4), "00 00 38 40");
  EXPECT_EQ(ToHex(soa.retry.data(), 4), "00 00 1C 20");
  EXPECT_EQ(ToHex(soa.expire.data(), 4), "00 12 4F 80");
  EXPECT_EQ(ToHex(soa.minimum.data(), 4), "00 01 51 80");
  EXPECT_EQ(soa.mnameLength, 0);
  EXPECT_EQ(ToHex(soa.serial.data(), 4), "00 00 00 00");
}

}  // namespace
}  // namespace lumafendns::test
