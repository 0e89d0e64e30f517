// Whole answers through the dispatcher, byte for byte, and the routing of
// every kind of question.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <span>

#include "answer/soa_answer.h"
#include "hex.h"
#include "query/dispatcher.h"
#include "query/kept_quirks.h"
#include "query/question_parser.h"
#include "wire/constants.h"

namespace lumafendns::test {
namespace {

constexpr const char* kDomain = "example.com";
constexpr const char* kHost = "192.0.2.1";

// `query` is the question alone, since the test puts kHeader in front of it; `answer` is the whole
// message from its ID on.
struct ExactCase {
  const char* label;
  const char* domain;
  const char* host;
  const char* query;
  const char* answer;
};

// Queries carry ID 12 34 and no flags.
constexpr const char* kHeader = "12 34 00 00 00 01 00 00 00 00 00 00";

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
     " | C0 11 00 02 00 01 00 00 20 20 00 08 05 6E 73 31 31 31 C0 11"
     " | C0 43 00 01 00 01 00 00 20 20 00 04 C0 00 02 01"},
    {"ANY for the domain: the A answer, the question as asked", kDomain, kHost,
     "07 65 78 61 6D 70 6C 65 03 63 6F 6D 00 00 FF 00 01",
     "12 34 84 00 00 01 00 01 00 01 00 01 07 65 78 61 6D 70 6C 65 03 63 6F 6D 00"
     " 00 FF 00 01 | C0 0C 00 01 00 01 00 00 20 20 00 04 C0 00 02 01"
     " | C0 0C 00 02 00 01 00 00 20 20 00 08 05 6E 73 31 31 31 C0 0C"
     " | C0 39 00 01 00 01 00 00 20 20 00 04 C0 00 02 01"},
    {"ANY for WWW.Example.com: the A answer, the question as asked", kDomain, kHost,
     "03 57 57 57 07 45 78 61 6D 70 6C 65 03 63 6F 6D 00 00 FF 00 01",
     "12 34 84 00 00 01 00 01 00 01 00 01 03 57 57 57 07 45 78 61 6D 70 6C 65 03"
     " 63 6F 6D 00 00 FF 00 01 | C0 0C 00 01 00 01 00 00 20 20 00 04 C0 00 02 01"
     " | C0 10 00 02 00 01 00 00 20 20 00 08 05 6E 73 31 31 31 C0 10"
     " | C0 3D 00 01 00 01 00 00 20 20 00 04 C0 00 02 01"},
    {"A for host.example.com: the authority record is the domain's", kDomain, kHost,
     "04 68 6F 73 74 07 65 78 61 6D 70 6C 65 03 63 6F 6D 00 00 01 00 01",
     "12 34 84 00 00 01 00 01 00 01 00 01 04 68 6F 73 74 07 65 78 61 6D 70 6C 65"
     " 03 63 6F 6D 00 00 01 00 01 | C0 0C 00 01 00 01 00 00 20 20 00 04 C0 00 02 01"
     " | C0 11 00 02 00 01 00 00 20 20 00 08 05 6E 73 31 31 31 C0 11"
     " | C0 3E 00 01 00 01 00 00 20 20 00 04 C0 00 02 01"},
    {"PTR", kDomain, kHost,
     "01 31 01 32 01 30 03 31 39 32 07 69 6E 2D 61 64 64 72 04 61 72 70 61 00 00"
     " 0C 00 01",
     "12 34 84 00 00 01 00 01 00 01 00 01 | 01 31 01 32 01 30 03 31 39 32 07 69"
     " 6E 2D 61 64 64 72 04 61 72 70 61 00 00 0C 00 01 | C0 0C 00 0C 00 01 00 00"
     " 20 20 00 0D 07 65 78 61 6D 70 6C 65 03 63 6F 6D 00 | C0 0C 00 02 00 01 00"
     " 00 20 20 00 08 05 6E 73 31 31 31 C0 34 | C0 4D 00 01 00 01 00 00 20 20 00"
     " 04 C0 00 02 01"},
    {"PTR in upper case: the question echoed as sent", kDomain, kHost,
     "01 31 01 32 01 30 03 31 39 32 07 49 4E 2D 41 44 44 52 04 41 52 50 41 00 00"
     " 0C 00 01",
     "12 34 84 00 00 01 00 01 00 01 00 01 | 01 31 01 32 01 30 03 31 39 32 07 49"
     " 4E 2D 41 44 44 52 04 41 52 50 41 00 00 0C 00 01 | C0 0C 00 0C 00 01 00 00"
     " 20 20 00 0D 07 65 78 61 6D 70 6C 65 03 63 6F 6D 00 | C0 0C 00 02 00 01 00"
     " 00 20 20 00 08 05 6E 73 31 31 31 C0 34 | C0 4D 00 01 00 01 00 00 20 20 00"
     " 04 C0 00 02 01"},
    {"PTR in mixed case", kDomain, kHost,
     "01 31 01 32 01 30 03 31 39 32 07 49 6E 2D 41 64 44 72 04 61 52 70 41 00 00"
     " 0C 00 01",
     "12 34 84 00 00 01 00 01 00 01 00 01 | 01 31 01 32 01 30 03 31 39 32 07 49"
     " 6E 2D 41 64 44 72 04 61 52 70 41 00 00 0C 00 01 | C0 0C 00 0C 00 01 00 00"
     " 20 20 00 0D 07 65 78 61 6D 70 6C 65 03 63 6F 6D 00 | C0 0C 00 02 00 01 00"
     " 00 20 20 00 08 05 6E 73 31 31 31 C0 34 | C0 4D 00 01 00 01 00 00 20 20 00"
     " 04 C0 00 02 01"},
    {"reverse name asked as type A: no data with the reverse zone's SOA", kDomain, kHost,
     "01 31 01 32 01 30 03 31 39 32 07 69 6E 2D 61 64 64 72 04 61 72 70 61 00 00"
     " 01 00 01",
     "12 34 84 00 00 01 00 00 00 01 00 00 | 01 31 01 32 01 30 03 31 39 32 07 69"
     " 6E 2D 61 64 64 72 04 61 72 70 61 00 00 01 00 01"
     " | C0 0C 00 06 00 01 00 00 20 20 00 2C 05 6E 73 31 31 31 07 65 78 61 6D 70"
     " 6C 65 03 63 6F 6D 00 02 68 6D C0 3A 00 00 01 36 00 00 38 40 00 00 1C 20 00"
     " 12 4F 80 00 01 51 80"},
    {"ANY for the reverse name: the PTR answer, the question as asked", kDomain, kHost,
     "01 31 01 32 01 30 03 31 39 32 07 69 6E 2D 61 64 64 72 04 61 72 70 61 00 00"
     " FF 00 01",
     "12 34 84 00 00 01 00 01 00 01 00 01 | 01 31 01 32 01 30 03 31 39 32 07 69"
     " 6E 2D 61 64 64 72 04 61 72 70 61 00 00 FF 00 01 | C0 0C 00 0C 00 01 00 00"
     " 20 20 00 0D 07 65 78 61 6D 70 6C 65 03 63 6F 6D 00 | C0 0C 00 02 00 01 00"
     " 00 20 20 00 08 05 6E 73 31 31 31 C0 34 | C0 4D 00 01 00 01 00 00 20 20 00"
     " 04 C0 00 02 01"},
    {"ANY for the reverse name when the domain has no dot: as PTR, no data, no SOA",
     "localhost", kHost,
     "01 31 01 32 01 30 03 31 39 32 07 69 6E 2D 61 64 64 72 04 61 72 70 61 00 00"
     " FF 00 01",
     "12 34 84 00 00 01 00 00 00 00 00 00 | 01 31 01 32 01 30 03 31 39 32 07 69"
     " 6E 2D 61 64 64 72 04 61 72 70 61 00 00 FF 00 01"},
    {"reverse name asked as type AAAA", kDomain, kHost,
     "01 31 01 32 01 30 03 31 39 32 07 69 6E 2D 61 64 64 72 04 61 72 70 61 00 00"
     " 1C 00 01",
     "12 34 84 00 00 01 00 00 00 01 00 00 | 01 31 01 32 01 30 03 31 39 32 07 69"
     " 6E 2D 61 64 64 72 04 61 72 70 61 00 00 1C 00 01"
     " | C0 0C 00 06 00 01 00 00 20 20 00 2C 05 6E 73 31 31 31 07 65 78 61 6D 70"
     " 6C 65 03 63 6F 6D 00 02 68 6D C0 3A 00 00 01 36 00 00 38 40 00 00 1C 20 00"
     " 12 4F 80 00 01 51 80"},
    {"PTR of class CH: refused", kDomain, kHost,
     "01 31 01 32 01 30 03 31 39 32 07 69 6E 2D 61 64 64 72 04 61 72 70 61 00 00"
     " 0C 00 03",
     "12 34 80 05 00 01 00 00 00 00 00 00 | 01 31 01 32 01 30 03 31 39 32 07 69"
     " 6E 2D 61 64 64 72 04 61 72 70 61 00 00 0C 00 03"},
    {"PTR when the domain has no dot: no data, no SOA", "localhost", kHost,
     "01 31 01 32 01 30 03 31 39 32 07 69 6E 2D 61 64 64 72 04 61 72 70 61 00 00"
     " 0C 00 01",
     "12 34 84 00 00 01 00 00 00 00 00 00 | 01 31 01 32 01 30 03 31 39 32 07 69"
     " 6E 2D 61 64 64 72 04 61 72 70 61 00 00 0C 00 01"},
    {"the reverse name under another zone: refused", kDomain, kHost,
     "01 31 01 32 01 30 03 31 39 32 07 65 78 61 6D 70 6C 65 03 6F 72 67 00 00 0C"
     " 00 01",
     "12 34 80 05 00 01 00 00 00 00 00 00 | 01 31 01 32 01 30 03 31 39 32 07 65"
     " 78 61 6D 70 6C 65 03 6F 72 67 00 00 0C 00 01"},
    {"PTR for 10.2.0.192", kDomain, kHost,
     "02 31 30 01 32 01 30 03 31 39 32 07 69 6E 2D 61 64 64 72 04 61 72 70 61 00"
     " 00 0C 00 01",
     "12 34 84 00 00 01 00 01 00 01 00 01 | 02 31 30 01 32 01 30 03 31 39 32 07"
     " 69 6E 2D 61 64 64 72 04 61 72 70 61 00 00 0C 00 01 | C0 0C 00 0C 00 01 00"
     " 00 20 20 00 0D 07 65 78 61 6D 70 6C 65 03 63 6F 6D 00 | C0 0C 00 02 00 01"
     " 00 00 20 20 00 08 05 6E 73 31 31 31 C0 35 | C0 4E 00 01 00 01 00 00 20 20"
     " 00 04 C0 00 02 01"},
    {"TXT", kDomain, kHost,
     "07 65 78 61 6D 70 6C 65 03 63 6F 6D 00 00 10 00 01",
     "12 34 84 00 00 01 00 00 00 01 00 00 07 65 78 61 6D 70 6C 65 03 63 6F 6D 00"
     " 00 10 00 01 | C0 0C 00 06 00 01 00 00 20 20 00 21 05 6E 73 31 31 31 C0 0C"
     " 02 68 6D C0 0C 00 00 01 36 00 00 38 40 00 00 1C 20 00 12 4F 80 00 01 51 80"},
    {"AAAA for www.example.com", kDomain, kHost,
     "03 77 77 77 07 65 78 61 6D 70 6C 65 03 63 6F 6D 00 00 1C 00 01",
     "12 34 84 00 00 01 00 00 00 01 00 00 03 77 77 77 07 65 78 61 6D 70 6C 65 03"
     " 63 6F 6D 00 00 1C 00 01 | C0 10 00 06 00 01 00 00 20 20 00 21 05 6E 73 31"
     " 31 31 C0 10 02 68 6D C0 10 00 00 01 36 00 00 38 40 00 00 1C 20 00 12 4F 80"
     " 00 01 51 80"},
    {"example.community: refused", kDomain, kHost,
     "07 65 78 61 6D 70 6C 65 09 63 6F 6D 6D 75 6E 69 74 79 00 00 01 00 01",
     "12 34 80 05 00 01 00 00 00 00 00 00 07 65 78 61 6D 70 6C 65 09 63 6F 6D 6D 75 6E 69 74"
     " 79 00 00 01 00 01"},
    {"AXFR: refused", kDomain, kHost,
     "07 65 78 61 6D 70 6C 65 03 63 6F 6D 00 00 FC 00 01",
     "12 34 80 05 00 01 00 00 00 00 00 00 07 65 78 61 6D 70 6C 65 03 63 6F 6D 00"
     " 00 FC 00 01"},
    {"IXFR: refused", kDomain, kHost,
     "07 65 78 61 6D 70 6C 65 03 63 6F 6D 00 00 FB 00 01",
     "12 34 80 05 00 01 00 00 00 00 00 00 07 65 78 61 6D 70 6C 65 03 63 6F 6D 00"
     " 00 FB 00 01"},
    {"class CH: refused with the question as sent", kDomain, kHost,
     "07 65 78 61 6D 70 6C 65 03 63 6F 6D 00 00 01 00 03",
     "12 34 80 05 00 01 00 00 00 00 00 00 07 65 78 61 6D 70 6C 65 03 63 6F 6D 00"
     " 00 01 00 03"},
    {"a question cut inside its name: format error, no question", kDomain, kHost,
     "07 65 78 61 6D",
     "12 34 80 01 00 00 00 00 00 00 00 00"},
    {"a compression pointer as the name: format error", kDomain, kHost,
     "C0 0C 00 01 00 01",
     "12 34 80 01 00 00 00 00 00 00 00 00"},
    {"a name of four or more labels under the domain: NXDOMAIN", kDomain, kHost,
     "01 61 01 62 07 65 78 61 6D 70 6C 65 03 63 6F 6D 00 00 01 00 01",
     "12 34 84 03 00 01 00 00 00 01 00 00 01 61 01 62 07 65 78 61 6D 70 6C 65 03"
     " 63 6F 6D 00 00 01 00 01 | C0 10 00 06 00 01 00 00 20 20 00 21 05 6E 73 31"
     " 31 31 C0 10 02 68 6D C0 10 00 00 01 36 00 00 38 40 00 00 1C 20 00 12 4F 80"
     " 00 01 51 80"},
    {"a name the parser cuts short: its fourth label starts past offset 49",
     kDomain, kHost,
     "19 61 61 61 61 61 61 61 61 61 61 61 61 61 61 61 61 61 61 61 61 61 61 61 61"
     " 61 07 65 78 61 6D 70 6C 65 03 63 6F 6D 03 6F 72 67 00 00 01 00 01",
     "12 34 80 05 00 01 00 00 00 00 00 00 19 61 61 61 61 61 61 61 61 61 61 61 61"
     " 61 61 61 61 61 61 61 61 61 61 61 61 61 07 65 78 61 6D 70 6C 65 03 63 6F 6D"
     " 03 6F 72 67 00 00 01 00 01"},
};

