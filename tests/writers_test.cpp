// The address converter, the serial, and the writers' bounds.
#include <gtest/gtest.h>

#include <cstring>

#include "answer/address_answer.h"
#include "wire/message_builder.h"
#include "answer/failure_answer.h"
#include "answer/header_question.h"
#include "answer/soa_answer.h"
#include "hex.h"
#include "query/dispatcher.h"
#include "query/parsed_request.h"
#include "query/question_parser.h"

namespace lumafendns::test {
namespace {

// Fills a host field as the settings would: zeros after a short text, and no terminating zero once
// the text is as long as the field.
HostText Host(const char* text) {
  HostText host{};
  std::memcpy(host.data(), text, std::min(std::strlen(text), host.size()));
  return host;
}

// Missing and empty parts give 0, and a value is kept modulo 256: 300 gives 2C and -1 gives FF.
// The cut to three characters comes before that, so 4567 becomes 456 and then C8. Sixteen
// characters leave no room for a terminating zero and give four zero bytes. In the row with five
// parts the value 2 is the one that does not appear. These results are pinned as they are, odd
// ones included.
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
    // Starts from AA so that a byte the converter fails to write shows up, which a buffer of zeros
    // would hide in the rows expecting 00.
    AddressBytes bytes{0xAA, 0xAA, 0xAA, 0xAA};
    GetDNSTypeAddr(request.context, bytes, Host(c.text));
    EXPECT_EQ(ToHex(bytes.data(), 4), c.bytes) << c.text;
  }
}

// The digits run to the very end of the field, so a conversion that searched for a terminating
// zero would run on past it. The result is the same as for the sixteen-digit row above.
TEST(GetDNSTypeAddr, SixteenCharacterTextFillingItsFieldStaysInside) {
  HostText host;
  host.fill('9');  // no terminating zero anywhere in the field
  ContextFor request("example.com", "");
  AddressBytes bytes{};
  GetDNSTypeAddr(request.context, bytes, host);
  EXPECT_EQ(ToHex(bytes.data(), 4), "00 00 00 00");
}

// The serial is 100 for each full 30 days since kStart plus the days left over: 100 days are 3
// periods and 10 days, so 310. Day 19679 gives 655 periods and 29 days, 65529; one day later the
// sum would be 65600, more than 16 bits hold, and the serial is 1. A clock at or before kStart
// also gives 1, while the first day after it gives 0.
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

// The clock is 100 days past the start, so the serial bytes are 00 00 01 36, which is 310. For
// example.com the zone pointer is C0 0C, the question name at offset 12; for host.example.com it
// is C0 11, offset 17, past the 5 bytes of the first label. The NS record points at the server
// name inside the SOA data: 12 header, 17 question and 12 record bytes make offset 41, C0 29.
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
    const Bytes datagram = Query(c.name, 6);
    ContextFor request("example.com", "192.0.2.1",
                       static_cast<std::int32_t>(datagram.size()));
    AnswerContext& context = request.context;
    // The buffer has to exist before AnswerSpan is taken from the context for the builder.
    context.answerBuffer = std::make_unique<std::uint8_t[]>(kAnswerBufferSize);
    const ReceiveBuffer query = Buffer(datagram);
    ParsedRequest parsed;
    // Parsing comes first, since the header and the SOA record are both filled from the question
    // it finds.
    ParseRequest(context, query, parsed);
    HeaderRecord header;
    ASSERT_EQ(populateHeader(context, header, query, parsed.question), 12);
    SoaRecord soa;
    ASSERT_EQ(populateAnswerSOA(context, soa, query, parsed.question,
                                parsed.labelCount, 1149630371 + 100 * 86400),
              19);
    MessageBuilder builder(AnswerSpan(context));
    WriteOutSOA(context, parsed, header, soa, builder);
    const int length = builder.Finish();
    // The expected text goes through Hex and back, so its spacing and line breaks do not matter.
    EXPECT_EQ(ToHex(context.answerBuffer.get(), length), ToHex(Hex(c.answer)))
        << c.name;
  }
}

