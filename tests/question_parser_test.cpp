// The question parser over the shapes of name it must take apart.
#include <gtest/gtest.h>

#include <string>

#include "hex.h"
#include "query/question_parser.h"

namespace lumafendns::test {
namespace {

struct Parsed {
  int labelCount;
  QuestionRecord question;
};

Parsed Parse(const Bytes& query) {
  ContextFor request("example.com", "192.0.2.1");
  // The record starts out value-initialized, and the zero checks below look at it after the parser
  // has run.
  Parsed parsed{0, {}};
  const ReceiveBuffer buffer = Buffer(query);
  parsed.labelCount = populateQuery(request.context, parsed.question, buffer);
  return parsed;
}

std::string Text(const std::array<std::uint8_t, 256>& label, std::size_t n) {
  return ToHex(label.data(), n);
}

// Looks at the array from `from` to its end, so 0 asks that the whole label be zero.
bool AllZero(const std::array<std::uint8_t, 256>& label, std::size_t from) {
  for (std::size_t i = from; i < label.size(); ++i) {
    if (label[i] != 0) return false;
  }
  return true;
}

TEST(QuestionParser, TwoLabels) {
  const Parsed p = Parse(Query("example.com", 1));
  EXPECT_EQ(p.labelCount, 2);
  EXPECT_EQ(p.question.label1Length, 7);
  EXPECT_EQ(p.question.label1Offset, 12);
  EXPECT_EQ(Text(p.question.label1, 7), ToHex(Bytes{'e', 'x', 'a', 'm', 'p', 'l', 'e'}));
  EXPECT_TRUE(AllZero(p.question.label1, 7));
  EXPECT_EQ(p.question.label2Length, 3);
  // Offsets are those of the length bytes: the first label takes 1 + 7 bytes from 12, so the
  // second begins at 20.
  EXPECT_EQ(p.question.label2Offset, 20);
  EXPECT_EQ(p.question.label3Length, 0);
  EXPECT_TRUE(AllZero(p.question.label3, 0));
  EXPECT_EQ(ToHex(p.question.qtype.data(), 2), "00 01");
  EXPECT_EQ(ToHex(p.question.qclass.data(), 2), "00 01");
}

TEST(QuestionParser, ThreeLabels) {
  const Parsed p = Parse(Query("host.example.com", 15));
  EXPECT_EQ(p.labelCount, 3);
  EXPECT_EQ(p.question.label2Offset, 17);
  EXPECT_EQ(p.question.label3Length, 3);
  EXPECT_EQ(ToHex(p.question.qtype.data(), 2), "00 0F");
}

TEST(QuestionParser, ReverseNameKeptRawThroughArpaWithTypePtr) {
  const Parsed p = Parse(Query("1.0.0.127.in-addr.arpa", 1));
  EXPECT_EQ(p.labelCount, 4);
  // The 23 bytes are 10 for the four numbers, 8 for in-addr and 5 for arpa, length bytes included
  // and the root left out. The count is 4 although the name has six labels, and the recorded type
  // is PTR although the query asks for type 1.
  EXPECT_EQ(p.question.label1Length, 23);
  EXPECT_EQ(Text(p.question.label1, 23),
            "01 31 01 30 01 30 03 31 32 37 07 69 6E 2D 61 64 64 72 04 61 72 70 61");
  EXPECT_TRUE(AllZero(p.question.label1, 23));
  EXPECT_EQ(ToHex(p.question.qtype.data(), 2), "00 0C");
}

struct ShapeCase {
  const char* label;
  Bytes query;
  int labelCount;
  std::uint8_t label1Length;
  const char* qtype;
};

// Puts a header with one question before any bytes at all, so a case can hold names that the query
// builder would not make.
Bytes WithName(const Bytes& nameAndRest) {
  Bytes query = Hex("12 34 01 00 00 01 00 00 00 00 00 00");
  query.insert(query.end(), nameAndRest.begin(), nameAndRest.end());
  return query;
}

// The length must fit in one byte, up to 255; values over 63 are passed on as they are, for the
// cases that need such a length byte.
Bytes Label(std::size_t length, char fill) {
  Bytes label(1 + length, static_cast<std::uint8_t>(fill));
  label[0] = static_cast<std::uint8_t>(length);
  return label;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

TEST(QuestionParser, ShapesOfName) {
  const Bytes typeA = Hex("00 01 00 01");
  // Where the parser stops early, the type comes from the bytes at which the name was taken to
  // end. After label "a" at 12 the 40-byte label's length byte is at 14 and is taken as the end,
  // so the type is read from 15 and 16, two letters y, 79 79. With three labels of 15 the fourth
  // length byte is at 12 + 3 * 16 = 60, and the type is read from the letters d after it, 64 64.
  const ShapeCase cases[] = {
      {"four one-letter labels, no arpa", Query("a.b.c.d", 1), 4, 1, "00 0C"},
      {"root name", Query("", 1), 0, 0, "00 00"},
      {"first label of 40 bytes", WithName(Concat({Label(40, 'x'), Hex("00"), typeA})),
       0, 0, "78 78"},
      {"class CH is recorded as IN", Query("example.com", 1, 3), 2, 7, "00 01"},
      {"type 257 kept whole", Query("example.com", 257), 2, 7, "01 01"},
      {"second label over 31 bytes ends the name",
       WithName(Concat({Label(1, 'a'), Label(40, 'y'), Label(3, 'c'), Hex("00"), typeA})),
       1, 1, "79 79"},
      {"fourth length byte beyond offset 49",
       WithName(Concat({Label(15, 'a'), Label(15, 'b'), Label(15, 'c'), Label(3, 'd'),
                        Hex("00"), typeA})),
       3, 15, "64 64"},
      {"arpa found in any letter case", Query("1.0.0.127.In-Addr.aRpA", 1), 4, 23, "00 0C"},
      {"ARPA in upper case", Query("1.0.0.127.IN-ADDR.ARPA", 1), 4, 23, "00 0C"},
      {"ip6.arpa: arpa beyond the scan", Query("1.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.ip6.arpa", 12),
       4, 1, "00 0C"},
      {"first length byte 0x80", WithName(Concat({Label(0x80, 'z'), Hex("00 00 01 00 01")})),
       1, 0x80, "00 01"},
  };
  for (const ShapeCase& c : cases) {
    SCOPED_TRACE(c.label);
    const Parsed p = Parse(c.query);
    EXPECT_EQ(p.labelCount, c.labelCount);
    EXPECT_EQ(p.question.label1Length, c.label1Length);
    EXPECT_EQ(ToHex(p.question.qtype.data(), 2), c.qtype);
    // The class is checked only where at least one label was counted; for the other shapes the
    // table makes no claim about it.
    if (c.labelCount > 0) {
      EXPECT_EQ(ToHex(p.question.qclass.data(), 2), "00 01");
    }
  }
}

// With four labels the first is kept raw, starting at its length byte, and the recorded length 2
// does not count that byte. The two bytes kept are therefore 02 and 61, and the letter b is left
// out.
TEST(QuestionParser, FourLabelsWithoutArpaKeepFirstLabelsRawBytes) {
  const Parsed p = Parse(Query("ab.c.d.e", 1));
  ASSERT_EQ(p.labelCount, 4);
  EXPECT_EQ(p.question.label1Length, 2);
  // The length byte and all but the last byte of the text.
  EXPECT_EQ(Text(p.question.label1, 3), "02 61 00");
}

TEST(QuestionParser, LongestFirstLabelReadsTypeFarInsideTheBuffer) {
  // First length byte 0xFF: the type is read from offsets 269 and 270.
  Bytes query = WithName(Label(0xFF, 'q'));
  // The label fills offsets 12 to 267 and the root byte is at 268, so AB CD lies at 269 and 270.
  // No class follows in the datagram, and none is checked.
  query.insert(query.end(), {0x00, 0xAB, 0xCD});
  const Parsed p = Parse(query);
  EXPECT_EQ(p.labelCount, 1);
  EXPECT_EQ(ToHex(p.question.qtype.data(), 2), "AB CD");
  // The type is found by way of the label's length, yet none of the label's text may be recorded.
  EXPECT_TRUE(AllZero(p.question.label1, 0));
}

}  // namespace
}  // namespace lumafendns::test