// The serial of an empty answer's SOA data, the 20th byte from its end, is the
// clock's; the rest is compared with serial 310 (00 00 01 36) in its place.
Bytes WithSerial310(Bytes answer, std::int64_t before, std::int64_t after) {
  // Lets through authoritative answers with no answer record and one authority record. NXDOMAIN
  // passes as well, because byte 3 with the RCODE is not looked at. Any other answer is returned
  // unchanged. The size is tested first, so that a short or empty answer is never indexed.
  if (answer.size() < 40 || answer[2] != 0x84 || answer[7] != 0 || answer[9] != 1) return answer;
  // Serial, refresh, retry, expire and minimum take 4 bytes each, so the serial starts 20 bytes
  // from the end. This holds only while the SOA is the last record; an answer with an OPT behind
  // it has to be handled separately.
  const std::size_t at = answer.size() - 20;
  const std::uint32_t serial = static_cast<std::uint32_t>(
      answer[at] << 24 | answer[at + 1] << 16 | answer[at + 2] << 8 | answer[at + 3]);
  // The clock may move on while the answer is made, so the serial of either reading is accepted.
  // The check has to come before the overwriting below, which would hide a wrong serial.
  EXPECT_TRUE(serial == SoaSerialAt(before) || serial == SoaSerialAt(after)) << serial;
  answer[at] = 0x00;
  answer[at + 1] = 0x00;
  answer[at + 2] = 0x01;
  answer[at + 3] = 0x36;
  return answer;
}