// Checks that the builder fills in what the caller never states: the number of records in each
// section and the data length of each record.
TEST(MessageBuilder, CountsWhatWasWrittenSectionBySection) {
  std::array<std::uint8_t, 64> buffer{};
  // A non-zero fill makes a byte that was skipped instead of written stand out from the many zeros
  // expected.
  buffer.fill(0xEE);
  MessageBuilder builder{std::span<std::uint8_t>(buffer)};
  builder.PutHeader(Wire16{0x12, 0x34}, Wire16{0x84, 0x00});
  builder.Put(Hex("00 00 01 00 01").data(), 5);  // the root, A, IN
  builder.EndQuestion();
  const Wire16 a{0x00, 0x01};
  const Wire16 in{0x00, 0x01};
  const Wire32 ttl{0x00, 0x00, 0x20, 0x20};
  // Going from the answer straight to the additional section is allowed and leaves the authority
  // count at 0, so the header ends in 00 01 00 00 00 02.
  builder.StartSection(Section::kAnswer);
  builder.BeginRecord(kQuestionNamePointer, a, in, ttl);
  builder.Put(Wire32{0xC0, 0x00, 0x02, 0x01});
  builder.EndRecord();
  builder.StartSection(Section::kAdditional);
  // Two records without data: each still gets a length field, 00 00, and each is counted.
  for (int i = 0; i < 2; ++i) {
    builder.BeginRecord(kQuestionNamePointer, a, in, ttl);
    builder.EndRecord();
  }
  const std::int32_t length = builder.Finish();
  EXPECT_FALSE(builder.Failed());
  EXPECT_EQ(ToHex(buffer.data(), static_cast<std::size_t>(length)),
            ToHex(Hex("12 34 84 00 00 01 00 01 00 00 00 02 | 00 00 01 00 01"
                      " C0 0C 00 01 00 01 00 00 20 20 00 04 C0 00 02 01"
                      " C0 0C 00 01 00 01 00 00 20 20 00 00"
                      " C0 0C 00 01 00 01 00 00 20 20 00 00")));
}

// Errors are sticky: after the first misuse the builder ignores further writes and Finish returns
// 0, so a caller can write a whole message and check once at the end. With 32 bytes and a 12-byte
// header, 20 are left, which is why a skip of 21 fails. A begun record takes 12 more, leaving 8
// for the 11 bytes of data in that case.
TEST(MessageBuilder, FailsOnceAndWritesNothingMore) {
  using Misuse = void (*)(MessageBuilder&);
  const std::pair<const char*, Misuse> cases[] = {
      {"a record begun inside another", [](MessageBuilder& b) {
         b.BeginRecord({}, {}, {}, {});
         b.BeginRecord({}, {}, {}, {});
       }},
      {"a record ended that was never begun", [](MessageBuilder& b) { b.EndRecord(); }},
      {"record data past the limit", [](MessageBuilder& b) {
         b.BeginRecord({}, {}, {}, {});
         b.Put(std::array<std::uint8_t, 11>{});
       }},
      {"a skip past the limit", [](MessageBuilder& b) { b.Skip(21); }},
      {"a pointer past offset 255", [](MessageBuilder& b) { b.PutPointer(256); }},
      {"a section gone back to", [](MessageBuilder& b) {
         b.StartSection(Section::kAuthority);
         b.StartSection(Section::kAnswer);
       }},
  };
  for (const auto& [label, misuse] : cases) {
    std::array<std::uint8_t, 32> bytes{};
    MessageBuilder builder{std::span<std::uint8_t>(bytes)};
    builder.PutHeader(Wire16{0x12, 0x34}, Wire16{0x84, 0x00});
    misuse(builder);
    // Taken after the misuse, so the check is that the next write does not move the offset,
    // wherever the failure left it.
    const std::size_t offset = builder.Offset();
    builder.Put(Wire16{0xAB, 0xCD});
    EXPECT_EQ(builder.Offset(), offset) << label << ": written after the failure";
    EXPECT_EQ(builder.Finish(), 0) << label;
    // Bytes 4 to 11 are the four counts of the header. They stay zero after a failure, so the
    // unfinished message announces no records.
    EXPECT_EQ(ToHex(bytes.data() + 4, 8), "00 00 00 00 00 00 00 00") << label;
  }
  std::array<std::uint8_t, 32> bytes{};
  // The remaining checks cover misuse that only Finish can notice, and the largest pointer that is
  // still accepted.
  MessageBuilder headerless{std::span<std::uint8_t>(bytes)};
  headerless.Put(Wire16{1, 2});
  EXPECT_EQ(headerless.Finish(), 0) << "a message without a header";
  MessageBuilder leftOpen{std::span<std::uint8_t>(bytes)};
  leftOpen.PutHeader({}, {});
  leftOpen.BeginRecord({}, {}, {}, {});
  EXPECT_EQ(leftOpen.Finish(), 0) << "a record left open";
  // Offset 255 is the counterpart of the failing 256 above: it fits the second byte, gives C0 FF
  // and ends the message at 12 + 2 = 14 bytes.
  MessageBuilder farthest{std::span<std::uint8_t>(bytes)};
  farthest.PutHeader({}, {});
  farthest.PutPointer(255);
  EXPECT_EQ(farthest.Finish(), 14);
  EXPECT_EQ(ToHex(bytes.data() + 12, 2), "C0 FF");
}

