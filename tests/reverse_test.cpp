// The reverse-name helpers and the pointer target.
#include <gtest/gtest.h>

#include <cstring>

#include "hex.h"
#include "query/question_parser.h"
#include "reverse/pointer_answer.h"
#include "reverse/reverse_name.h"

namespace lumafendns::test {
namespace {

// Drives the reverse-lookup steps one at a time on small wire samples: matching a query name
// against the host address, turning four labels into a dotted address, writing a domain as labels,
// and finding the target of a PTR query. Each case gets its own request context and zeroed or
// filled work area, and the expected bytes are given as hex. The pointer target needs a parsed
// question, so its cases run the question parser on the buffer first.
HostText HostOf(const char* text) {
  HostText host{};
  std::strncpy(host.data(), text, host.size() - 1);
  return host;
}

// Copies one byte less than the field's width into a zeroed field, so the text ends in a zero byte
// even when it is cut.
DomainText DomainOf(const char* text) {
  DomainText domain{};
  std::strncpy(domain.data(), text, domain.size() - 1);
  return domain;
}

// The context gets the query's real size as its length, which lets a bare 12-byte header test the
// short-datagram case.
int Match(const char* host, const Bytes& query) {
  ContextFor request("example.com", host, static_cast<std::int32_t>(query.size()));
  const ReceiveBuffer buffer = Buffer(query);
  return MatchReverseZone(request.context, buffer, HostOf(host));
}

// The rows pin that what follows the fourth label has no say: 1.2.0.192.example.org matches as
// well.
TEST(MatchReverseZone, ComparesTheHostAddressWithTheFirstFourLabels) {
  struct Case {
    const char* host;
    const char* name;
    int match;
  } cases[] = {
      {"192.0.2.1", "1.2.0.192.in-addr.arpa", 1},
      {"192.0.2.1", "10.2.0.192.in-addr.arpa", 1},
      {"192.0.2.1", "1.2.0.192.example.org", 1},
      {"192.0.2.1", "1.2.0.1920.in-addr.arpa", 0},
      {"192.0.2.1", "2.2.0.192.in-addr.arpa", 0},
      {"", "x.y.z.w.anything", 1},
      {"1.2.3.4", "4.3.2.1.xarpay.com", 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Match(c.host, Query(c.name, 12)), c.match) << c.host << " " << c.name;
  }
}

// With no byte after the header nothing is gathered from the name, so only an empty host address
// matches.
TEST(MatchReverseZone, ShortDatagramMakesNoStep) {
  EXPECT_EQ(Match("192.0.2.1", Hex("12 34 01 00 00 01 00 00 00 00 00 00")), 0);
  EXPECT_EQ(Match("", Hex("12 34 01 00 00 01 00 00 00 00 00 00")), 1);
}

TEST(MatchReverseZone, WalkToTheEndOfAFullBufferStaysInside) {
  // A 10000-byte datagram of one-byte labels and non-label bytes walks the
  // cursor up to the last byte of the buffer.
  Bytes query(kReceiveBufferSize, 0x40);
  query[12] = 0x01;
  // A length byte of 1 in the last place announces a label byte that would lie one past the
  // buffer.
  query[kReceiveBufferSize - 1] = 0x01;
  EXPECT_EQ(Match("9", query), 0);
  ContextFor request("example.com", "", 1 << 30);  // a length past the buffer
  const ReceiveBuffer buffer = Buffer(query);
  EXPECT_EQ(MatchReverseZone(request.context, buffer, HostOf("")), 1);
}

TEST(BuildAddressFormat, JoinsFourLabelsReversed) {
  struct Case {
    const char* wire;
    const char* text;
  } cases[] = {
      {"01 31 01 32 01 30 03 31 39 32 07 69 6E 2D 61 64 64 72 04 61 72 70 61",
       "192.0.2.1"},
      {"61 62 63", "..."},
      {"01 61 01 62 00", "..b.a"},
      {"04 31 32 33 34 01 35 01 36 01 37", "7.6.5."},
      // Long labels walk past the 50 bytes of name: the reading stays in the
      // area, which reads zero beyond its end.
      {"1F 41 41 41 41 41 41 41 41 41 41 41 41 41 41 41 41 41 41 41 41 41 41 41"
       " 41 41 41 41 41 41 41 41 10 42 42 42 42 42 42 42 42 42 42 42 42 42 42 42"
       " 42 1F",
       "..."},
  };
  for (const Case& c : cases) {
    const Bytes wire = Hex(c.wire);
    NameWorkArea area{};
    std::copy(wire.begin(), wire.end(), area.begin());
    ContextFor request("example.com", "");
    BuildAddressFormat(request.context, area);
    EXPECT_STREQ(reinterpret_cast<const char*>(area.data()), c.text) << c.wire;
    // The rest of the text field must be zero, so no byte of the longer wire name is left behind
    // the address.
    for (std::size_t i = std::strlen(c.text); i < kAddressTextWidth; ++i) {
      EXPECT_EQ(area[i], 0) << c.wire << " at " << i;
    }
  }
}

// The count is the number of bytes written, length bytes included: example.com gives 1 + 7 + 1 + 3
// = 12. All that follows the first dot is one label, so mail.example.com ends in an 11-byte label
// that holds a dot as data.
TEST(GetDomWithLabels, SplitsAtTheFirstDot) {
  struct Case {
    const char* name;
    const char* wire;
    int count;
  } cases[] = {
      {"example.com", "07 65 78 61 6D 70 6C 65 03 63 6F 6D", 12},
      {"mail.example.com", "04 6D 61 69 6C 0B 65 78 61 6D 70 6C 65 2E 63 6F 6D", 17},
      {"localhost", "00 00", 2},
      {"example.com.", "07 65 78 61 6D 70 6C 65 04 63 6F 6D 2E", 13},
      {".", "00 00", 2},
  };
  for (const Case& c : cases) {
    NameWorkArea area{};
    ContextFor request("", "");
    const int count = GetDomWithLabels(request.context, area, DomainOf(c.name));
    EXPECT_EQ(count, c.count) << c.name;
    EXPECT_EQ(ToHex(area.data(), Hex(c.wire).size()), ToHex(Hex(c.wire))) << c.name;
    EXPECT_EQ(area[Hex(c.wire).size()], 0) << c.name;
  }
}

TEST(GetPriDomNameFromPTR, TargetNameOrNone) {
  // 24 letters, a dot and 24 letters; each label gains a length byte and the dot goes, so the
  // result is 1 + 24 + 1 + 24 = 50.
  const std::string fortyNine = "abcdefghijklmnopqrstuvwx.abcdefghijklmnopqrstuvwx";
  ASSERT_EQ(fortyNine.size(), 49u);
  struct Case {
    std::string domain;
    const char* host;
    const char* name;
    int result;
    const char* target;
  } cases[] = {
      {"example.com", "192.0.2.1", "1.2.0.192.in-addr.arpa", 12,
       "07 65 78 61 6D 70 6C 65 03 63 6F 6D 00"},
      {"sub.example.com", "192.0.2.1", "1.2.0.192.in-addr.arpa", 16,
       "03 73 75 62 0B 65 78 61 6D 70 6C 65 2E 63 6F 6D 00"},
      // A domain without a dot, or with an empty label, has no name to give.
      {"localhost", "192.0.2.1", "1.2.0.192.in-addr.arpa", kNoPointerTarget, nullptr},
      {"example.", "192.0.2.1", "1.2.0.192.in-addr.arpa", kNoPointerTarget, nullptr},
      {".com", "192.0.2.1", "1.2.0.192.in-addr.arpa", kNoPointerTarget, nullptr},
      {"", "192.0.2.1", "1.2.0.192.in-addr.arpa", kNoPointerTarget, nullptr},
      {fortyNine, "192.0.2.1", "1.2.0.192.in-addr.arpa", 50, nullptr},
      {"example.com", "192.0.2.1", "example.com", kNoPointerTarget, nullptr},
      {"example.com", "192.0.2.1", "", kNoPointerTarget, nullptr},
      {"example.com", "192.0.2.9", "1.2.0.192.in-addr.arpa", kNoPointerTarget,
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.domain + " " + c.name);
    ContextFor request(c.domain, c.host);
    QuestionRecord question;
    const ReceiveBuffer buffer = Buffer(Query(c.name, 12));
    populateQuery(request.context, question, buffer);
    PointerTargetArea area;
    // Filled with a non-zero byte, so that the zero found after the name below must have been
    // written by the call.
    area.fill(0xEE);
    EXPECT_EQ(GetPriDomNameFromPTR(request.context, area, question), c.result);
    if (c.target != nullptr) {
      EXPECT_EQ(ToHex(area.data(), Hex(c.target).size()), ToHex(Hex(c.target)));
    }
    // A result that stands for no target is not an index into the area, so only real lengths are
    // used as one.
    if (c.result != kNoPointerTarget) {
      EXPECT_EQ(area[static_cast<std::size_t>(c.result)], 0);  // ends the name
    }
  }
}

}  // namespace
}  // namespace lumafendns::test
