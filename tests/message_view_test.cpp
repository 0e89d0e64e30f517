// Reading received messages: header fields, the exact question, names with
// their pointers, and the walk over the records.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "hex.h"
#include "wire/message_view.h"

namespace lumafendns::test {
namespace {

// The span does not own the bytes, so callers keep the vector alive while they use the view.
MessageView View(const Bytes& bytes) { return MessageView(std::span(bytes)); }

// The pointer answer for 1.2.0.192.in-addr.arpa: a question, then a PTR,
// an NS and an A record, one in each section.
const char* const kPointerAnswer =
    "12 34 84 00 00 01 00 01 00 01 00 01 |"
    " 01 31 01 32 01 30 03 31 39 32 07 69 6E 2D 61 64 64 72 04 61 72 70 61"
    " 00 00 0C 00 01 |"
    " C0 0C 00 0C 00 01 00 00 20 20 00 0D"
    " 07 65 78 61 6D 70 6C 65 03 63 6F 6D 00 |"
    " C0 34 00 02 00 01 00 00 20 20 00 08 05 6E 73 31 31 31 C0 34 |"
    " C0 4D 00 01 00 01 00 00 20 20 00 04 C0 00 02 01";

// The flag bytes 85 A3 are 1000 0101 and 1010 0011: response, opcode 0, authoritative, not
// truncated, recursion desired; then recursion available and, in the low four bits, rcode 3. The
// four counts all differ, so reading one in place of another would show.
TEST(MessageView, HeaderFields) {
  const Bytes bytes = Hex("AB CD 85 A3 00 01 00 02 00 03 00 04");
  const MessageView m = View(bytes);
  EXPECT_TRUE(m.HasHeader());
  EXPECT_EQ(m.Id(), (Wire16{0xAB, 0xCD}));
  EXPECT_TRUE(m.IsResponse());
  EXPECT_EQ(m.Opcode(), 0);
  EXPECT_TRUE(m.Authoritative());
  EXPECT_FALSE(m.Truncated());
  EXPECT_TRUE(m.RecursionDesired());
  EXPECT_TRUE(m.RecursionAvailable());
  EXPECT_EQ(m.Rcode(), 3);
  EXPECT_EQ(m.QuestionCount(), 1);
  EXPECT_EQ(m.Count(Section::kAnswer), 2);
  EXPECT_EQ(m.Count(Section::kAuthority), 3);
  EXPECT_EQ(m.Count(Section::kAdditional), 4);

  const Bytes query = Hex("00 01 2A 00 00 01");  // opcode 5, TC, cut short
  const MessageView q = View(query);
  EXPECT_FALSE(q.HasHeader());
  EXPECT_FALSE(q.IsResponse());
  EXPECT_EQ(q.Opcode(), 5);
  EXPECT_TRUE(q.Truncated());
  EXPECT_FALSE(q.RecursionDesired());
  // The answer count belongs at offsets 6 and 7, just after the six bytes given.
  EXPECT_EQ(q.Count(Section::kAnswer), 0) << "past the end reads zero";
}

TEST(MessageView, ReadsNothingPastItsLength) {
  // The buffer is zero after the datagram, but the view ends where the
  // datagram does: a question whose class lies past it is no question.
  const Bytes datagram = Query("example.com", 1);
  // The datagram is 12 + 13 + 4 = 29 bytes long. With length 28 the low byte of the class is still
  // in the buffer but outside the view, so the question must be refused on the length alone.
  // Offset 29 is the first one past the end and reads zero.
  const ReceiveBuffer buffer = Buffer(datagram);
  const auto length = static_cast<std::int32_t>(datagram.size());
  EXPECT_TRUE(MessageView(buffer, length).Question());
  EXPECT_FALSE(MessageView(buffer, length - 1).Question());
  EXPECT_EQ(MessageView(buffer, length).At(datagram.size()), 0);
  // The length is signed: a negative one must give an empty view, and one beyond the buffer must
  // be held to the buffer's size.
  EXPECT_EQ(MessageView(buffer, -5).Length(), 0u);
  EXPECT_EQ(MessageView(buffer, 20000).Length(), kReceiveBufferSize);
}

TEST(MessageView, ExactQuestion) {
  const std::string label63(63, 'a');
  const std::string label64(64, 'a');
  // 3 labels of 63 and one of 61: 4 * 64 - 2 + root = 255 bytes of name.
  const std::string longest =
      label63 + "." + label63 + "." + label63 + "." + std::string(61, 'b');
  // The expected fields are name length, label count, type and class; nullopt means the question
  // must be refused. The name length counts the length bytes and the root: 1 + 63 for the long
  // label, 4 for "com" with its length byte and 1 for the root make 69. The pairs 255 and 256, and
  // 63 and 64, sit on either side of the limits.
  struct Case {
    std::string what;
    Bytes message;
    std::optional<ExactQuestion> expected;
  } cases[] = {
      {"two labels", Query("Example.COM", 28, 3),
       ExactQuestion{13, 2, 28, 3}},
      {"the root name", Hex("00 00 00 00 00 01 00 00 00 00 00 00 00 00 06 00 01"),
       ExactQuestion{1, 0, 6, 1}},
      {"a 63-byte label", Query(label63 + ".com", 1),
       ExactQuestion{1 + 63 + 4 + 1, 2, 1, 1}},
      {"a 255-byte name", Query(longest, 1), ExactQuestion{255, 4, 1, 1}},
      {"a 256-byte name", Query(longest + "b", 1), std::nullopt},
      {"a 64-byte label", Query(label64 + ".com", 1), std::nullopt},
      {"a pointer as the name",
       Hex("00 00 00 00 00 01 00 00 00 00 00 00 C0 0C 00 01 00 01"),
       std::nullopt},
      {"the bare header", Hex("00 00 00 00 00 01 00 00 00 00 00 00"),
       std::nullopt},
      {"cut inside the name",
       Hex("00 00 00 00 00 01 00 00 00 00 00 00 07 65 78 61"), std::nullopt},
      {"class cut", Hex("00 00 00 00 00 01 00 00 00 00 00 00 00 00 01 00"),
       std::nullopt},
  };
  for (const Case& c : cases) {
    const std::optional<ExactQuestion> found = View(c.message).Question();
    // Stops the test on a mismatch, so that past the next line both optionals hold a value and may
    // be dereferenced.
    ASSERT_EQ(found.has_value(), c.expected.has_value()) << c.what;
    if (!found) continue;
    EXPECT_EQ(found->nameLength, c.expected->nameLength) << c.what;
    EXPECT_EQ(found->labelCount, c.expected->labelCount) << c.what;
    EXPECT_EQ(found->type, c.expected->type) << c.what;
    EXPECT_EQ(found->qclass, c.expected->qclass) << c.what;
    // The end is the offset just after the class. For the root name it is 12 + 1 + 4 = 17, the
    // whole length of that message.
    EXPECT_EQ(found->End(), kQuestionOffset + c.expected->nameLength + 4)
        << c.what;
  }
}

TEST(MessageView, QuestionLabelsAsSent) {
  // Labels are numbered from 0, so this name has labels 0 to 5. Their letter case must survive,
  // and an index past the last gives an empty label.
  const Bytes query = Query("1.2.0.192.In-Addr.ARPA", 12);
  const MessageView m = View(query);
  const ExactQuestion q = *m.Question();
  EXPECT_EQ(m.QuestionLabel(q, 0), "1");
  EXPECT_EQ(m.QuestionLabel(q, 4), "In-Addr");
  EXPECT_EQ(m.QuestionLabel(q, 5), "ARPA");
  EXPECT_EQ(m.QuestionLabel(q, 6), "");
}

TEST(MessageView, NamesWithPointers) {
  // Offset 12: example.com; 25: www and a pointer to 12; 31: a pointer to
  // 25; 33 onwards: the cases' own bytes.
  const Bytes head = Hex(
      "00 00 00 00 00 00 00 00 00 00 00 00"
      " 07 65 78 61 6D 70 6C 65 03 63 6F 6D 00"
      " 03 77 77 77 C0 0C"
      " C0 19");
  // The end is where the name's own bytes stop, not where a pointer leads: the name at 25 takes
  // four bytes for www and two for the pointer, and ends at 31. A pointer is refused unless it
  // leads back before the name it stands in, which rules out loops. In the escaped case the dot
  // and the backslash get a backslash, byte 7 becomes \007, and the end is 33 + 5 + 2 = 40.
  struct Case {
    const char* what;
    const char* tail;    // appended at offset 33
    std::size_t offset;  // where the name is read
    const char* text;    // nullptr: no name
    std::size_t end;
  } cases[] = {
      {"plain", "", 12, "example.com.", 25},
      {"a label and a pointer", "", 25, "www.example.com.", 31},
      {"a pointer to a pointer", "", 31, "www.example.com.", 33},
      {"the root", "00", 33, ".", 34},
      {"odd bytes escaped", "04 61 2E 5C 07 C0 0C", 33,
       "a\\.\\\\\\007.example.com.", 40},
      {"a pointer to itself", "C0 21", 33, nullptr, 0},
      {"a pointer forward", "C0 23 00", 33, nullptr, 0},
      {"a pointer back into the same name", "01 61 C0 21", 33, nullptr, 0},
      {"a pointer past the end", "C0 FF", 33, nullptr, 0},
      {"a pointer cut after one byte", "C0", 33, nullptr, 0},
      {"a label type 0x40", "41 61", 33, nullptr, 0},
      {"a label type 0x80", "81 61", 33, nullptr, 0},
      {"cut inside a label", "05 61 62", 33, nullptr, 0},
      {"no root byte", "01 61", 33, nullptr, 0},
  };
  for (const Case& c : cases) {
    Bytes message = head;
    const Bytes tail = Hex(c.tail);
    message.insert(message.end(), tail.begin(), tail.end());
    const std::optional<ReadName> name = View(message).NameAt(c.offset);
    // A null text marks a name that must be refused; its end of 0 is never compared.
    ASSERT_EQ(name.has_value(), c.text != nullptr) << c.what;
    if (!name) continue;
    EXPECT_EQ(name->Text(), c.text) << c.what;
    EXPECT_EQ(name->end, c.end) << c.what;
  }
}

TEST(MessageView, NameLongerThan255ThroughPointersIsRefused) {
  // Three labels of 63 at 12, 193 bytes with the root; at 205 a fourth
  // label of 63 and a pointer to 12: each piece is fine, but the name they
  // make is 257 bytes long.
  Bytes message = Hex("00 00 00 00 00 00 00 00 00 00 00 00");
  for (int i = 0; i < 3; ++i) {
    message.push_back(63);
    message.insert(message.end(), 63, 'a');
  }
  message.push_back(0);
  // The three labels fill offsets 12 to 203 and the root byte is at 204, so this length byte is at
  // 205.
  message.push_back(63);
  message.insert(message.end(), 63, 'b');
  message.push_back(0xC0);
  message.push_back(12);
  // The name at 12 is within the limit by itself. Only 66 bytes lie at 205, but the name they lead
  // to is 64 + 193 = 257 bytes, so the limit must hold for the expanded name.
  EXPECT_TRUE(View(message).NameAt(12));
  EXPECT_FALSE(View(message).NameAt(205));
}

TEST(MessageView, WalksTheRecordsOfAnAnswer) {
  const Bytes answer = Hex(kPointerAnswer);
  const MessageView m = View(answer);
  RecordWalk walk = m.Records();
  struct Seen {
    Section section;
    std::uint16_t type;
    std::size_t owner;
    std::size_t data;
    std::uint16_t length;
  };
  // The question ends at 12 + 24 + 4 = 40, where the first owner stands. Each owner here is a
  // two-byte pointer followed by ten bytes of type, class, TTL and data length, so data begins 12
  // after its owner: 40 + 12 = 52. The 13 bytes there put the next owner at 65.
  const Seen expected[] = {
      {Section::kAnswer, 12, 40, 52, 13},
      {Section::kAuthority, 2, 65, 77, 8},
      {Section::kAdditional, 1, 85, 97, 4},
  };
  for (const Seen& e : expected) {
    const std::optional<RecordView> record = walk.Next();
    ASSERT_TRUE(record);
    EXPECT_EQ(record->section, e.section);
    EXPECT_EQ(record->type, e.type);
    EXPECT_EQ(record->rrClass, 1);
    EXPECT_EQ(record->ttl, 8224u);
    EXPECT_EQ(record->ownerOffset, e.owner);
    EXPECT_EQ(record->dataOffset, e.data);
    EXPECT_EQ(record->dataLength, e.length);
  }
  EXPECT_FALSE(walk.Next());
  EXPECT_FALSE(walk.Failed());
  // The last data begins at 97 and is 4 bytes long, so the walk ends at 101, the size of the
  // message.
  EXPECT_EQ(walk.Position(), answer.size());
  // The data's names read as a client would show them.
  EXPECT_EQ(m.NameAt(52)->Text(), "example.com.");
  EXPECT_EQ(m.NameAt(77)->Text(), "ns111.example.com.");
  // The owner at 85 points to 77, where ns111 is followed by a pointer to 52, the example.com in
  // the first record's data.
  EXPECT_EQ(m.NameAt(85)->Text(), "ns111.example.com.");
}

TEST(MessageView, WalkStopsOnRecordsThatDoNotFit) {
  const std::string answer = kPointerAnswer;
  // Twelve header bytes as text take 12 * 2 + 11 = 35 characters, so substr(35) is what follows
  // the header and another header can be put before it. Dropping the last three characters removes
  // one byte, leaving three bytes where RDLENGTH says four. Running out of counted records is a
  // normal end; a record or question that is counted but does not fit is a failure.
  struct Case {
    const char* what;
    std::string message;
    std::size_t records;  // read before the walk stops
    bool failed;
  } cases[] = {
      {"one additional record too many",
       "12 34 84 00 00 01 00 01 00 01 00 02" + answer.substr(35), 3, true},
      {"counts short of the records: the rest is left",
       "12 34 84 00 00 01 00 01 00 00 00 00" + answer.substr(35), 1, false},
      {"RDLENGTH past the end", answer.substr(0, answer.size() - 3), 2, true},
      {"no question where QDCOUNT says one",
       "12 34 84 00 00 01 00 00 00 00 00 00", 0, true},
      {"a query with an OPT record",
       "00 01 00 00 00 01 00 00 00 00 00 01 00 00 01 00 01"
       " 00 00 29 04 D0 00 00 80 00 00 00",
       1, false},
  };
  for (const Case& c : cases) {
    const Bytes bytes = Hex(c.message);
    RecordWalk walk = View(bytes).Records();
    std::size_t read = 0;
    while (walk.Next()) ++read;
    EXPECT_EQ(read, c.records) << c.what;
    EXPECT_EQ(walk.Failed(), c.failed) << c.what;
    // Once stopped, whether by failure or at its end, the walk must stay stopped.
    EXPECT_FALSE(walk.Next()) << c.what;
  }
}

TEST(MessageView, OptRecordFields) {
  // The question ends at 12 + 1 + 4 = 17, where the OPT record's root owner stands. Its four data
  // bytes are one option, code 10 with length 0. OPT uses the class and TTL fields for other
  // values, so the walk must hand both over unchanged.
  const Bytes query = Hex(
      "00 01 00 00 00 01 00 00 00 00 00 01 00 00 01 00 01"
      " 00 00 29 04 D0 01 00 80 00 00 04 00 0A 00 00");
  RecordWalk walk = View(query).Records();
  const std::optional<RecordView> opt = walk.Next();
  ASSERT_TRUE(opt);
  EXPECT_EQ(opt->section, Section::kAdditional);
  EXPECT_EQ(opt->type, rrtype::kOPT);
  EXPECT_EQ(opt->rrClass, 1232);  // the payload size
  EXPECT_EQ(opt->ttl, 0x01008000u);  // extended rcode 1, version 0, DO
  EXPECT_EQ(opt->dataLength, 4);
  EXPECT_EQ(opt->ownerOffset, 17u);
}

}  // namespace
}  // namespace lumafendns::test