// The sizes sit on both sides of each limit: 28 and 29 for the failure answer, 80 and 81 for the
// full one. A buffer of 0 or 11 bytes cannot even hold a header.
TEST(AnswerWriters, TooSmallBufferGivesTheFailureAnswerOrNothing) {
  // The A answer is 81 bytes, the failure answer 29: a buffer too small for
  // the answer gets the whole failure answer, never part of either, and
  // nothing beyond the buffer moves.
  struct Case {
    std::int32_t size;
    const char* flags;  // "" for no answer
    std::int32_t length;
  } cases[] = {{0, "", 0},          {11, "", 0},        {28, "", 0},
               {29, "80 02", 29},   {80, "80 02", 29},  {81, "84 00", 81}};
  for (const Case& c : cases) {
    const Bytes datagram = Query("example.com", 1);
    ContextFor request("example.com", "192.0.2.1",
                       static_cast<std::int32_t>(datagram.size()));
    AnswerContext& context = request.context;
    context.bufferSize = c.size;
    // One byte more than the context is told about. It holds a marker that must survive, and it
    // also makes the size 0 case a real allocation.
    context.answerBuffer = std::make_unique<std::uint8_t[]>(c.size + 1);
    context.answerBuffer[c.size] = 0x5A;
    const std::uint8_t* answer = GetDNSAnser(context, Buffer(datagram));
    EXPECT_EQ(context.GetAnswerLength(), c.length) << c.size;
    EXPECT_EQ(answer != nullptr, c.length > 0) << c.size;
    if (answer != nullptr) {
      // The flags are bytes 2 and 3 of the message: 80 02 is a response with the server failure
      // code, 84 00 an authoritative answer without error.
      EXPECT_EQ(ToHex(answer + 2, 2), c.flags) << c.size;
    }
    EXPECT_EQ(context.answerBuffer[c.size], 0x5A) << c.size;
  }
}

TEST(FailureAnswer, EchoesTheExactQuestionAndNothingAfterIt) {
  // Whatever follows the question (here 200 bytes of 0x41) stays behind,
  // and a class ending in a zero byte is echoed whole.
  struct Case {
    const char* label;
    Bytes query;
    // The name example.org takes 13 bytes with its length bytes and closing zero, and type and
    // class take 2 each, which makes 17.
    std::size_t questionLength;
  } cases[] = {
      {"bytes after the question", Query("example.org", 28), 17},
      {"class 01 00", Query("example.org", 28, 0x0100), 17},
  };
  // Added here and not in the table because resize works on the finished query; questionLength
  // stays 17, as the extra bytes are no part of the question.
  cases[0].query.resize(cases[0].query.size() + 200, 0x41);
  for (const Case& c : cases) {
    const Bytes answer = Answer("example.com", "192.0.2.1", c.query);
    // An ASSERT, as the comparisons below read through pointers and would run past a shorter
    // answer.
    ASSERT_EQ(answer.size(), 12 + c.questionLength) << c.label;
    // The flags 80 05 are a response with the refused code. Only the question count is 1; the
    // three record counts are zero.
    EXPECT_EQ(ToHex(answer.data(), 12), "12 34 80 05 00 01 00 00 00 00 00 00") << c.label;
    EXPECT_EQ(ToHex(answer.data() + 12, c.questionLength),
              ToHex(c.query.data() + 12, c.questionLength))
        << c.label;
  }
}

}  // namespace
}  // namespace lumafendns::test