Bytes AnswerAtSerial310(const char* domain, const char* host, const Bytes& query) {
  // Read before and after the call, so that the two times enclose the moment at which the answer
  // got its serial.
  const std::int64_t before = std::time(nullptr);
  const Bytes answer = Answer(domain, host, query);
  return WithSerial310(answer, before, std::time(nullptr));
}

TEST(DispatcherExact, AnswersMatchByteForByte) {
  for (const ExactCase& c : kExactCases) {
    SCOPED_TRACE(c.label);
    const Bytes query = Hex(std::string(kHeader) + c.query);
    // The expected text goes through Hex and back to lose its bars and spacing, so that both sides
    // are compared in the one format ToHex writes.
    EXPECT_EQ(ToHex(AnswerAtSerial310(c.domain, c.host, query)), ToHex(Hex(c.answer)));
  }
}

// An empty answer with the zone's SOA, as it follows the question; the
// owner and both names end in the domain at `domainOffset`.
std::string NoDataSoa(const std::string& question, const char* domainOffset) {
  // One pointer serves three times, as the owner and as the end of both MNAME and RNAME.
  const std::string pointer = std::string("C0 ") + domainOffset;
  // Written with serial 310 and ARCOUNT 0, so answers go through AnswerAtSerial310 before the
  // comparison, and a test with an OPT has to raise the count itself.
  return "12 34 84 00 00 01 00 00 00 01 00 00 " + question + " " + pointer +
         " 00 06 00 01 00 00 20 20 00 21 05 6E 73 31 31 31 " + pointer + " 02 68 6D " +
         pointer + " 00 00 01 36 00 00 38 40 00 00 1C 20 00 12 4F 80 00 01 51 80";
}

