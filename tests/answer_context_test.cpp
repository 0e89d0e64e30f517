// The lifecycles of the answer context and the plain records.
#include <gtest/gtest.h>

#include "hex.h"
#include "query/answer_context.h"

namespace lumafendns::test {
namespace {

TEST(AnswerContext, FreshContextHasNoAnswerAndDestroysCleanly) {
  // The size is only noted in bufferSize here; the buffer itself and the records stay null after
  // construction.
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

TEST(QuestionRecord, ConstructedAllZero) {
  const QuestionRecord question;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(&question);
  // The loop reads the object's raw bytes up to sizeof, so padding, if there is any, has to be
  // zero too, not just the fields.
  for (std::size_t i = 0; i < sizeof question; ++i) {
    ASSERT_EQ(bytes[i], 0) << "byte " << i;
  }
}

TEST(HeaderRecord, ConstructedAllZero) {
  const HeaderRecord header;
  // A DNS header takes 12 bytes on the wire, six fields of 16 bits, and they are read here
  // straight from the object's memory.
  EXPECT_EQ(ToHex(reinterpret_cast<const std::uint8_t*>(&header), 12),
            "00 00 00 00 00 00 00 00 00 00 00 00");
}

}  // namespace
}  // namespace lumafendns::test
