// The address converter, the serial, and the writers' bounds.
#include <gtest/gtest.h>

#include <cstring>

#include "answer/address_answer.h"
#include "wire/answer_cursor.h"
#include "answer/failure_answer.h"
#include "answer/header_question.h"
#include "answer/soa_answer.h"
#include "hex.h"
#include "query/dispatcher.h"
#include "query/question_parser.h"

namespace lumafendns::test {
namespace {

HostText Host(const char* text) {
  HostText host{};
  std::memcpy(host.data(), text, std::min(std::strlen(text), host.size()));
  return host;
}

TEST(GetDNSTypeAddr, DottedTextToFourBytes) {
  struct Case {
    const char* text;
    const char* bytes;
  } cases[] = {
      {"127.0.0.1", "7F 00 00 01"},
      {"192.168.1.10", "C0 A8 01 0A"},
      {"255.255.255.255", "FF FF FF FF"},
      {"10.0.0", "0A 00 00 00"},
      {"1", "01 00 00 00"},
      {"300.1.2.3", "2C 01 02 03"},
      {"-1.2.3.4", "FF 02 03 04"},
      {"1..2.3.4", "01 00 03 04"},
      {".1.2.3", "00 01 02 03"},
      {"1234567890123456", "00 00 00 00"},
      {"", "00 00 00 00"},
      // A part of four or more characters keeps its first three.
      {"1234.5.6.7", "7B 05 06 07"},
      {"1.2.3.4567", "01 02 03 C8"},
      {"99999.1.1.1", "E7 01 01 01"},
  };
  for (const Case& c : cases) {
    ContextFor request("example.com", c.text);
    AddressBytes bytes{0xAA, 0xAA, 0xAA, 0xAA};
    GetDNSTypeAddr(request.context, bytes, Host(c.text));
    EXPECT_EQ(ToHex(bytes.data(), 4), c.bytes) << c.text;
  }
}

TEST(GetDNSTypeAddr, SixteenCharacterTextFillingItsFieldStaysInside) {
  HostText host;
  host.fill('9');  // no terminating zero anywhere in the field
  ContextFor request("example.com", "");
  AddressBytes bytes{};
  GetDNSTypeAddr(request.context, bytes, host);
  EXPECT_EQ(ToHex(bytes.data(), 4), "00 00 00 00");
}

TEST(SoaSerial, CountsThirtyDayPeriodsAndDays) {
  constexpr std::int64_t kStart = 1149630371;
  constexpr std::int64_t kDay = 86400;
  struct Case {
    std::int64_t clock;
    std::uint32_t serial;
  } cases[] = {
      {kStart - 10, 1},
      {kStart, 1},
      {kStart + 1, 0},
      {kStart + kDay - 1, 0},
      {kStart + kDay, 1},
      {kStart + 29 * kDay, 29},
      {kStart + 30 * kDay, 100},
      {kStart + 100 * kDay, 310},
      {kStart + 19679 * kDay, 65529},
      {kStart + 19680 * kDay, 1},
      {0, 1},
      {INT64_C(1) << 40, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SoaSerialAt(c.clock), c.serial) << c.clock;
  }
}

TEST(SoaAnswer, ExampleWithSerial310AndThreeLabelPointers) {
  struct Case {
    const char* name;
    const char* answer;
  } cases[] = {
      {"example.com",
       "12 34 84 00 00 01 00 01 00 01 00 01 07 65 78 61 6D 70 6C 65 03 63 6F 6D"
       " 00 00 06 00 01 C0 0C 00 06 00 01 00 00 20 20 00 21 05 6E 73 31 31 31 C0"
       " 0C 02 68 6D C0 0C 00 00 01 36 00 00 38 40 00 00 1C 20 00 12 4F 80 00 01"
       " 51 80 C0 0C 00 02 00 01 00 00 20 20 00 02 C0 29 C0 29 00 01 00 01 00 00"
       " 20 20 00 04 C0 00 02 01"},
      {"host.example.com",
       "12 34 84 00 00 01 00 01 00 01 00 01 04 68 6F 73 74 07 65 78 61 6D 70 6C"
       " 65 03 63 6F 6D 00 00 06 00 01 C0 0C 00 06 00 01 00 00 20 20 00 21 05 6E"
       " 73 31 31 31 C0 11 02 68 6D C0 11 00 00 01 36 00 00 38 40 00 00 1C 20 00"
       " 12 4F 80 00 01 51 80 C0 0C 00 02 00 01 00 00 20 20 00 02 C0 2E C0 2E 00"
       " 01 00 01 00 00 20 20 00 04 C0 00 02 01"},
  };
  for (const Case& c : cases) {
    ContextFor request("example.com", "192.0.2.1");
    AnswerContext& context = request.context;
    context.answerBuffer = std::make_unique<std::uint8_t[]>(kAnswerBufferSize);
    const ReceiveBuffer query = Buffer(Query(c.name, 6));
    QuestionRecord question;
    const int labelCount = populateQuery(context, question, query);
    HeaderRecord header;
    ASSERT_EQ(populateHeader(context, header, query, question), 12);
    SoaRecord soa;
    ASSERT_EQ(populateAnswerSOA(context, soa, query, question, labelCount,
                                1149630371 + 100 * 86400),
              19);
    const int length = WriteOutSOA(context, question, header, soa, labelCount);
    EXPECT_EQ(ToHex(context.answerBuffer.get(), length), ToHex(Hex(c.answer)))
        << c.name;
  }
}

TEST(AnswerCursor, RefusesToPassItsLimitOrAFarPointer) {
  AnswerContext context(4);
  context.answerBuffer = std::make_unique<std::uint8_t[]>(4);
  AnswerCursor cursor(AnswerSpan(context));
  cursor.Put(Wire16{1, 2});
  EXPECT_THROW(cursor.Put(Wire32{}), std::out_of_range);
  EXPECT_EQ(cursor.Offset(), 2u);
  EXPECT_THROW(cursor.PutPointer(256), std::out_of_range);
  cursor.PutPointer(255);
  EXPECT_EQ(ToHex(context.answerBuffer.get(), 4), "01 02 C0 FF");
  EXPECT_THROW(cursor.Skip(1), std::out_of_range);
}

TEST(AnswerCursor, RecordsFillInTheirLengthAndRefuseMisuse) {
  std::array<std::uint8_t, 32> buffer{};
  AnswerCursor cursor{std::span<std::uint8_t>(buffer)};
  cursor.BeginRecord(kQuestionNamePointer, Wire16{0x00, 0x01}, Wire16{0x00, 0x01},
                     Wire32{0x00, 0x00, 0x20, 0x20});
  cursor.Put(Wire32{0xC0, 0x00, 0x02, 0x01});
  cursor.EndRecord();
  EXPECT_EQ(ToHex(buffer.data(), cursor.Offset()),
            "C0 0C 00 01 00 01 00 00 20 20 00 04 C0 00 02 01");

  using Misuse = void (*)(AnswerCursor&);
  const std::pair<const char*, Misuse> cases[] = {
      {"a record left open", [](AnswerCursor& c) {
         c.BeginRecord({}, {}, {}, {});
         (void)c.Written();
       }},
      {"a record begun inside another", [](AnswerCursor& c) {
         c.BeginRecord({}, {}, {}, {});
         c.BeginRecord({}, {}, {}, {});
       }},
      {"a record ended that was never begun", [](AnswerCursor& c) { c.EndRecord(); }},
      {"record data past the limit", [](AnswerCursor& c) {
         c.BeginRecord({}, {}, {}, {});
         c.Put(std::array<std::uint8_t, 21>{});
       }},
  };
  for (const auto& [label, misuse] : cases) {
    std::array<std::uint8_t, 32> bytes{};
    AnswerCursor fresh{std::span<std::uint8_t>(bytes)};
    EXPECT_ANY_THROW(misuse(fresh)) << label;
  }
}

TEST(AnswerWriters, TooSmallBufferEndsTheAnswerWithoutOverrun) {
  // The header fits, the question does not: the writer stops after the
  // header, as the common shape says, and nothing beyond the buffer moves.
  // A writer that stops early returns the bytes written so far; one that
  // fails inside the records returns 0, and so does the failure writer,
  // whose answer (29 bytes here) does not fit.
  struct Case {
    std::int32_t size;
    int addressLength;
    int failureLength;
  } cases[] = {{0, 0, 0}, {11, 10, 0}, {12, 12, 0}, {20, 20, 0}, {40, 0, 29}};
  for (const Case& c : cases) {
    const Bytes datagram = Query("example.com", 1);
    ContextFor request("example.com", "192.0.2.1",
                       static_cast<std::int32_t>(datagram.size()));
    AnswerContext& context = request.context;
    context.bufferSize = c.size;
    context.answerBuffer = std::make_unique<std::uint8_t[]>(c.size + 1);
    const ReceiveBuffer query = Buffer(datagram);
    QuestionRecord question;
    const int labelCount = populateQuery(context, question, query);
    HeaderRecord header;
    populateHeader(context, header, query, question);
    AddressRecord address;
    populateAnswerARec(context, address, query, question, labelCount);
    const int length =
        WriteOutARecord(context, question, header, address, labelCount);
    EXPECT_LE(length, c.size);
    EXPECT_EQ(length, c.addressLength) << c.size;
    EXPECT_EQ(context.answerBuffer[c.size], 0) << c.size;
    EXPECT_EQ(WriteOutFailure(context, query, question, header, 0),
              c.failureLength)
        << c.size;
    EXPECT_EQ(context.answerBuffer[c.size], 0) << c.size;
  }
}

TEST(FailureAnswer, EchoesTheExactQuestionAndNothingAfterIt) {
  // Whatever follows the question (here 200 bytes of 0x41) stays behind,
  // and a class ending in a zero byte is echoed whole.
  struct Case {
    const char* label;
    Bytes query;
    std::size_t questionLength;
  } cases[] = {
      {"bytes after the question", Query("example.org", 28), 17},
      {"class 01 00", Query("example.org", 28, 0x0100), 17},
  };
  cases[0].query.resize(cases[0].query.size() + 200, 0x41);
  for (const Case& c : cases) {
    const Bytes answer = Answer("example.com", "192.0.2.1", c.query);
    ASSERT_EQ(answer.size(), 12 + c.questionLength) << c.label;
    EXPECT_EQ(ToHex(answer.data(), 12), "12 34 80 02 00 01 00 00 00 00 00 00") << c.label;
    EXPECT_EQ(ToHex(answer.data() + 12, c.questionLength),
              ToHex(c.query.data() + 12, c.questionLength))
        << c.label;
  }
}

}  // namespace
}  // namespace lumafendns::test