TEST(DispatcherExact, NamesWithoutRecordsOfTheTypeGetNoDataWithTheSoa) {
  struct Case {
    const char* name;
    std::uint16_t type;
    const char* domainOffset;
  } cases[] = {
      {"example.com", 28, "0C"},        // AAAA
      {"example.com", 257, "0C"},       // CAA
      {"example.com", 65, "0C"},        // HTTPS
      {"example.com", 0, "0C"},
      {"example.com", 0x0101, "0C"},    // a high byte that names nothing
      {"www.example.com", 16, "10"},    // TXT
      {"www.example.com", 257, "10"},
      {"www.example.com", 65, "10"},
      {"www.example.com", 12, "10"},    // PTR under the domain
      {"host.example.com", 2, "11"},    // NS below the apex
      {"host.example.com", 6, "11"},    // SOA below the apex
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " type " + std::to_string(c.type));
    const Bytes query = Query(c.name, c.type);
    const std::string question = ToHex(query.data() + 12, query.size() - 12);
    EXPECT_EQ(ToHex(AnswerAtSerial310(kDomain, kHost, query)),
              ToHex(Hex(NoDataSoa(question, c.domainOffset))));
  }
}

TEST(DispatcherExact, OtherOpcodesGetNotImplementedWithTheOpcodeKept) {
  // The opcode field has four bits, so 15 is the largest value it can hold; 0, the ordinary query,
  // is left out because it would be answered.
  for (const std::uint8_t opcode : {1, 2, 4, 5, 15}) {
    Bytes query = Query("example.com", 1);
    // The opcode lies in bits 3 to 6 of this byte and RD in bit 0. For opcode 2 the query has 11
    // (hex) and the answer must have 90: QR set, the opcode kept, RD dropped.
    query[2] = static_cast<std::uint8_t>(opcode << 3 | 0x01);  // and RD
    const std::string question = ToHex(query.data() + 12, query.size() - 12);
    const std::uint8_t flags = static_cast<std::uint8_t>(0x80 | opcode << 3);
    // RCODE 4 is NOTIMP. The question is echoed, and the three record counts are zero although
    // example.com has an A record.
    EXPECT_EQ(ToHex(Answer(kDomain, kHost, query)),
              "12 34 " + ToHex(&flags, 1) + " 04 00 01 00 00 00 00 00 00 " + question)
        << int(opcode);
  }
}

TEST(DispatcherExact, EdnsQueryGetsTheOptRecordLast) {
  const std::string opt = " | 00 00 29 10 00 00 00 00 00 00 00";
  // ARCOUNT is 1 to announce the OPT that each query below ends with.
  const std::string header = "12 34 00 00 00 01 00 00 00 00 00 01 ";
  const std::string answerOpt = " | 00 00 29 04 D0 00 00 00 00 00 00";
  const std::string outside = "07 65 78 61 6D 70 6C 65 03 6F 72 67 00 00 01 00 01";
  EXPECT_EQ(ToHex(Answer(kDomain, kHost, Hex(header + outside + opt))),
            ToHex(Hex("12 34 80 05 00 01 00 00 00 00 00 01 " + outside + answerOpt)));
  const std::string inside = "07 65 78 61 6D 70 6C 65 03 63 6F 6D 00 00 1C 00 01";
  Bytes noData = Hex(NoDataSoa(inside, "0C") + answerOpt);
  // NoDataSoa writes ARCOUNT 0; the OPT appended to it makes the count 1.
  noData[11] = 1;
  Bytes answer = Answer(kDomain, kHost, Hex(header + inside + opt));
  // The copy below writes at a fixed offset, so the answer must be known to have the full length
  // first.
  ASSERT_EQ(answer.size(), noData.size());
  // The question ends at 29, the SOA's fields before its data take 12 bytes, and MNAME and RNAME
  // take 8 and 5: 54. WithSerial310 counts from the end of the message and would miss the serial
  // because of the OPT. The serial is only masked here, not checked.
  std::copy_n(noData.begin() + 54, 4, answer.begin() + 54);  // the clock's serial
  EXPECT_EQ(ToHex(answer), ToHex(noData));
  const std::string address = "07 65 78 61 6D 70 6C 65 03 63 6F 6D 00 00 01 00 01";
  const Bytes positive = Answer(kDomain, kHost, Hex(header + address + opt));
  // Header and question take 29 bytes, the A record 16, the NS record 20 and the address of ns111
  // another 16, which makes 81; the OPT adds 11.
  ASSERT_EQ(positive.size(), 81u + 11u);
  // The additional section holds the address of ns111 and the OPT, so ARCOUNT is 2.
  EXPECT_EQ(ToHex(positive.data() + 10, 2), "00 02");
  EXPECT_EQ(ToHex(positive.data() + 81, 11), ToHex(Hex(answerOpt)));
}

