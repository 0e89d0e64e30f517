// Whole answers through the dispatcher, byte for byte, and the routing of
// every kind of question.
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>

#include "answer/soa_answer.h"
#include "hex.h"
#include "query/dispatcher.h"
#include "query/question_parser.h"

namespace lumafendns::test {
namespace {

constexpr const char* kDomain = "example.com";
constexpr const char* kHost = "192.0.2.1";

struct ExactCase {
  const char* label;
  const char* domain;
  const char* host;
  const char* query;
  const char* answer;
};

// Queries carry ID 12 34 and the RD flag.
constexpr const char* kHeaderRd = "12 34 01 00 00 01 00 00 00 00 00 00";

const ExactCase kExactCases[] = {
    {"A", kDomain, kHost,
     "07 65 78 61 6D 70 6C 65 03 63 6F 6D 00 00 01 00 01",
     "12 34 84 00 00 01 00 01 00 01 00 01 07 65 78 61 6D 70 6C 65 03 63 6F 6D 00"
     " 00 01 00 01 | C0 0C 00 01 00 01 00 00 20 20 00 04 C0 00 02 01"
     " | C0 0C 00 02 00 01 00 00 20 20 00 08 05 6E 73 31 31 31 C0 0C"
     " | C0 39 00 01 00 01 00 00 20 20 00 04 C0 00 02 01"},
    {"NS", kDomain, kHost,
     "07 65 78 61 6D 70 6C 65 03 63 6F 6D 00 00 02 00 01",
     "12 34 84 00 00 01 00 01 00 01 00 01 07 65 78 61 6D 70 6C 65 03 63 6F 6D 00"
     " 00 02 00 01 | C0 0C 00 02 00 01 00 00 20 20 00 08 05 6E 73 31 31 31 C0 0C"
     " | C0 0C 00 02 00 01 00 00 20 20 00 02 C0 29"
     " | C0 29 00 01 00 01 00 00 20 20 00 04 C0 00 02 01"},
    {"MX", kDomain, kHost,
     "07 65 78 61 6D 70 6C 65 03 63 6F 6D 00 00 0F 00 01",
     "12 34 84 00 00 01 00 01 00 01 00 01 07 65 78 61 6D 70 6C 65 03 63 6F 6D 00"
     " 00 0F 00 01 | C0 0C 00 0F 00 01 00 00 20 20 00 09 00 0A 04 6D 61 69 6C C0"
     " 0C | C0 0C 00 02 00 01 00 00 20 20 00 08 05 6E 73 31 31 31 C0 0C"
     " | C0 3E 00 01 00 01 00 00 20 20 00 04 C0 00 02 01"},
    {"MX for host.example.com", kDomain, kHost,
     "04 68 6F 73 74 07 65 78 61 6D 70 6C 65 03 63 6F 6D 00 00 0F 00 01",
     "12 34 84 00 00 01 00 01 00 01 00 01 04 68 6F 73 74 07 65 78 61 6D 70 6C 65"
     " 03 63 6F 6D 00 00 0F 00 01"
     " | C0 0C 00 0F 00 01 00 00 20 20 00 09 00 0A 04 6D 61 69 6C C0 11"
     " | C0 0C 00 02 00 01 00 00 20 20 00 08 05 6E 73 31 31 31 C0 11"
     " | C0 43 00 01 00 01 00 00 20 20 00 04 C0 00 02 01"},
    {"PTR", kDomain, kHost,
     "01 31 01 32 01 30 03 31 39 32 07 69 6E 2D 61 64 64 72 04 61 72 70 61 00 00"
     " 0C 00 01",
     "12 34 84 00 00 01 00 01 00 01 00 01 | 01 31 01 32 01 30 03 31 39 32 07 69"
     " 6E 2D 61 64 64 72 04 61 72 70 61 00 00 0C 00 01 | C0 0C 00 0C 00 01 00 00"
     " 20 20 00 0D 07 65 78 61 6D 70 6C 65 03 63 6F 6D 00 | C0 34 00 02 00 01 00"
     " 00 20 20 00 08 05 6E 73 31 31 31 C0 34 | C0 4D 00 01 00 01 00 00 20 20 00"
     " 04 C0 00 02 01"},
    {"PTR asked as type A", kDomain, kHost,
     "01 31 01 32 01 30 03 31 39 32 07 69 6E 2D 61 64 64 72 04 61 72 70 61 00 00"
     " 01 00 01",
     "12 34 84 00 00 01 00 01 00 01 00 01 | 01 31 01 32 01 30 03 31 39 32 07 69"
     " 6E 2D 61 64 64 72 04 61 72 70 61 00 00 0C 00 01 | C0 0C 00 0C 00 01 00 00"
     " 20 20 00 0D 07 65 78 61 6D 70 6C 65 03 63 6F 6D 00 | C0 34 00 02 00 01 00"
     " 00 20 20 00 08 05 6E 73 31 31 31 C0 34 | C0 4D 00 01 00 01 00 00 20 20 00"
     " 04 C0 00 02 01"},
    {"PTR for 10.2.0.192", kDomain, kHost,
     "02 31 30 01 32 01 30 03 31 39 32 07 69 6E 2D 61 64 64 72 04 61 72 70 61 00"
     " 00 0C 00 01",
     "12 34 84 00 00 01 00 01 00 01 00 01 | 02 31 30 01 32 01 30 03 31 39 32 07"
     " 69 6E 2D 61 64 64 72 04 61 72 70 61 00 00 0C 00 01 | C0 0C 00 0C 00 01 00"
     " 00 20 20 00 0D 07 65 78 61 6D 70 6C 65 03 63 6F 6D 00 | C0 35 00 02 00 01"
     " 00 00 20 20 00 08 05 6E 73 31 31 31 C0 35 | C0 4E 00 01 00 01 00 00 20 20"
     " 00 04 C0 00 02 01"},
    {"AAAA", kDomain, kHost,
     "07 65 78 61 6D 70 6C 65 03 63 6F 6D 00 00 1C 00 01",
     "12 34 80 00 00 01 00 00 00 00 00 00 07 65 78 61 6D 70 6C 65 03 63 6F 6D 00"
     " 00 1C 00 01"},
    {"TXT", kDomain, kHost,
     "07 65 78 61 6D 70 6C 65 03 63 6F 6D 00 00 10 00 01",
     "12 34 80 05 00 01 00 00 00 00 00 00 07 65 78 61 6D 70 6C 65 03 63 6F 6D 00"
     " 00 10 00 01"},
    {"PTR type under the domain: no name to point to", kDomain, kHost,
     "07 65 78 61 6D 70 6C 65 03 63 6F 6D 00 00 0C 00 01",
     "12 34 80 00 00 01 00 00 00 00 00 00 07 65 78 61 6D 70 6C 65 03 63 6F 6D 00"
     " 00 0C 00 01"},
    {"reverse name stopping inside a label: server failure", "example.com",
     "1.2.3.4", "01 34 01 33 01 32 01 31 06 78 61 72 70 61 79 03 63 6F 6D 00 00 0C 00 01",
     "12 34 80 02 00 01 00 00 00 00 00 00 01 34 01 33 01 32 01 31 06 78 61 72 70"
     " 61 79 03 63 6F 6D 00 00 0C 00 01"},
};

TEST(DispatcherExact, AnswersMatchByteForByte) {
  for (const ExactCase& c : kExactCases) {
    SCOPED_TRACE(c.label);
    const Bytes query = Hex(std::string(kHeaderRd) + c.query);
    EXPECT_EQ(ToHex(Answer(c.domain, c.host, query)), ToHex(Hex(c.answer)));
  }
}

TEST(DispatcherExact, EdnsRecordIsEchoedUpToItsLastNonZeroByte) {
  const Bytes query = Hex(
      "12 34 01 00 00 01 00 00 00 00 00 01 07 65 78 61 6D 70 6C 65 03 6F 72 67"
      " 00 00 01 00 01 | 00 00 29 10 00 00 00 00 00 00 00");
  EXPECT_EQ(ToHex(Answer(kDomain, kHost, query)),
            "12 34 80 02 00 01 00 00 00 00 00 00 07 65 78 61 6D 70 6C 65 03 6F"
            " 72 67 00 00 01 00 01 00 00 29 10");
}

TEST(DispatcherExact, BareHeaderGetsBareServerFailure) {
  const Bytes query = Hex(kHeaderRd);
  EXPECT_EQ(ToHex(Answer(kDomain, kHost, query)),
            "12 34 80 02 00 01 00 00 00 00 00 00");
}

TEST(DispatcherExact, SoaAnswerCarriesTheSerialOfTheClock) {
  const Bytes query =
      Hex(std::string(kHeaderRd) +
          "07 65 78 61 6D 70 6C 65 03 63 6F 6D 00 00 06 00 01");
  const std::int64_t before = std::time(nullptr);
  Bytes answer = Answer(kDomain, kHost, query);
  const std::int64_t after = std::time(nullptr);
  ASSERT_EQ(answer.size(), 104u);
  // The serial stands at offset 29 + 25 = 54.
  const std::uint32_t serial = (answer[56] << 8) | answer[57];
  EXPECT_TRUE(serial == SoaSerialAt(before) || serial == SoaSerialAt(after))
      << serial;
  EXPECT_EQ(answer[54], 0);
  EXPECT_EQ(answer[55], 0);
  answer[56] = 0x01;  // compare the rest against the example with serial 310
  answer[57] = 0x36;
  EXPECT_EQ(
      ToHex(answer),
      ToHex(Hex("12 34 84 00 00 01 00 01 00 01 00 01 07 65 78 61 6D 70 6C 65 03"
                " 63 6F 6D 00 00 06 00 01 | C0 0C 00 06 00 01 00 00 20 20 00 21"
                " 05 6E 73 31 31 31 C0 0C 02 68 6D C0 0C 00 00 01 36 00 00 38 40"
                " 00 00 1C 20 00 12 4F 80 00 01 51 80 | C0 0C 00 02 00 01 00 00 20"
                " 20 00 02 C0 29 | C0 29 00 01 00 01 00 00 20 20 00 04 C0 00 02"
                " 01")));
}

// What kind of answer a question gets: the answer record's type for a
// positive answer, or the failure flags.
enum class Kind { kA, kNS, kSOA, kPTR, kMX, kFail0, kFail1, kFail5, kNone };

Kind KindOf(const Bytes& answer) {
  if (answer.empty()) return Kind::kNone;
  if (answer[2] == 0x80) {
    switch (answer[3]) {
      case 0x02: return Kind::kFail0;
      case 0x00: return Kind::kFail1;
      case 0x05: return Kind::kFail5;
    }
    return Kind::kNone;
  }
  // The first record follows the echoed question: find its C0 0C owner.
  std::size_t q = 12;
  while (q < answer.size() && answer[q] != 0) q += 1 + answer[q];
  q += 5;
  switch (answer.at(q + 3)) {
    case 1: return Kind::kA;
    case 2: return Kind::kNS;
    case 6: return Kind::kSOA;
    case 12: return Kind::kPTR;
    case 15: return Kind::kMX;
  }
  return Kind::kNone;
}

struct RouteCase {
  const char* name;
  std::uint16_t type;
  Kind kind;
  const char* domain = kDomain;
};

TEST(DispatcherRouting, EachQuestionGetsItsKindOfAnswer) {
  const RouteCase cases[] = {
      {"example.com", 1, Kind::kA},
      {"EXAMPLE.COM", 1, Kind::kA},
      {"ExAmPlE.cOm", 2, Kind::kNS},
      {"example.com", 6, Kind::kSOA},
      {"example.com", 15, Kind::kMX},
      {"mail.example.com", 15, Kind::kMX},
      {"host.example.com", 1, Kind::kA},
      {"example.community", 1, Kind::kA},
      {"example.comx", 1, Kind::kA},
      {"example.org", 1, Kind::kFail0},
      {"example.com", 28, Kind::kFail1},
      {"example.com", 38, Kind::kFail1},
      {"example.com", 13, Kind::kFail5},
      {"example.com", 16, Kind::kFail5},
      {"example.com", 252, Kind::kFail5},
      {"example.com", 255, Kind::kFail0},
      {"example.com", 256, Kind::kFail0},
      {"example.com", 257, Kind::kA},
      {"example.com", 99, Kind::kFail0},
      {"1.2.0.192.in-addr.arpa", 12, Kind::kPTR},
      {"1.2.0.192.in-addr.arpa", 28, Kind::kPTR},
      {"1.2.0.192.IN-ADDR.ARPA", 12, Kind::kPTR},
      {"2.2.0.192.in-addr.arpa", 12, Kind::kFail0},
      {"a.b.example.com", 1, Kind::kFail0},
      {"", 1, Kind::kFail0},
      {"com", 2, Kind::kNS, "com"},
      {"1.2.0.192.in-addr.arpa", 12, Kind::kFail1, "localhost"},
      {"1.2.0.192.in-addr.arpa", 12, Kind::kFail1, ""},
      {"anything.at.all", 1, Kind::kA, ""},
  };
  for (const RouteCase& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " type " + std::to_string(c.type) +
                 " domain " + c.domain);
    EXPECT_EQ(KindOf(Answer(c.domain, kHost, Query(c.name, c.type))), c.kind);
  }
}

TEST(DispatcherRouting, PositiveHeaderEchoesIdAndNeverRd) {
  const Bytes answer = Answer(kDomain, kHost, Query("example.com", 1, 1, 0xBEEF));
  ASSERT_GE(answer.size(), 12u);
  EXPECT_EQ(ToHex(answer.data(), 12), "BE EF 84 00 00 01 00 01 00 01 00 01");
}

TEST(DispatcherRouting, FailureAnswerCarriesOpcodeZeroAndNoTc) {
  Bytes query = Query("example.org", 1);
  query[2] = 0x12;  // opcode 2 (STATUS) and TC
  const Bytes answer = Answer(kDomain, kHost, query);
  ASSERT_GE(answer.size(), 4u);
  EXPECT_EQ(answer[2], 0x80);
  EXPECT_EQ(answer[3], 0x02);
}

TEST(DispatcherRouting, ClassOfTheQuestionIsEchoedAsIn) {
  const Bytes answer = Answer(kDomain, kHost, Query("example.com", 1, 3));
  ASSERT_EQ(answer.size(), 81u);
  EXPECT_EQ(answer[27], 0x00);
  EXPECT_EQ(answer[28], 0x01);
}

TEST(DispatcherMends, ResponsesGetNoAnswer) {
  for (const std::uint8_t flags : {0x80, 0x84, 0x81, 0xFF}) {
    Bytes query = Query("example.com", 1);
    query[2] = flags;
    const ReceiveBuffer buffer = Buffer(query);
    ContextFor request(kDomain, kHost, static_cast<std::int32_t>(query.size()));
    EXPECT_EQ(GetDNSAnser(request.context, buffer), nullptr) << int(flags);
    EXPECT_EQ(request.context.GetAnswerLength(), 0);
  }
}

TEST(DispatcherMends, MalformedEchoGetsServerFailureInsteadOfAName) {
  // A first length byte of 0x80 or more is taken as a label whose text stays
  // empty; with an empty or "." domain such a question passes the zone test.
  for (const char* domain : {"", "."}) {
    for (const std::uint8_t length : {0x80, 0xC0, 0xFF}) {
      Bytes query = Hex(kHeaderRd);
      query.push_back(length);
      query.resize(12 + 1 + length, 'x');
      query.insert(query.end(), {0x00, 0x00, 0x01, 0x00, 0x01});
      SCOPED_TRACE(std::string("domain '") + domain + "' length " +
                   std::to_string(length));
      const Bytes answer = Answer(domain, kHost, query);
      EXPECT_EQ(KindOf(answer), Kind::kFail0);
      EXPECT_LE(answer.size(), 112u);
    }
  }
}

TEST(DispatcherMends, RecordsAreReleasedWhateverThePath) {
  const Bytes queries[] = {Query("example.com", 1), Query("example.org", 1),
                           Query("example.com", 6), Hex(kHeaderRd),
                           Query("1.2.0.192.in-addr.arpa", 12)};
  for (const Bytes& query : queries) {
    ContextFor request(kDomain, kHost, static_cast<std::int32_t>(query.size()));
    const ReceiveBuffer buffer = Buffer(query);
    ASSERT_NE(GetDNSAnser(request.context, buffer), nullptr);
    EXPECT_EQ(request.context.question, nullptr);
    EXPECT_EQ(request.context.header, nullptr);
    EXPECT_EQ(request.context.soa, nullptr);
    EXPECT_EQ(request.context.address, nullptr);
    EXPECT_NE(request.context.answerBuffer, nullptr);
  }
}

TEST(DispatcherMends, AnswerBufferThatCannotBeAllocatedPassesTheFailureOn) {
  ContextFor request(kDomain, kHost, 29);
  request.context.bufferSize = -1;
  const ReceiveBuffer buffer = Buffer(Query("example.com", 1));
  EXPECT_ANY_THROW(GetDNSAnser(request.context, buffer));
  EXPECT_EQ(request.context.question, nullptr);
  EXPECT_EQ(request.context.GetAnswerLength(), 0);
}

TEST(DispatcherHelpers, UpperCaseNameClearsBit20UntilTheEnd) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"example.com", "EXAMPLE\x0E" "COM"},
      {"a-1", "A\x0D\x11"},
      {"two words", "TWO"},
      {"", ""},
  };
  for (const Case& c : cases) {
    std::array<char, 16> text{};
    std::strncpy(text.data(), c.in, text.size() - 1);
    UpperCaseName(text);
    EXPECT_STREQ(text.data(), c.out) << c.in;
  }
}

TEST(DispatcherHelpers, JoinQueryLabelsComparesAtMostTwoLabels) {
  struct Case {
    const char* name;
    const char* joined;
  } cases[] = {
      {"example.com", "example.com"},
      {"com", "com."},
      {"host.example.com", "example.com"},
      {"a.b.c.d", ""},
  };
  for (const Case& c : cases) {
    const Bytes query = Query(c.name, 1);
    ContextFor request(kDomain, kHost);
    QuestionRecord question;
    const ReceiveBuffer buffer = Buffer(query);
    const int labelCount = populateQuery(request.context, question, buffer);
    QuestionNameText text{};
    JoinQueryLabels(request.context, question, text, labelCount);
    EXPECT_STREQ(text.data(), c.joined) << c.name;
  }
}

}  // namespace
}  // namespace lumafendns::test
