// Whole answers, byte for byte, to the queries that protocol checkers send:
// malformed messages, EDNS, signatures, RD, names below the zones served
// and the reverse name's own zone.
#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "answer/soa_answer.h"
#include "hex.h"
#include "query/dispatcher.h"

namespace lumafendns::test {
namespace {

constexpr const char* kDomain = "example.com";
constexpr const char* kHost = "192.0.2.1";

// Headers of ID 12 34: flags, then QDCOUNT, ANCOUNT, NSCOUNT, ARCOUNT.
std::string Header(const char* flags, const char* counts) {
  // The bar parts the sections for the reader and has to be skipped by Hex, which both queries and
  // answers go through. In the flags of an answer, 80 is the response bit, 04 authoritative and 01
  // the copied RD, and the low four bits of the second byte are the rcode: "85 03" is an
  // authoritative NXDOMAIN to a query with RD.
  return std::string("12 34 ") + flags + " " + counts + " | ";
}

// Questions and records.
const std::string kApexA = "07 65 78 61 6D 70 6C 65 03 63 6F 6D 00 00 01 00 01 | ";
// example.org shares only its first label with the domain served, so questions for it are refused
// (rcode 5), not answered with NXDOMAIN.
const std::string kOrgA = "07 65 78 61 6D 70 6C 65 03 6F 72 67 00 00 01 00 01 | ";
// a.b.example.com. The two labels in front take 4 bytes, so the domain begins at offset 12 + 4 =
// 16, which is the pointer C0 10 that DomainSoa("10") writes.
const std::string kBelowA =
    "01 61 01 62 07 65 78 61 6D 70 6C 65 03 63 6F 6D 00 00 01 00 01 | ";
// 1.2.0.192.in-addr.arpa, the name of kHost, without type and class: each row appends its own. The
// name is 24 bytes long, so the records of an answer begin at offset 12 + 24 + 4 = 40.
const std::string kReverse =
    "01 31 01 32 01 30 03 31 39 32 07 69 6E 2D 61 64 64 72 04 61 72 70 61 00 ";
// The root as owner (00), type 41, then the payload size where other records have their class. The
// four bytes of the TTL hold the extended rcode, the version and two bytes of flags; the data
// length comes last.
const std::string kOpt = "00 00 29 10 00 00 00 00 00 00 00 | ";           // payload 4096
const std::string kOptDo = "00 00 29 10 00 00 00 80 00 00 00 | ";         // DO
// The 01 is the second byte of the TTL field, the version.
const std::string kOptVersion1 = "00 00 29 10 00 00 01 00 00 00 00 | ";
// The data length 00 10 is 16 bytes: 4 of option header and 8 of data for the first option, and 4
// for the second, which is empty.
const std::string kOptWithOptions =  // an unassigned option and NSID, which are ignored
    "00 00 29 10 00 00 00 00 00 00 10 FD E9 00 08 01 02 03 04 05 06 07 08 00 03 00 00 | ";
// The server's own payload size, 04 D0 or 1232 bytes, whatever size the query gave. There is no
// bar at the end, so a row that puts a record after this one adds its own.
const std::string kAnswerOpt = "00 00 29 04 D0 00 00 00 00 00 00";
const std::string kAnswerOptDo = "00 00 29 04 D0 00 00 80 00 00 00";
// BADVERS is 16 and does not fit the header's four bits: the upper part, 01, stands in the first
// TTL byte and the lower part, 0, in the header, which is why that row's header flags read 81 00.
// The version byte goes back to 0.
const std::string kAnswerOptBadVersion = "00 00 29 04 D0 01 00 00 00 00 00";
// The key key., hmac-sha256, a 32-byte MAC and original ID 12 34.
const std::string kTsig =
    "03 6B 65 79 00 00 FA 00 FF 00 00 00 00 00 3D"
    " 0B 68 6D 61 63 2D 73 68 61 32 35 36 00 00 00 5F 00 00 01 01 2C 00 20"
    " 11 11 11 11 11 11 11 11 11 11 11 11 11 11 11 11 11 11 11 11 11 11 11 11 11 11 11 11"
    " 11 11 11 11 12 34 00 00 00 00 | ";
// The query's record with the MAC left out: the data length falls from 3D to 1D, 61 - 32 = 29
// bytes, and the MAC size to 0. The original ID 12 34 is kept, and the error field becomes 00 11,
// 17, BADKEY.
const std::string kAnswerTsig =
    "03 6B 65 79 00 00 FA 00 FF 00 00 00 00 00 1D"
    " 0B 68 6D 61 63 2D 73 68 61 32 35 36 00 00 00 5F 00 00 01 01 2C 00 00"
    " 12 34 00 11 00 00";
// The A answer's records and the zone's SOA data (SS: the clock's serial).
const std::string kApexARecords =
    "C0 0C 00 01 00 01 00 00 20 20 00 04 C0 00 02 01"
    " C0 0C 00 02 00 01 00 00 20 20 00 08 05 6E 73 31 31 31 C0 0C"
    " C0 39 00 01 00 01 00 00 20 20 00 04 C0 00 02 01 | ";
// Refresh 14400, retry 7200, expire 1200000 and minimum 86400 seconds, the last 16 bytes of the
// SOA data after the serial.
const std::string kTimers = "00 00 38 40 00 00 1C 20 00 12 4F 80 00 01 51 80";
// `pointer` is the low byte of a compression pointer to the domain inside the question; it serves
// the owner, the end of MNAME and the end of RNAME. The data length 00 21 is 33: 8 for ns111 and
// its pointer, 5 for hm and its pointer, 20 for the serial and the timers.
std::string DomainSoa(const char* pointer) {
  return std::string("C0 ") + pointer + " 00 06 00 01 00 00 20 20 00 21 05 6E 73 31 31 31 C0 " +
         pointer + " 02 68 6D C0 " + pointer + " SS " + kTimers + " | ";
}
// The reverse zone's SOA data: MNAME ns111 and the target written out at
// `mname`, RNAME hm and a pointer to the target.
std::string ReverseSoa(const char* owner, const char* target) {
  // `owner` is both bytes of a pointer, `target` just the low byte of one. For the reverse name
  // itself the record starts at 40 and its data at 40 + 12 = 52 (34 hex); ns111 takes 6 bytes, so
  // example.com is at 58, target "3A". A label "01 78" in front of the name moves it by two, to
  // "3C". The length 00 2C is 19 + 5 + 20 = 44.
  return std::string(owner) +
         " 00 06 00 01 00 00 20 20 00 2C 05 6E 73 31 31 31 07 65 78 61 6D 70 6C 65 03 63 6F 6D"
         " 00 02 68 6D C0 " + target + " SS " + kTimers + " | ";
}

// Builds the label that is too long: a length byte of 40 hex, 64, is one above the 63 a DNS label
// may have.
std::string Repeated(const std::string& text, int times) {
  std::string repeated;
  for (int i = 0; i < times; ++i) repeated += text;
  return repeated;
}

// An aggregate with a default for its last member, so a row can stop after `answer` and be asked
// of kDomain.
struct Case {
  const char* what;
  std::string query;
  std::string answer;  // SS stands for the serial
  const char* domain = kDomain;
};

// The rows are built at start-up from the strings above. Objects of one source file are
// initialized in the order they are defined, so those strings, kTimers among them, must stay ahead
// of the table. A new row has to keep the counts in its header and the pointers in its records in
// step with its bytes, as nothing here works them out.
const Case kCases[] = {
    // Format errors without a question: the header alone, RD copied.
    {"QDCOUNT 0", Header("00 00", "00 00 00 00 00 00 00 00") + kApexA,
     Header("80 01", "00 00 00 00 00 00 00 00")},
    {"QDCOUNT 2", Header("01 00", "00 02 00 00 00 00 00 00") + kApexA + kApexA,
     Header("81 01", "00 00 00 00 00 00 00 00")},
    {"a label of 64 bytes",
     Header("00 00", "00 01 00 00 00 00 00 00") + "40 " + Repeated("61 ", 64) + "00 00 01 00 01",
     Header("80 01", "00 00 00 00 00 00 00 00")},
    // Format errors in the records after the question: the question echoed.
    {"a record announced and missing", Header("00 00", "00 01 00 00 00 00 00 01") + kApexA,
     Header("80 01", "00 01 00 00 00 00 00 00") + kApexA},
    {"an OPT in the answer section", Header("01 00", "00 01 00 01 00 00 00 00") + kApexA + kOpt,
     Header("81 01", "00 01 00 00 00 00 00 00") + kApexA},
    {"an OPT not owned by the root",
     Header("00 00", "00 01 00 00 00 00 00 01") + kApexA + "C0 0C 00 29 10 00 00 00 00 00 00 00",
     Header("80 01", "00 01 00 00 00 00 00 00") + kApexA},
    {"two OPT records", Header("00 00", "00 01 00 00 00 00 00 02") + kApexA + kOpt + kOpt,
     Header("80 01", "00 01 00 00 00 00 00 00") + kApexA},
    // A TSIG out of its place, last in the additional section: a format
    // error with the question, and the OPT record when the query's is valid.
    {"a TSIG before an OPT", Header("00 00", "00 01 00 00 00 00 00 02") + kApexA + kTsig + kOpt,
     Header("80 01", "00 01 00 00 00 00 00 01") + kApexA + kAnswerOpt},
    {"a TSIG as the only answer record", Header("01 00", "00 01 00 01 00 00 00 00") + kApexA + kTsig,
     Header("81 01", "00 01 00 00 00 00 00 00") + kApexA},
    {"a TSIG as the only authority record",
     Header("00 00", "00 01 00 00 00 01 00 00") + kApexA + kTsig,
     Header("80 01", "00 01 00 00 00 00 00 00") + kApexA},
    {"a TSIG in the answer section, an OPT in the additional one",
     Header("00 00", "00 01 00 01 00 00 00 01") + kApexA + kTsig + kOptDo,
     Header("80 01", "00 01 00 00 00 00 00 01") + kApexA + kAnswerOptDo},
    {"a TSIG in the authority section and one in its place",
     Header("00 00", "00 01 00 00 00 01 00 01") + kApexA + kTsig + kTsig,
     Header("80 01", "00 01 00 00 00 00 00 00") + kApexA},
    {"a TSIG in the answer section whose data does not parse, before a valid OPT",
     Header("00 00", "00 01 00 01 00 00 00 01") + kApexA +
         "03 6B 65 79 00 00 FA 00 FF 00 00 00 00 00 01 FF | " + kOptVersion1,
     Header("80 01", "00 01 00 00 00 00 00 01") + kApexA + kAnswerOpt},
    {"two TSIGs in the additional section",
     Header("00 00", "00 01 00 00 00 00 00 02") + kApexA + kTsig + kTsig,
     Header("80 01", "00 01 00 00 00 00 00 00") + kApexA},
    {"a TSIG whose data is one byte short",
     Header("00 00", "00 01 00 00 00 00 00 01") + kApexA +
         kTsig.substr(0, kTsig.size() - std::string("00 00 | ").size()) + "00",
     Header("80 01", "00 01 00 00 00 00 00 00") + kApexA},
    // A signature with a key the server does not have.
    {"TSIG: NOTAUTH with BADKEY", Header("01 00", "00 01 00 00 00 00 00 01") + kApexA + kTsig,
     Header("81 09", "00 01 00 00 00 00 00 01") + kApexA + kAnswerTsig},
    {"TSIG after an OPT: the OPT kept", Header("00 00", "00 01 00 00 00 00 00 02") + kApexA + kOpt +
                                             kTsig,
     Header("80 09", "00 01 00 00 00 00 00 02") + kApexA + kAnswerOpt + " | " + kAnswerTsig},
    // EDNS.
    {"EDNS version 1: BADVERS", Header("01 00", "00 01 00 00 00 00 00 01") + kApexA + kOptVersion1,
     Header("81 00", "00 01 00 00 00 00 00 01") + kApexA + kAnswerOptBadVersion},
    {"OPT on a positive answer", Header("00 00", "00 01 00 00 00 00 00 01") + kApexA + kOpt,
     Header("84 00", "00 01 00 01 00 01 00 02") + kApexA + kApexARecords + kAnswerOpt},
    {"DO copied", Header("00 00", "00 01 00 00 00 00 00 01") + kApexA + kOptDo,
     Header("84 00", "00 01 00 01 00 01 00 02") + kApexA + kApexARecords + kAnswerOptDo},
    {"options ignored", Header("00 00", "00 01 00 00 00 00 00 01") + kApexA + kOptWithOptions,
     Header("84 00", "00 01 00 01 00 01 00 02") + kApexA + kApexARecords + kAnswerOpt},
    {"OPT on NXDOMAIN", Header("00 00", "00 01 00 00 00 00 00 01") + kBelowA + kOpt,
     Header("84 03", "00 01 00 00 00 01 00 01") + kBelowA + DomainSoa("10") + kAnswerOpt},
    {"OPT on REFUSED", Header("00 00", "00 01 00 00 00 00 00 01") + kOrgA + kOpt,
     Header("80 05", "00 01 00 00 00 00 00 01") + kOrgA + kAnswerOpt},
    {"OPT on NOTIMP, RD not copied", Header("21 00", "00 01 00 00 00 00 00 01") + kApexA + kOpt,
     Header("A0 04", "00 01 00 00 00 00 00 01") + kApexA + kAnswerOpt},
    // RD copied.
    {"RD on a positive answer", Header("01 00", "00 01 00 00 00 00 00 00") + kApexA,
     Header("85 00", "00 01 00 01 00 01 00 01") + kApexA + kApexARecords},
    {"RD on a no-data answer",
     Header("01 00", "00 01 00 00 00 00 00 00") + "07 65 78 61 6D 70 6C 65 03 63 6F 6D 00 00 10 00 01",
     Header("85 00", "00 01 00 00 00 01 00 00") +
         "07 65 78 61 6D 70 6C 65 03 63 6F 6D 00 00 10 00 01 | " + DomainSoa("0C")},
    {"RD on NXDOMAIN", Header("01 00", "00 01 00 00 00 00 00 00") + kBelowA,
     Header("85 03", "00 01 00 00 00 01 00 00") + kBelowA + DomainSoa("10")},
    {"RD on REFUSED", Header("01 00", "00 01 00 00 00 00 00 00") + kOrgA,
     Header("81 05", "00 01 00 00 00 00 00 00") + kOrgA},
    // NXDOMAIN below the domain, in any case and at any depth.
    {"NXDOMAIN in upper case",
     Header("00 00", "00 01 00 00 00 00 00 00") +
         "01 41 01 42 07 45 58 41 4D 50 4C 45 03 43 4F 4D 00 00 01 00 01",
     Header("84 03", "00 01 00 00 00 01 00 00") +
         "01 41 01 42 07 45 58 41 4D 50 4C 45 03 43 4F 4D 00 00 01 00 01 | " + DomainSoa("10")},
    {"NXDOMAIN three labels down",
     Header("00 00", "00 01 00 00 00 00 00 00") +
         "01 78 01 79 01 7A 07 65 78 61 6D 70 6C 65 03 63 6F 6D 00 00 10 00 01",
     Header("84 03", "00 01 00 00 00 01 00 00") +
         "01 78 01 79 01 7A 07 65 78 61 6D 70 6C 65 03 63 6F 6D 00 00 10 00 01 | " +
         DomainSoa("12")},
    {"NXDOMAIN below a one-label domain",
     Header("00 00", "00 01 00 00 00 00 00 00") + "01 61 01 62 03 63 6F 6D 00 00 01 00 01",
     Header("84 03", "00 01 00 00 00 01 00 00") + "01 61 01 62 03 63 6F 6D 00 00 01 00 01 | " +
         "C0 10 00 06 00 01 00 00 20 20 00 21 05 6E 73 31 31 31 C0 10 02 68 6D C0 10 SS " + kTimers,
     "com"},
    {"no NXDOMAIN for a domain of three labels",
     Header("00 00", "00 01 00 00 00 00 00 00") +
         "01 61 01 62 04 6D 61 69 6C 07 65 78 61 6D 70 6C 65 03 63 6F 6D 00 00 01 00 01",
     Header("80 05", "00 01 00 00 00 00 00 00") +
         "01 61 01 62 04 6D 61 69 6C 07 65 78 61 6D 70 6C 65 03 63 6F 6D 00 00 01 00 01",
     "mail.example.com"},
    {"REFUSED for the root", Header("00 00", "00 01 00 00 00 00 00 00") + "00 00 02 00 01",
     Header("80 05", "00 01 00 00 00 00 00 00") + "00 00 02 00 01"},
    // The reverse name's zone.
    {"reverse SOA", Header("00 00", "00 01 00 00 00 00 00 00") + kReverse + "00 06 00 01",
     Header("84 00", "00 01 00 01 00 01 00 01") + kReverse + "00 06 00 01 | " +
         ReverseSoa("C0 0C", "3A") + "C0 0C 00 02 00 01 00 00 20 20 00 02 C0 34 | " +
         "C0 34 00 01 00 01 00 00 20 20 00 04 C0 00 02 01"},
    {"reverse NS", Header("00 00", "00 01 00 00 00 00 00 00") + kReverse + "00 02 00 01",
     Header("84 00", "00 01 00 01 00 01 00 01") + kReverse + "00 02 00 01 | " +
         "C0 0C 00 02 00 01 00 00 20 20 00 13 05 6E 73 31 31 31 07 65 78 61 6D 70 6C 65 03 63 6F"
         " 6D 00 | C0 0C 00 02 00 01 00 00 20 20 00 02 C0 34 | "
         "C0 34 00 01 00 01 00 00 20 20 00 04 C0 00 02 01"},
    {"reverse TXT: no data with the reverse SOA",
     Header("00 00", "00 01 00 00 00 00 00 00") + kReverse + "00 10 00 01",
     Header("84 00", "00 01 00 00 00 01 00 00") + kReverse + "00 10 00 01 | " +
         ReverseSoa("C0 0C", "3A")},
    {"below the reverse name: NXDOMAIN",
     Header("00 00", "00 01 00 00 00 00 00 00") + "01 78 " + kReverse + "00 0C 00 01",
     Header("84 03", "00 01 00 00 00 01 00 00") + "01 78 " + kReverse + "00 0C 00 01 | " +
         ReverseSoa("C0 0E", "3C")},
    {"reverse AXFR: refused", Header("00 00", "00 01 00 00 00 00 00 00") + kReverse + "00 FC 00 01",
     Header("80 05", "00 01 00 00 00 00 00 00") + kReverse + "00 FC 00 01"},
    {"reverse SOA of class CH: refused",
     Header("00 00", "00 01 00 00 00 00 00 00") + kReverse + "00 06 00 03",
     Header("80 05", "00 01 00 00 00 00 00 00") + kReverse + "00 06 00 03"},
};

// The answer with the clock's serial in place of each SS.
std::string Expected(std::string answer) {
  // Worked out at each call by the function under test's own header, so the table needs no fixed
  // date.
  const std::uint32_t serial = SoaSerialAt(std::time(nullptr));
  // The field is 32 bits wide in network order; the expected text holds the serial's low 16 bits
  // behind two zero bytes, so 0x1234 would be 00 00 12 34.
  const std::uint8_t bytes[4] = {0, 0, static_cast<std::uint8_t>(serial >> 8),
                                 static_cast<std::uint8_t>(serial)};
  // The search starts over from the front each time. It ends because hex digits never contain an
  // S, so a replaced place is not found again; an answer without an SOA record skips the loop.
  for (std::size_t at = answer.find("SS"); at != std::string::npos; at = answer.find("SS")) {
    answer.replace(at, 2, ToHex(bytes, 4));
  }
  // Through bytes and back, which drops the bars and uneven spaces: both sides of the comparison
  // are then spelled by ToHex.
  return ToHex(Hex(answer));
}

TEST(Conformance, AnswersMatchByteForByte) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    // EXPECT, not ASSERT, so one wrong row does not hide the rows after it; the trace names the
    // row.
    EXPECT_EQ(ToHex(Answer(c.domain, kHost, Hex(c.query))), Expected(c.answer));
  }
}

}  // namespace
}  // namespace lumafendns::test