TEST(DispatcherExact, BareHeaderGetsFormatErrorWithoutAQuestion) {
  // QDCOUNT promises a question but the message ends with the header. The answer's QDCOUNT is 0,
  // as there is nothing to echo.
  const Bytes query = Hex("12 34 00 00 00 01 00 00 00 00 00 00");
  EXPECT_EQ(ToHex(Answer(kDomain, kHost, query)),
            "12 34 80 01 00 00 00 00 00 00 00 00");
}

TEST(DispatcherExact, LongQuestionOutsideTheZoneIsEchoedWhole) {
  // Labels of 63, 63, 62 and 3 bytes: a name of 196 bytes, a question of 200.
  const std::string name = std::string(63, 'a') + "." + std::string(63, 'b') + "." +
                           std::string(62, 'c') + ".org";
  // Each label costs its length plus one byte, and the root one more: 64 + 64 + 63 + 4 + 1 = 196.
  const Bytes query = Query(name, 1);
  // Checks the query the test has built; the lengths below rest on it.
  ASSERT_EQ(query.size(), 212u);
  const Bytes answer = Answer(kDomain, kHost, query);
  // Stops the test before the reads below could run past a shorter answer.
  ASSERT_EQ(answer.size(), 212u);
  EXPECT_EQ(ToHex(answer.data(), 12), "12 34 80 05 00 01 00 00 00 00 00 00");
  EXPECT_EQ(ToHex(answer.data() + 12, 200), ToHex(query.data() + 12, 200));
}

