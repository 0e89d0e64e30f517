// DNS cookies: the server cookie against the published examples of the
// interoperable layout, its validity in time, the COOKIE option as queries
// carry it, and whole answers byte for byte with the secret and the clock
// fixed through the test hooks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <span>
#include <string>

#include "answer/truncated_answer.h"
#include "hex.h"
#include "query/dispatcher.h"
#include "query/dns_cookie.h"
#include "query/parsed_request.h"
#include "wire/message_view.h"

namespace lumafendns::test {
namespace {

// The examples' secret, client cookie, client and times.
const SipKey kSecret = [] {
  // Sixteen bytes. The memcpy below reads as many as the key holds, so a shorter text here would
  // make it read past the end of `bytes`.
  const Bytes bytes = Hex("e5 e9 73 e5 a6 b2 a4 3f 48 e7 dc 84 9e 37 bf cf");
  SipKey key{};
  std::memcpy(key.data(), bytes.data(), key.size());
  return key;
}();
// These eight bytes are also spelled out as hex text in several tests and in CookieOption; a
// change here has to be made there too.
constexpr ClientCookie kClient{0x24, 0x64, 0xc4, 0xab, 0xcf, 0x10, 0xc9, 0x57};
constexpr AddressBytes kClientAddress{198, 51, 100, 100};
constexpr std::uint32_t kLearnedAt = 1559731985;   // the first example
// 2400 seconds after kLearnedAt, past the 1800 from which a cookie is renewed but within the 3600
// for which it is valid.
constexpr std::uint32_t kRenewedAt = 1559734385;   // forty minutes on
// The server cookies the examples give for those times.
const char* const kLearned = "01 00 00 00 5c f7 9f 11 1f 81 30 c3 ee e2 94 80";
// Both texts have the same layout: version 01, three reserved bytes, the time in four bytes, the
// hash in eight. The time 5c f7 a8 71 is 1559734385, kRenewedAt.
const char* const kRenewed = "01 00 00 00 5c f7 a8 71 d4 a5 64 a1 44 2a ca 77";

std::string CookieHex(const ServerCookie& cookie) {
  return ToHex(cookie.data(), cookie.size());
}

TEST(ServerCookie, MatchesThePublishedExamples) {
  // The expected text goes through Hex and ToHex so that its lower-case digits compare equal to
  // what ToHex writes.
  EXPECT_EQ(CookieHex(MakeServerCookie(kSecret, kClient, kLearnedAt, kClientAddress)),
            ToHex(Hex(kLearned)));
  EXPECT_EQ(CookieHex(MakeServerCookie(kSecret, kClient, kRenewedAt, kClientAddress)),
            ToHex(Hex(kRenewed)));
  // Another client, another address, later still.
  const ClientCookie other{0xfc, 0x93, 0xfc, 0x62, 0x80, 0x7d, 0xdb, 0x86};
  // 1559734700 is 5c f7 a9 ac, bytes 4 to 7 of the expected cookie.
  EXPECT_EQ(CookieHex(MakeServerCookie(kSecret, other, 1559734700, {203, 0, 113, 203})),
            ToHex(Hex("01 00 00 00 5c f7 a9 ac f7 3a 78 10 ac a2 38 1e")));
}

// A query's cookie: the client cookie and `server` as the server cookie.
QueryCookie Presented(const Bytes& server, const ClientCookie& client = kClient) {
  // The form follows from `server` being empty or not, and its length is not judged: this is how
  // the 17-byte cookie below reaches JudgeServerCookie, past the option reader that would sort by
  // length.
  QueryCookie cookie;
  cookie.form = server.empty() ? CookieForm::kClientOnly : CookieForm::kClientAndServer;
  cookie.client = client;
  cookie.serverLength = static_cast<std::uint8_t>(server.size());
  // std::copy checks no bound, so `server` must fit the cookie's array; the longest passed in this
  // file is 17 bytes.
  std::copy(server.begin(), server.end(), cookie.server.begin());
  return cookie;
}

// A new vector at each call, so a test can alter its copy and leave the next one intact.
Bytes Learned() { return Hex(kLearned); }

TEST(ServerCookie, ValidWithinAnHourBackAndFiveMinutesAheadEchoedForHalfAnHour) {
  // Made 256 seconds before the 32-bit clock wraps to 0. Judged at 0x10 its age is 0x10 -
  // 0xFFFFFF00 = 0x110, 272 seconds, in wrapping arithmetic; a plain comparison would put it far
  // in the future.
  const ServerCookie at = MakeServerCookie(kSecret, kClient, 0xFFFFFF00u, kClientAddress);
  const Bytes acrossTheWrap(at.begin(), at.end());
  Bytes wrongHash = Learned();
  // The last byte of the hash, one bit changed. This and the next three cookies each differ from a
  // valid one in a single respect, so a row that fails points to the check concerned.
  wrongHash[15] ^= 0x01;
  Bytes version2 = Learned();
  version2[0] = 2;
  Bytes reserved = Learned();
  reserved[2] = 1;
  Bytes longer = Learned();
  // The first 16 bytes are still right, so the length is what has to get this one refused.
  longer.push_back(0);
  // The times come in pairs around each limit: 1799 and 1800 for renewal, 3600 and 3601 for
  // expiry, 300 and 301 ahead of the clock. The limits themselves are still valid. At a distance
  // of 0x80000000 before and after cannot be told apart in 32-bit serial arithmetic, and the
  // cookie is refused.
  const struct Case {
    const char* label;
    Bytes server;
    std::uint32_t now;
    AddressBytes from;
    bool valid;
    // True in these rows only together with `valid`: a refused cookie is not also reported as due
    // for renewal.
    bool renew;
  } cases[] = {
      {"at once", Learned(), kLearnedAt, kClientAddress, true, false},
      {"29 minutes 59 on", Learned(), kLearnedAt + 1799, kClientAddress, true, false},
      {"30 minutes on", Learned(), kLearnedAt + 1800, kClientAddress, true, true},
      {"an hour on", Learned(), kLearnedAt + 3600, kClientAddress, true, true},
      {"an hour and a second on", Learned(), kLearnedAt + 3601, kClientAddress, false, false},
      {"five minutes ahead", Learned(), kLearnedAt - 300, kClientAddress, true, false},
      {"five minutes and a second ahead", Learned(), kLearnedAt - 301, kClientAddress, false,
       false},
      {"half the serial space away", Learned(), kLearnedAt + 0x80000000u, kClientAddress, false,
       false},
      {"made before the clock wrapped", acrossTheWrap, 0x10, kClientAddress, true, false},
      {"from another address", Learned(), kLearnedAt, {198, 51, 100, 101}, false, false},
      {"a wrong hash", wrongHash, kLearnedAt, kClientAddress, false, false},
      {"version 2", version2, kLearnedAt, kClientAddress, false, false},
      {"a reserved byte set", reserved, kLearnedAt, kClientAddress, false, false},
      {"17 bytes", longer, kLearnedAt, kClientAddress, false, false},
      {"8 bytes", Hex("01 00 00 00 5c f7 9f 11"), kLearnedAt, kClientAddress, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // `from` and `now` are passed in, so this test needs neither the hooks nor the real clock.
    const CookieStanding standing =
        JudgeServerCookie(kSecret, Presented(c.server), c.from, c.now);
    EXPECT_EQ(standing.valid, c.valid);
    EXPECT_EQ(standing.renew, c.renew);
  }
  // Another client cookie with the same server cookie.
  const ClientCookie other{0x24, 0x64, 0xc4, 0xab, 0xcf, 0x10, 0xc9, 0x58};
  // The last byte of the client cookie differs, 58 for 57. The hash covers the client cookie, so a
  // server cookie cannot be moved to another one.
  EXPECT_FALSE(JudgeServerCookie(kSecret, Presented(Learned(), other), kClientAddress,
                                 kLearnedAt)
                   .valid);
  // One bit of the secret changed: a cookie made under another secret is not valid.
  SipKey otherSecret = kSecret;
  otherSecret[0] ^= 1;
  EXPECT_FALSE(JudgeServerCookie(otherSecret, Presented(Learned()), kClientAddress,
                                 kLearnedAt)
                   .valid);
}

std::string AnswerHex(const AnswerCookie& cookie) {
  // The data is compared whole, client cookie first and server cookie after it. "absent" is no hex
  // text, so it cannot be taken for a cookie.
  return cookie.present ? ToHex(cookie.data.data(), cookie.data.size()) : "absent";
}

TEST(ServerCookie, AnswerEchoesAYoungValidCookieAndMakesAFreshOneOtherwise) {
  // In upper case and with a space at the end, because it is joined directly to ToHex output and
  // compared without being normalized.
  const std::string client = "24 64 C4 AB CF 10 C9 57 ";
  const std::string learned = client + ToHex(Hex(kLearned));
  const std::string renewed = client + ToHex(Hex(kRenewed));
  Bytes wrongHash = Learned();
  // Byte 9 is the second byte of the hash, which fills bytes 8 to 15.
  wrongHash[9] ^= 0x80;
  // A cookie carries the time it was made, which is how an echo is told from a fresh one: at
  // kLearnedAt + 600 the answer expected is the old cookie, not one stamped 600 seconds later. The
  // two fresh cookies without a published text are made with MakeServerCookie, which the first
  // test holds to the examples.
  const struct Case {
    const char* label;
    QueryCookie cookie;
    std::uint32_t now;
    std::string answer;
  } cases[] = {
      {"client cookie alone", Presented({}), kLearnedAt, learned},
      {"valid and young: echoed", Presented(Learned()), kLearnedAt + 600, learned},
      {"valid, 40 minutes old: renewed", Presented(Learned()), kRenewedAt, renewed},
      {"a wrong hash: fresh", Presented(wrongHash), kRenewedAt, renewed},
      {"expired: fresh", Presented(Learned()), kLearnedAt + 7200,
       client + CookieHex(MakeServerCookie(kSecret, kClient, kLearnedAt + 7200,
                                           kClientAddress))},
      {"too far ahead: fresh", Presented(Learned()), kLearnedAt - 600,
       client + CookieHex(MakeServerCookie(kSecret, kClient, kLearnedAt - 600,
                                           kClientAddress))},
      {"another server's 8 bytes: fresh", Presented(Hex("01 02 03 04 05 06 07 08")), kRenewedAt,
       renewed},
      {"no cookie", QueryCookie{}, kLearnedAt, "absent"},
      {"malformed", QueryCookie{CookieForm::kMalformed, kClient, {}, 0}, kLearnedAt, "absent"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(AnswerHex(AnswerCookieFor(kSecret, c.cookie, kClientAddress, c.now)),
              c.answer);
  }
}

// An OPT record whose data is `options`, as the only additional record.
Bytes QueryWithOpt(const std::string& options, const char* ttl = "00 00 00 00",
                   std::uint16_t type = 1) {
  Bytes query = Query("example.com", type);
  // The low byte of ARCOUNT. Without it the record appended below would not be counted as part of
  // the message.
  query[11] = 1;
  const Bytes data = Hex(options);
  // Root owner, type 41 and payload size 4096; `ttl` then supplies the extended rcode, version and
  // flags, so "00 01 00 00" asks for EDNS version 1.
  const Bytes head = Hex(std::string("00 00 29 10 00 ") + ttl);
  query.insert(query.end(), head.begin(), head.end());
  // The data length in network order, high byte first, taken from the options given.
  query.push_back(static_cast<std::uint8_t>(data.size() >> 8));
  query.push_back(static_cast<std::uint8_t>(data.size()));
  query.insert(query.end(), data.begin(), data.end());
  return query;
}

// A COOKIE option of `length` bytes: the example's client cookie, then
// bytes counting up from 1.
std::string CookieOption(std::size_t length) {
  // Option code 10, then the length. Its high byte is fixed at 00, so `length` must stay below
  // 256; the tests go up to 41.
  std::string text = "00 0A 00 " + ToHex(Bytes{static_cast<std::uint8_t>(length)}) + " ";
  const std::string client = "24 64 c4 ab cf 10 c9 57 ";
  for (std::size_t i = 0; i < length; ++i) {
    // Three characters for each byte, two digits and a space. From the ninth byte on the value is
    // i - 7, so i = 8 gives 01. The text ends in a space and can be joined to another option as it
    // is.
    text += i < 8 ? client.substr(3 * i, 3)
                  : ToHex(Bytes{static_cast<std::uint8_t>(i - 7)}) + " ";
  }
  return text;
}

QueryCookie ReadFrom(const Bytes& query) {
  const MessageView view(query);
  RecordWalk walk = view.Records();
  // The queries here have no other record after the question, so the first one the walk returns is
  // the OPT record.
  const std::optional<RecordView> opt = walk.Next();
  return opt ? ReadCookieOption(view, *opt) : QueryCookie{};
}

TEST(CookieOption, FormByLengthAndPlace) {
  // Well-formed lengths are 8, the client cookie alone, and 16 to 40, with 8 to 32 bytes of server
  // cookie; the rows stand on both sides of these limits. An overrun counts as malformed when it
  // is the COOKIE option's own, 16 bytes announced and 8 there. When an earlier option overruns,
  // the cookie behind it is not reached and the form is kNone.
  const struct Case {
    const char* label;
    std::string options;
    CookieForm form;
    std::uint8_t serverLength;
  } cases[] = {
      {"no options", "", CookieForm::kNone, 0},
      {"NSID only", "00 03 00 00", CookieForm::kNone, 0},
      {"0 bytes", CookieOption(0), CookieForm::kMalformed, 0},
      {"1 byte", CookieOption(1), CookieForm::kMalformed, 0},
      {"7 bytes", CookieOption(7), CookieForm::kMalformed, 0},
      {"8 bytes", CookieOption(8), CookieForm::kClientOnly, 0},
      {"9 bytes", CookieOption(9), CookieForm::kMalformed, 0},
      {"15 bytes", CookieOption(15), CookieForm::kMalformed, 0},
      {"16 bytes", CookieOption(16), CookieForm::kClientAndServer, 8},
      {"24 bytes", CookieOption(24), CookieForm::kClientAndServer, 16},
      {"40 bytes", CookieOption(40), CookieForm::kClientAndServer, 32},
      {"41 bytes", CookieOption(41), CookieForm::kMalformed, 0},
      {"after NSID", "00 03 00 00 " + CookieOption(8), CookieForm::kClientOnly, 0},
      {"twice", CookieOption(8) + CookieOption(8), CookieForm::kMalformed, 0},
      {"running past the OPT data", "00 0A 00 10 24 64 c4 ab cf 10 c9 57",
       CookieForm::kMalformed, 0},
      {"behind an option running past the data", "00 03 00 20 " + CookieOption(8),
       CookieForm::kNone, 0},
      {"a stray byte after it", CookieOption(8) + "00", CookieForm::kClientOnly, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const QueryCookie cookie = ReadFrom(QueryWithOpt(c.options));
    EXPECT_EQ(cookie.form, c.form);
    EXPECT_EQ(cookie.serverLength, c.serverLength);
    // The bytes are compared for the well-formed cookies alone; for the others the form and the
    // length 0 are what counts.
    if (c.form == CookieForm::kClientOnly || c.form == CookieForm::kClientAndServer) {
      EXPECT_EQ(ToHex(cookie.client.data(), 8), ToHex(Hex("24 64 c4 ab cf 10 c9 57")));
      // The + 12 steps over the option's 4-byte header and the 8-byte client cookie. With a client
      // cookie alone the length is 0 and both sides are empty.
      EXPECT_EQ(ToHex(cookie.server.data(), cookie.serverLength),
                ToHex(Hex(CookieOption(8u + cookie.serverLength)).data() + 12,
                      cookie.serverLength));
    }
  }
}

// The secret and the clock of the examples, for one test.
std::uint32_t gNow = kLearnedAt;
// Reads gNow at each call, so a test moves the clock just by assigning to it.
std::uint32_t TestClock() { return gNow; }
// The dispatcher, WriteTruncatedAnswer and ProvesClientAddress are given neither secret nor time
// by the tests below, so expected bytes can be fixed only through the hooks this fixture sets.
class CookieHooks : public ::testing::Test {
 protected:
  void SetUp() override {
    SetCookieSecret(kSecret);
    SetCookieClock(TestClock);
    // Tests move gNow, and it outlives them; setting it back makes each start at kLearnedAt
    // whatever ran before.
    gNow = kLearnedAt;
  }
  void TearDown() override {
    // The hooks set state outside the fixture, so it has to be undone here: a clock left in place
    // would go on giving gNow to later tests in the same process.
    SetCookieClock(nullptr);
    SetCookieSecret(SipKey{});
  }
};

// The dispatcher's answer to `query` from the examples' client.
Bytes AnswerFromClient(const Bytes& query) {
  ContextFor made("example.com", "192.0.2.1", static_cast<std::int32_t>(query.size()));
  // The server cookie's hash covers the client's address, so without this one the answers could
  // not match the published cookie.
  made.context.clientAddress = kClientAddress;
  const ReceiveBuffer buffer = Buffer(query);
  const std::uint8_t* answer = GetDNSAnser(made.context, buffer);
  // Copied while `made` and `buffer` still exist, so the result does not depend on either. No
  // answer becomes an empty vector, which a comparison with expected bytes then reports.
  return answer ? Bytes(answer, answer + made.context.GetAnswerLength()) : Bytes{};
}

const std::string kQuestionA = "07 65 78 61 6D 70 6C 65 03 63 6F 6D 00 00 01 00 01 ";
// An A record, the NS record and the name server's address. The last owner, C0 39, points to
// offset 57, where ns111 begins in the NS data: 12 of header, 17 of question, 16 of A record and
// 12 bytes of the NS record before its data.
const std::string kARecords =
    "C0 0C 00 01 00 01 00 00 20 20 00 04 C0 00 02 01"
    " C0 0C 00 02 00 01 00 00 20 20 00 08 05 6E 73 31 31 31 C0 0C"
    " C0 39 00 01 00 01 00 00 20 20 00 04 C0 00 02 01 ";
// The answer's OPT record with the example's first server cookie.
const std::string kOptLearned =
    "00 00 29 04 D0 00 00 00 00 00 1C 00 0A 00 18 24 64 C4 AB CF 10 C9 57 "
    "01 00 00 00 5C F7 9F 11 1F 81 30 C3 EE E2 94 80";
// The data length is 0 here and 1C in kOptLearned: 28 bytes, 4 of option header, 8 of client
// cookie and 16 of server cookie.
const std::string kOptWithoutCookie = "00 00 29 04 D0 00 00 00 00 00 00";

TEST_F(CookieHooks, EveryAnswerWithAnOptCarriesTheCookie) {
  const std::string cookie = CookieOption(8);
  Bytes notify = QueryWithOpt(cookie);
  notify[2] = 0x20;  // opcode 4
  // Built by hand, like `refused`, because QueryWithOpt asks for example.com alone.
  Bytes nxdomain = Query("a.b.example.com", 1);
  nxdomain[11] = 1;
  // The data length 0C is 12: the option's 4-byte header and the 8-byte client cookie.
  const Bytes opt = Hex("00 00 29 10 00 00 00 00 00 00 0C " + cookie);
  nxdomain.insert(nxdomain.end(), opt.begin(), opt.end());
  Bytes refused = Query("example.org", 1);
  refused[11] = 1;
  refused.insert(refused.end(), opt.begin(), opt.end());
  // One row for each kind of answer, as the OPT record must carry the cookie in all of them.
  // BADVERS keeps it too, with its 01 in the extended rcode in front.
  const struct Case {
    const char* label;
    Bytes query;
    std::string answer;
  } cases[] = {
      {"positive", QueryWithOpt(cookie),
       "12 34 84 00 00 01 00 01 00 01 00 02 " + kQuestionA + kARecords + kOptLearned},
      {"no data", QueryWithOpt(cookie, "00 00 00 00", 16),
       "12 34 84 00 00 01 00 00 00 01 00 01 07 65 78 61 6D 70 6C 65 03 63 6F 6D 00 00 10 00 01 "
       "C0 0C 00 06 00 01 00 00 20 20 00 21 05 6E 73 31 31 31 C0 0C 02 68 6D C0 0C SS "
       "00 00 38 40 00 00 1C 20 00 12 4F 80 00 01 51 80 " + kOptLearned},
      {"NXDOMAIN", nxdomain,
       "12 34 84 03 00 01 00 00 00 01 00 01 01 61 01 62 " + kQuestionA +
           "C0 10 00 06 00 01 00 00 20 20 00 21 05 6E 73 31 31 31 C0 10 02 68 6D C0 10 SS "
           "00 00 38 40 00 00 1C 20 00 12 4F 80 00 01 51 80 " + kOptLearned},
      {"REFUSED", refused,
       "12 34 80 05 00 01 00 00 00 00 00 01 07 65 78 61 6D 70 6C 65 03 6F 72 67 00 00 01 00 01 " +
           kOptLearned},
      {"NOTIMP", notify, "12 34 A0 04 00 01 00 00 00 00 00 01 " + kQuestionA + kOptLearned},
      {"BADVERS", QueryWithOpt(cookie, "00 01 00 00"),
       "12 34 80 00 00 01 00 00 00 00 00 01 " + kQuestionA +
           "00 00 29 04 D0 01 00 00 00 00 1C 00 0A 00 18 24 64 C4 AB CF 10 C9 57 "
           "01 00 00 00 5C F7 9F 11 1F 81 30 C3 EE E2 94 80"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::string expected = c.answer;
    const std::string::size_type serial = expected.find("SS");
    if (serial != std::string::npos) {
      // The SOA serial is the clock's; read it from the answer.
      const Bytes answer = AnswerFromClient(c.query);
      // The bytes spelled before the mark give the serial's offset. In the no-data row that is 12
      // + 17 + 12 + 8 + 5 = 54: header, question, the record's fixed part, MNAME and RNAME.
      const std::size_t at = Hex(expected.substr(0, serial)).size();
      // Checked before four bytes are read at that offset. In these rows an OPT record follows the
      // SOA record, so an answer that ends with the serial is wrong as well.
      ASSERT_GT(answer.size(), at + 4);
      // The serial is thus compared with the answer's own and not tested here; the rest of the
      // message is.
      expected.replace(serial, 2, ToHex(answer.data() + at, 4));
    }
    EXPECT_EQ(ToHex(AnswerFromClient(c.query)), ToHex(Hex(expected)));
  }
}

TEST_F(CookieHooks, PresentedCookieEchoedWhileYoungRenewedAfter) {
  // The length 00 18 is 24 bytes, the client cookie and the 16 of the server cookie.
  const std::string presented = "00 0A 00 18 24 64 c4 ab cf 10 c9 57 " + std::string(kLearned);
  const std::string head = "12 34 84 00 00 01 00 01 00 01 00 02 " + kQuestionA + kARecords;
  // The last second before renewal. The OPT record expected is the first example's, unchanged,
  // though the clock has moved on.
  gNow = kLearnedAt + 1799;
  EXPECT_EQ(ToHex(AnswerFromClient(QueryWithOpt(presented))), ToHex(Hex(head + kOptLearned)));
  gNow = kRenewedAt;
  EXPECT_EQ(ToHex(AnswerFromClient(QueryWithOpt(presented))),
            ToHex(Hex(head + "00 00 29 04 D0 00 00 00 00 00 1C 00 0A 00 18 "
                             "24 64 C4 AB CF 10 C9 57 " + kRenewed)));
}

TEST_F(CookieHooks, MalformedCookieIsFormErrWithTheQuestionAndAnOptWithoutCookie) {
  // The lengths between and beyond the well-formed ones: short of a client cookie, with a server
  // cookie of 1 or 7 bytes, and one byte over the longest.
  for (const std::size_t length : {1u, 7u, 9u, 15u, 41u}) {
    SCOPED_TRACE(length);
    Bytes query = QueryWithOpt(CookieOption(length));
    query[2] = 0x01;  // RD, copied
    EXPECT_EQ(ToHex(AnswerFromClient(query)),
              ToHex(Hex("12 34 81 01 00 01 00 00 00 00 00 01 " + kQuestionA +
                        kOptWithoutCookie)));
  }
  // BADVERS and NOTAUTH come first, their OPT without a cookie.
  EXPECT_EQ(ToHex(AnswerFromClient(QueryWithOpt(CookieOption(9), "00 01 00 00"))),
            ToHex(Hex("12 34 80 00 00 01 00 00 00 00 00 01 " + kQuestionA +
                      "00 00 29 04 D0 01 00 00 00 00 00")));
  // A TSIG after the OPT: NOTAUTH, the OPT without a cookie, BADKEY.
  const std::string tsig =
      "03 6B 65 79 00 00 FA 00 FF 00 00 00 00 00 1D"
      " 0B 68 6D 61 63 2D 73 68 61 32 35 36 00 00 00 5F 00 00 01 01 2C 00 00 12 34 00 00 00 00";
  // The signature decides the rcode, 9, for both lengths: the malformed cookie does not turn it
  // into a format error. The cookie decides just the OPT record, which carries a server cookie for
  // 8 bytes and no option for 41.
  for (const std::size_t length : {8u, 41u}) {
    SCOPED_TRACE(length);
    Bytes signedQuery = QueryWithOpt(CookieOption(length));
    // Two additional records now, the OPT and the TSIG behind it; a TSIG has to be the last.
    signedQuery[11] = 2;
    const Bytes record = Hex(tsig);
    signedQuery.insert(signedQuery.end(), record.begin(), record.end());
    const std::string opt = length == 8 ? kOptLearned : kOptWithoutCookie;
    EXPECT_EQ(ToHex(AnswerFromClient(signedQuery)),
              ToHex(Hex("12 34 80 09 00 01 00 00 00 00 00 02 " + kQuestionA + opt +
                        " 03 6B 65 79 00 00 FA 00 FF 00 00 00 00 00 1D 0B 68 6D 61 63 2D 73 68 "
                        "61 32 35 36 00 00 00 5F 00 00 01 01 2C 00 00 12 34 00 11 00 00")));
  }
}

TEST_F(CookieHooks, TruncatedAnswerCarriesTheCookie) {
  // Shared by the rows and not cleared between them; just the first `length` bytes are compared,
  // so what a longer answer left behind does no harm.
  std::array<std::uint8_t, 512> answer{};
  const struct Case {
    const char* label;
    std::string options;
    std::string opt;
  } cases[] = {
      {"client cookie", CookieOption(8), kOptLearned},
      {"malformed", CookieOption(9), kOptWithoutCookie},
      {"none", "", kOptWithoutCookie},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const Bytes query = QueryWithOpt(c.options);
    const std::size_t length =
        WriteTruncatedAnswer(Buffer(query), query.size(), kClientAddress, answer);
    // The flags 82 00 are the response bit and TC, with rcode 0 even for the malformed cookie:
    // here it costs the client its cookie and nothing else.
    EXPECT_EQ(ToHex(answer.data(), length),
              ToHex(Hex("12 34 82 00 00 01 00 00 00 00 00 01 " + kQuestionA + c.opt)));
  }
}

TEST_F(CookieHooks, OnlyAValidServerCookieProvesTheClientAddress) {
  const std::string valid = "00 0A 00 18 24 64 c4 ab cf 10 c9 57 " + std::string(kLearned);
  Bytes twoQuestions = QueryWithOpt(valid);
  // QDCOUNT now says 2 while one question is there. The cookie itself is still valid, so the
  // refusal comes from the message around it.
  twoQuestions[5] = 2;
  Bytes malformedRecords = QueryWithOpt(valid);
  malformedRecords[11] = 2;  // a second record that is not there
  // A cookie due for renewal still proves the address, since it is valid until the hour is over. A
  // client cookie alone proves nothing, because anyone can make one up without having received an
  // answer.
  const struct Case {
    const char* label;
    Bytes query;
    AddressBytes from;
    std::uint32_t now;
    bool proves;
  } cases[] = {
      {"valid", QueryWithOpt(valid), kClientAddress, kLearnedAt, true},
      {"valid, to be renewed", QueryWithOpt(valid), kClientAddress, kRenewedAt, true},
      {"expired", QueryWithOpt(valid), kClientAddress, kLearnedAt + 3601, false},
      {"from another address", QueryWithOpt(valid), {198, 51, 100, 1}, kLearnedAt, false},
      {"client cookie alone", QueryWithOpt(CookieOption(8)), kClientAddress, kLearnedAt, false},
      {"no OPT", Query("example.com", 1), kClientAddress, kLearnedAt, false},
      {"two questions", twoQuestions, kClientAddress, kLearnedAt, false},
      {"records past the end", malformedRecords, kClientAddress, kLearnedAt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // ProvesClientAddress takes no time argument; it gets the row's time through the clock hook,
    // so this must come before the call.
    gNow = c.now;
    EXPECT_EQ(ProvesClientAddress(Buffer(c.query), c.query.size(), c.from), c.proves);
  }
}

// `query` with records in its answer section before its OPT record: one
// whose data is a chain of `pointers` compression pointers, each to the one
// before and the first to the question's name, then `owners` records whose
// owner is a pointer to the chain's last.
Bytes BehindAChain(const Bytes& query, std::size_t pointers, std::size_t owners) {
  // The offset just after the question's type and class, 29 for example.com. The new records go in
  // there, ahead of the OPT record.
  const std::size_t questionEnd =
      12 + MessageView(std::span<const std::uint8_t>(query)).Question()->Length();
  // Root owner, type 16, class 1 and a TTL of 0, 9 bytes; the two pushed next are the data length,
  // 2 bytes for each pointer.
  Bytes records = Hex("00 00 10 00 01 00 00 00 00");
  records.push_back(static_cast<std::uint8_t>(2 * pointers >> 8));
  records.push_back(static_cast<std::uint8_t>(2 * pointers));
  // Where the first pointer will stand in the finished message: 29 + 11 = 40 for example.com.
  const std::size_t chain = questionEnd + records.size();
  for (std::size_t i = 0; i < pointers; ++i) {
    // Each pointer leads to the one before it, so a name read from the last passes through them
    // all: with two, offset 42 points to 40 and 40 to 12.
    const std::size_t target = i == 0 ? 12 : chain + 2 * (i - 1);
    // A pointer is two bytes, the top two bits set and 14 bits of offset, so targets must stay
    // below 16384. With 2000 pointers the last stands at 40 + 3998 = 4038, well within that.
    records.push_back(static_cast<std::uint8_t>(0xC0 | target >> 8));
    records.push_back(static_cast<std::uint8_t>(target));
  }
  // `pointers` must be at least 1: with 0 the unsigned subtraction would wrap and the owners would
  // point in front of the chain.
  const std::size_t last = chain + 2 * (pointers - 1);
  for (std::size_t i = 0; i < owners; ++i) {
    records.push_back(static_cast<std::uint8_t>(0xC0 | last >> 8));
    records.push_back(static_cast<std::uint8_t>(last));
    // Type, class, TTL and a data length of 0, so each of these records takes 12 bytes with its
    // owner.
    const Bytes fixed = Hex("00 10 00 01 00 00 00 00 00 00");
    records.insert(records.end(), fixed.begin(), fixed.end());
  }
  Bytes result = query;
  result.insert(result.begin() + static_cast<std::ptrdiff_t>(questionEnd), records.begin(),
                records.end());
  // ANCOUNT is the chain's record and the owners, 401 or 01 91 for the largest row. ARCOUNT is
  // left alone, as the OPT record just moves back.
  result[6] = static_cast<std::uint8_t>((1 + owners) >> 8);
  result[7] = static_cast<std::uint8_t>(1 + owners);
  return result;
}

// The walk over a query's records reads its names, pointers followed, to
// the message's length and four longest names at most. A query of 9 KB
// whose every owner re-reads a chain of 2000 pointers would cost the read
// before the rate check milliseconds: it proves nothing and gets the format
// error. Owners compressed as queries compress them, even onto the longest
// question name, still fit.
TEST_F(CookieHooks, OwnersThatReReadAChainProveNothing) {
  const std::string valid = "00 0A 00 18 24 64 c4 ab cf 10 c9 57 " + std::string(kLearned);
  // 63 bytes is the longest a label can be. Three of these, one of 49 and example.com make 3 * 64
  // + 50 + 13 = 255 bytes, the longest name DNS allows.
  const std::string label(63, 'a');
  Bytes longestName = QueryWithOpt(valid);
  {
    const Bytes longQuery = Query(label + "." + label + "." + label + "." +
                                      std::string(49, 'b') + ".example.com", 1);
    ASSERT_EQ(longQuery.size(), 12u + 255 + 4);
    // Takes away the header and the question for example.com, 12 + 17 bytes, and leaves the OPT
    // record, in front of which the long query then goes.
    longestName.erase(longestName.begin(), longestName.begin() + 12 + 17);
    longestName.insert(longestName.begin(), longQuery.begin(), longQuery.end());
    longestName[11] = 1;  // the OPT record
  }
  // The clock stands at kLearnedAt, so the cookie is valid in each row and the records in front of
  // it decide. In the last row 400 owners through 2000 pointers would mean 800000 jumps, from a
  // message of 29 + 4011 + 4800 + 39 = 8879 bytes.
  const struct Case {
    const char* label;
    Bytes query;
    bool proves;
    int rcode;
  } cases[] = {
      {"two owners through a chain of two", BehindAChain(QueryWithOpt(valid), 2, 2), true, 0},
      {"three owners onto the longest question name, below the domain",
       BehindAChain(longestName, 1, 3), true, 3},
      {"400 owners through a chain of 2000", BehindAChain(QueryWithOpt(valid), 2000, 400),
       false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Checked first, because the row is meant to be refused for its names, not for being larger
    // than a receive buffer.
    ASSERT_LE(c.query.size(), kReceiveBufferSize);
    EXPECT_EQ(ProvesClientAddress(Buffer(c.query), c.query.size(), kClientAddress), c.proves);
    const Bytes answer = AnswerFromClient(c.query);
    // An empty or cut answer stops the test here, before byte 3 is read for the rcode in its low
    // four bits.
    ASSERT_GE(answer.size(), 12u);
    EXPECT_EQ(answer[3] & 0x0F, c.rcode);
  }
}

}  // namespace
}  // namespace lumafendns::test