TEST(DispatcherExact, SoaAnswerCarriesTheSerialOfTheClock) {
  const Bytes query =
      Hex(std::string(kHeader) +
          "07 65 78 61 6D 70 6C 65 03 63 6F 6D 00 00 06 00 01");
  const std::int64_t before = std::time(nullptr);
  Bytes answer = Answer(kDomain, kHost, query);
  const std::int64_t after = std::time(nullptr);
  // 29 bytes for header and question, 45 for the SOA, 14 for the NS record, whose data is a mere
  // pointer to ns111 in the SOA, and 16 for the address.
  ASSERT_EQ(answer.size(), 104u);
  // The serial stands at offset 29 + 25 = 54.
  const std::uint32_t serial = (answer[56] << 8) | answer[57];
  // This value was put together from the two low bytes alone, so the two upper ones are checked
  // for zero separately below.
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
// positive answer, the empty answer with or without the SOA, or the
// failure's RCODE.
enum class Kind {
  // In kFail1, kFail4 and kFail5 the digit is the RCODE, but kFail0 stands for RCODE 2. kNone
  // covers answers that are too short and those with a code or record type that KindOf does not
  // list.
  kA, kNS, kSOA, kPTR, kMX, kNoData, kNoDataSoa, kNameError, kFail0, kFail1, kFail4, kFail5, kNone
};

// Works from the flags, then the counts, then the first record. It expects answers to queries
// without RD: a copied RD turns 84 into 85, and a positive answer would no longer be recognised.
Kind KindOf(const Bytes& answer) {
  // The flags and counts read below all lie in the 12-byte header, so this test makes those reads
  // valid, for an empty answer too.
  if (answer.size() < 12) return Kind::kNone;
  // NXDOMAIN carries the authoritative 84 as well, with no answer record and one SOA. It has to be
  // picked out first, or it would be reported as kNoDataSoa further down.
  if (answer[2] == 0x84 && answer[3] == 0x03) return Kind::kNameError;
  if (answer[2] != 0x84) {
    switch (answer[3]) {
      case 0x01: return Kind::kFail1;
      case 0x02: return Kind::kFail0;
      case 0x04: return Kind::kFail4;
      case 0x05: return Kind::kFail5;
    }
    return Kind::kNone;
  }
  // These are the low bytes of ANCOUNT and NSCOUNT. A single authority record is taken to be the
  // SOA without a look at its type.
  if (answer[7] == 0) return answer[9] == 1 ? Kind::kNoDataSoa : Kind::kNoData;
  // The first record follows the echoed question: find its C0 0C owner.
  std::size_t q = 12;
  while (q < answer.size() && answer[q] != 0) q += 1 + answer[q];
  // Steps from the root byte over itself, the type and the class, 1 + 4 bytes. For example.com q
  // goes from 12 to 20, 24 and then 29, where the first record starts.
  q += 5;
  // The owner is a pointer of 2 bytes, so the type is at q + 2 and q + 3, and the low byte is
  // enough for the types listed. at() throws on an answer that ends too early instead of reading
  // past it.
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

// Each case's question, under its domain, gets its kind of answer.
void ExpectKinds(std::span<const RouteCase> cases) {
  for (const RouteCase& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " type " + std::to_string(c.type) +
                 " domain '" + c.domain + "'");
    EXPECT_EQ(KindOf(Answer(c.domain, kHost, Query(c.name, c.type))), c.kind);
  }
}

TEST(DispatcherRouting, EachQuestionGetsItsKindOfAnswer) {
  const RouteCase cases[] = {
      {"example.com", 1, Kind::kA},
      {"EXAMPLE.COM", 1, Kind::kA},
      {"ExAmPlE.cOm", 2, Kind::kNS},
      {"example.com", 6, Kind::kSOA},
      {"example.com", 15, Kind::kMX},
      {"mail.example.com", 15, Kind::kMX},
      {"host.example.com", 1, Kind::kA},
      {"example.org", 1, Kind::kFail5},
      {"example.com", 28, Kind::kNoDataSoa},
      {"example.com", 38, Kind::kNoDataSoa},
      {"example.com", 13, Kind::kNoDataSoa},
      {"example.com", 16, Kind::kNoDataSoa},
      {"example.com", 12, Kind::kNoDataSoa},
      {"example.com", 252, Kind::kFail5},
      {"example.com", 251, Kind::kFail5},
      {"example.com", 255, Kind::kA},
      {"www.example.com", 255, Kind::kA},
      {"a.b.example.com", 255, Kind::kNameError},
      {"example.org", 255, Kind::kFail5},
      {"example.com", 256, Kind::kNoDataSoa},
      {"example.com", 257, Kind::kNoDataSoa},
      {"example.com", 0x0102, Kind::kNoDataSoa},
      {"example.com", 99, Kind::kNoDataSoa},
      {"host.example.com", 2, Kind::kNoDataSoa},
      {"host.example.com", 6, Kind::kNoDataSoa},
      {"host.example.com", 15, Kind::kMX},
      {"1.2.0.192.in-addr.arpa", 12, Kind::kPTR},
      {"1.2.0.192.in-addr.arpa", 28, Kind::kNoDataSoa},
      {"1.2.0.192.in-addr.arpa", 1, Kind::kNoDataSoa},
      {"1.2.0.192.in-addr.arpa", 255, Kind::kPTR},
      {"1.2.0.192.in-addr.arpa", 255, Kind::kNoData, "localhost"},
      {"1.2.0.192.IN-ADDR.ARPA", 12, Kind::kPTR},
      {"1.2.0.192.In-AdDr.ArPa", 12, Kind::kPTR},
      {"1.2.0.192.iN-aDdR.aRpA", 12, Kind::kPTR},
      {"2.2.0.192.in-addr.arpa", 12, Kind::kFail5},
      {"1.2.0.192.example.org", 12, Kind::kFail5},
      {"1.2.0.192.in-addr.arpa.example.com", 12, Kind::kNameError},
      {"a.b.example.com", 1, Kind::kNameError},
      {"a.b.example.com", 1, Kind::kFail5, ""},
      {"", 1, Kind::kFail5},
      {"com", 2, Kind::kNS, "com"},
      {"1.2.0.192.in-addr.arpa", 12, Kind::kNoData, "localhost"},
      {"1.2.0.192.in-addr.arpa", 12, Kind::kNoData, ""},
      {"anything.at.all", 1, Kind::kA, ""},
  };
  ExpectKinds(cases);
}

// The domain's text is compared as a prefix, letters folded, but only on
// whole labels of the name: a name that merely begins with it is outside
// the zone (refused), or below it when it ends in the domain's labels.
TEST(DispatcherRouting, TheDomainIsMatchedOnWholeLabels) {
  const RouteCase cases[] = {
      {"example.community", 1, Kind::kFail5},
      {"example.comx", 1, Kind::kFail5},
      {"www.example.community", 1, Kind::kFail5},
      {"example.community", 2, Kind::kFail5},
      {"example.co", 1, Kind::kFail5},
      {"www.example.co", 1, Kind::kFail5},
      {"example.com.org", 1, Kind::kFail5},
      {"example\x0E" "com", 1, Kind::kFail5},  // one label that folds as example.com does
      {"EXAMPLE.COM", 1, Kind::kA},
      {"www.example.com", 1, Kind::kA},
      {"ExAmPlE.CoM", 2, Kind::kNS},
      {"a.www.example.com", 1, Kind::kNameError},
      // A one-label domain: the name itself, and the names that begin with
      // it on a label's end.
      {"com", 2, Kind::kNS, "com"},
      {"COM", 1, Kind::kA, "com"},
      {"com.example", 1, Kind::kA, "com"},
      {"www.com", 1, Kind::kNameError, "com"},
      {"comx", 1, Kind::kFail5, "com"},
      {"co", 1, Kind::kFail5, "com"},
      // A domain with a space: the comparison stops at it, as it always has.
      {"two words", 1, Kind::kA, "two words"},
      {"two wordsmith.example", 1, Kind::kA, "two words"},
      {"www.two words", 1, Kind::kNameError, "two words"},
      {"two", 1, Kind::kFail5, "two words"},
      // An empty domain compares nothing: every name is answered.
      {"example.community", 1, Kind::kA, ""},
      {"x", 6, Kind::kSOA, ""},
  };
  ExpectKinds(cases);
}

// ANY gets one record set: under the domain the answer A gets, at the
// reverse name the answer PTR gets, byte for byte but for the type in the
// echoed question, whatever that answer is.
TEST(DispatcherRouting, AnyGetsTheAnswerOfAOrOfPtr) {
  const std::string longestHost(28, 'h');
  struct Case {
    std::string name;
    std::uint16_t sameAs;
    const char* domain = kDomain;
    const char* host = kHost;
  } cases[] = {
      {"example.com", 1},
      {"eXaMpLe.CoM", 1},
      {"mail.example.com", 1},
      {"ns111.example.com", 1},
      {longestHost + ".example.com", 1},
      {longestHost + "h.example.com", 1},  // past the parser's window
      {"a.b.example.com", 1},
      {"example.org", 1},
      {"com", 1, "com"},
      {"www.com", 1, "com"},
      {"anything.at.all", 1, ""},
      {"1.2.0.192.in-addr.arpa", 12},
      {"1.2.0.192.In-Addr.ARPA", 12},
      {"10.2.0.192.in-addr.arpa", 12},
      {"2.2.0.192.in-addr.arpa", 12},
      {"x.1.2.0.192.in-addr.arpa", 12},
      {"1.2.0.192.in-addr.arpa", 12, "localhost"},
      {"1.2.0.192.in-addr.arpa", 12, ""},
      {"4.3.2.1.xarpay.com", 12, kDomain, "1.2.3.4"},  // "arpa" inside a label
      {"4.3.2.1.in-addr.arpa", 12, kDomain, "1.2.3.4"},
      // An empty host address matches every reverse name; "arpa" in the
      // first label cuts the parser's raw name short.
      {"1arpa.2.0.192.in-addr.arpa", 12, kDomain, ""},
      {"1.2.0.192.in-addr.arpa", 12, kDomain, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + " domain " + c.domain + " host " + c.host);
    const Bytes any = Query(c.name, rrtype::kANY);
    Bytes expected = AnswerAtSerial310(c.domain, c.host, Query(c.name, c.sameAs));
    ASSERT_GE(expected.size(), any.size());
    std::copy(any.end() - 4, any.end() - 2, expected.begin() + any.size() - 4);
    EXPECT_EQ(ToHex(AnswerAtSerial310(c.domain, c.host, any)), ToHex(expected));
  }
}

// A class other than 1 is refused for names in the zone, outside it and in the reverse zone alike.
// That includes class 255 and types for which class 1 would get an empty answer with the SOA.
TEST(DispatcherRouting, OnlyClassInIsServedWhereverTheNameIs) {
  struct Case {
    const char* name;
    std::uint16_t type;
    std::uint16_t qclass;
    Kind kind;
    const char* domain = kDomain;
  } cases[] = {
      {"example.com", 1, 1, Kind::kA},
      {"example.com", 1, 3, Kind::kFail5},
      {"example.com", 16, 3, Kind::kFail5},
      {"example.com", 6, 255, Kind::kFail5},
      {"host.example.com", 28, 4, Kind::kFail5},
      {"example.org", 1, 3, Kind::kFail5},
      {"1.2.0.192.in-addr.arpa", 12, 1, Kind::kPTR},
      {"1.2.0.192.in-addr.arpa", 16, 3, Kind::kFail5},
      {"1.2.0.192.in-addr.arpa", 12, 3, Kind::kFail5},
      {"1.2.0.192.in-addr.arpa", 1, 255, Kind::kFail5},
      {"1.2.0.192.in-addr.arpa", 12, 3, Kind::kFail5, "localhost"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " type " + std::to_string(c.type) +
                 " class " + std::to_string(c.qclass) + " domain " + c.domain);
    const Bytes query = Query(c.name, c.type, c.qclass);
    const Bytes answer = Answer(c.domain, kHost, query);
    EXPECT_EQ(KindOf(answer), c.kind);
    // Positive answers carry records after the question, so only a refusal can be matched against
    // the query in length and content.
    if (c.kind != Kind::kFail5) continue;
    // The refusal carries the question as it was asked.
    ASSERT_EQ(answer.size(), query.size());
    EXPECT_EQ(ToHex(answer.data() + 4, 2), "00 01");
    // The class bytes are part of the comparison, so a refusal that put class 1 in their place
    // would fail.
    EXPECT_EQ(ToHex(answer.data() + 12, answer.size() - 12),
              ToHex(query.data() + 12, query.size() - 12));
  }
}

TEST(KeptQuirks, EachStillDoesWhatItDoes) {
  // The third label's length byte of host.example.com stands at offset
  // 12 + (1 + host) + (1 + 7): inside the window for hosts of up to 28
  // bytes.
  const std::size_t longestHost = quirk::kParseWindow - kQuestionOffset - 1 - 8 - 1;
  const std::string parsedLabel(quirk::kLongestParsedLabel, 'b');
  struct Case {
    const char* what;
    std::string name;
    std::uint16_t type;
    Kind kind;
    std::string domain = kDomain;
  } cases[] = {
      {"host inside the window", std::string(longestHost, 'a') + ".example.com", 1,
       Kind::kA},
      {"host one byte past it: below the domain", std::string(longestHost + 1, 'a') + ".example.com",
       1, Kind::kNameError},
      {"a label of the longest parsed length", parsedLabel + ".com", 1, Kind::kA,
       parsedLabel + ".com"},
      {"a label one byte longer: no zone", parsedLabel + "b.com", 1, Kind::kFail5,
       parsedLabel + "b.com"},
      {"a 32-byte label under the domain: below it", std::string(32, 'a') + ".example.com", 1,
       Kind::kNameError},
      {"a 32-byte address label: no reverse name", std::string(32, '1') + ".2.0.192.in-addr.arpa",
       12, Kind::kFail5},
      {"a name whose first label is a one-label domain", "com.example", 1, Kind::kA, "com"},
      {"a name that begins with a domain with a space", "two wordsmith.example", 1, Kind::kA,
       "two words"},
      {"a reverse name whose text begins with the host's", "10.2.0.192.in-addr.arpa",
       12, Kind::kPTR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(KindOf(Answer(c.domain, kHost, Query(c.name, c.type))), c.kind);
  }
}

TEST(DispatcherReuse, AReusedContextGivesTheBytesOfAFreshOne) {
  // A long answer, then shorter ones, in one context: each answer is the
  // one a fresh context gives, and nothing of an earlier answer is left
  // anywhere in the buffer after it.
  const Bytes queries[] = {
      Query(std::string(28, 'h') + ".example.com", 6),
      Hex(kHeader),
      Query("1.2.0.192.in-addr.arpa", 12),
      Query("example.com", 28),
      Query("example.org", 1),
  };
  // One context serves the whole loop, so anything a query leaves behind reaches the next one. The
  // order matters: a long answer followed by the 12 bytes for a bare header leaves the most to
  // clear.
  ContextFor reused(kDomain, kHost);
  for (const Bytes& query : queries) {
    SCOPED_TRACE(ToHex(query));
    // The context was made without a query length, so the length of each query has to be set
    // before its call.
    reused.context.requestLength = static_cast<std::int32_t>(query.size());
    const ReceiveBuffer buffer = Buffer(query);
    // The length and bytes read below come from the context, not from the returned pointer, so a
    // call that gave no answer must end the test here.
    ASSERT_NE(GetDNSAnser(reused.context, buffer), nullptr);
    const auto length = static_cast<std::size_t>(reused.context.GetAnswerLength());
    const std::uint8_t* bytes = reused.context.answerBuffer.get();
    EXPECT_EQ(Bytes(bytes, bytes + length), Answer(kDomain, kHost, query));
    // Checked up to the full size of the buffer, so leftovers of any earlier answer show, not only
    // those of the one just before.
    EXPECT_TRUE(std::all_of(bytes + length, bytes + kAnswerBufferSize,
                            [](std::uint8_t b) { return b == 0; }));
  }
}

TEST(DispatcherRouting, PositiveHeaderEchoesIdAndRd) {
  // The fourth argument is the ID. Its two bytes differ, so an answer that swapped them would
  // fail.
  Bytes query = Query("example.com", 1, 1, 0xBEEF);
  query[2] = 0x01;  // RD
  const Bytes answer = Answer(kDomain, kHost, query);
  ASSERT_GE(answer.size(), 12u);
  // 85 is QR and AA (84) together with the query's RD (01).
  EXPECT_EQ(ToHex(answer.data(), 12), "BE EF 85 00 00 01 00 01 00 01 00 01");
}

TEST(DispatcherRouting, FailureAnswerCopiesRdButNotTc) {
  Bytes query = Query("example.org", 1);
  query[2] = 0x03;  // TC and RD
  const Bytes answer = Answer(kDomain, kHost, query);
  ASSERT_GE(answer.size(), 4u);
  // 81 is QR and RD; a copied TC would make it 83.
  EXPECT_EQ(answer[2], 0x81);
  EXPECT_EQ(answer[3], 0x05);
}

TEST(DispatcherMends, ResponsesGetNoAnswer) {
  // The top bit, QR, is set in all four values, so the message is itself a response. Answering
  // responses could keep two servers replying to each other without end.
  for (const std::uint8_t flags : {0x80, 0x84, 0x81, 0xFF}) {
    Bytes query = Query("example.com", 1);
    query[2] = flags;
    const ReceiveBuffer buffer = Buffer(query);
    ContextFor request(kDomain, kHost, static_cast<std::int32_t>(query.size()));
    // The dispatcher is called directly because both the null result and the length of 0 are to be
    // seen.
    EXPECT_EQ(GetDNSAnser(request.context, buffer), nullptr) << int(flags);
    EXPECT_EQ(request.context.GetAnswerLength(), 0);
  }
}

TEST(DispatcherMends, LabelsThatAreNoWireLabelsGetFormatError) {
  // A first length byte of 0x80 or more is taken as a label whose text stays
  // empty; with an empty or "." domain such a question passes the zone test,
  // but it is no question of labels, so none is echoed.
  for (const char* domain : {"", "."}) {
    for (const std::uint8_t length : {0x80, 0xC0, 0xFF}) {
      Bytes query = Hex(kHeader);
      query.push_back(length);
      // Supplies as many bytes as the length byte would announce if it were a plain length, so the
      // question is not simply cut short. For 80 the root byte lands at 12 + 1 + 128 = 141.
      query.resize(12 + 1 + length, 'x');
      // The root byte, then type 1 and class 1.
      query.insert(query.end(), {0x00, 0x00, 0x01, 0x00, 0x01});
      SCOPED_TRACE(std::string("domain '") + domain + "' length " +
                   std::to_string(length));
      EXPECT_EQ(ToHex(Answer(domain, kHost, query)),
                "12 34 80 01 00 00 00 00 00 00 00 00");
    }
  }
}

TEST(DispatcherMends, RecordsAreReleasedWhateverThePath) {
  const Bytes queries[] = {Query("example.com", 1), Query("example.org", 1),
                           Query("example.com", 6), Hex(kHeader),
                           Query("1.2.0.192.in-addr.arpa", 12)};
  for (const Bytes& query : queries) {
    ContextFor request(kDomain, kHost, static_cast<std::int32_t>(query.size()));
    const ReceiveBuffer buffer = Buffer(query);
    ASSERT_NE(GetDNSAnser(request.context, buffer), nullptr);
    // These records must be gone once the call returns, after positive answers, a refusal and a
    // format error alike. The answer buffer has to outlive the call, since the caller reads the
    // answer from it.
    EXPECT_EQ(request.context.question, nullptr);
    EXPECT_EQ(request.context.header, nullptr);
    EXPECT_EQ(request.context.soa, nullptr);
    EXPECT_EQ(request.context.address, nullptr);
    EXPECT_NE(request.context.answerBuffer, nullptr);
  }
}

TEST(DispatcherMends, AnswerBufferThatCannotBeAllocatedGivesNoAnswer) {
  // 29 is the length of the query used below: 12 bytes of header and 17 of question.
  ContextFor request(kDomain, kHost, 29);
  // With this size the allocation fails. The call must then return null, report a length of 0 and
  // still release the question.
  request.context.bufferSize = -1;
  const ReceiveBuffer buffer = Buffer(Query("example.com", 1));
  EXPECT_EQ(GetDNSAnser(request.context, buffer), nullptr);
  EXPECT_EQ(request.context.question, nullptr);
  EXPECT_EQ(request.context.GetAnswerLength(), 0);
}

TEST(DispatcherHelpers, JoinQueryLabelsComparesAtMostTwoLabels) {
  struct Case {
    const char* name;
    // The last two labels joined by a dot, for names of two or three labels. A single label keeps
    // the dot, as in "com.", and four labels give an empty text.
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
    // Has to run first: it fills in the labels that JoinQueryLabels reads, and the count it
    // returns decides which of them are joined.
    const int labelCount = populateQuery(request.context, question, buffer);
    QuestionNameText text{};
    JoinQueryLabels(request.context, question, text, labelCount);
    EXPECT_STREQ(text.data(), c.joined) << c.name;
  }
}

}  // namespace
}  // namespace lumafendns::test
