// Every kind of answer over the wire from the real program, byte for byte,
// and read back by real DNS clients.
#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <thread>

#include "dig_output.h"
#include "server_under_test.h"

namespace lumafendns::e2e {
namespace {

using namespace std::chrono_literals;
using test::Hex;
using test::Query;
using test::ToHex;

// Starts one server process on a free loopback port for the whole suite and checks its answers in
// three ways. Hand-built queries sent through the client are compared as raw bytes, a table of
// questions is run through several command-line DNS clients and their printed output is parsed,
// and separate tests cover EDNS versions and cookies. In the table-driven tests a question becomes
// a client's command line, the command's output is parsed, and status, flags, opcode and records
// are compared. The port and server are static and shared, so settings must be written before the
// server starts, and questions follow only once it is serving.
class AnswersTest : public ::testing::Test {
 protected:
  // A failed assertion leaves this function at once, so later steps do not run; the server pointer
  // is already set by then, and the teardown can still delete it.
  static void SetUpTestSuite() {
    port_ = FreeUdpPort();
    WriteSettings(Settings(port_, "example.com", "192.0.2.1"));
    server_ = new ServerUnderTest;
    ASSERT_TRUE(server_->Start());
    ASSERT_TRUE(server_->WaitUntilServing(port_));
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  // Server and port arguments in the form that both dig and kdig accept, for the tests that build
  // their own command lines.
  std::string At() const { return "@127.0.0.1 -p " + std::to_string(port_); }

  // Static because the suite setup runs before any fixture object exists; the TCP clients use this
  // same port number.
  static std::uint16_t port_;
  static ServerUnderTest* server_;
  Client client_;
};

std::uint16_t AnswersTest::port_ = 0;
ServerUnderTest* AnswersTest::server_ = nullptr;

TEST_F(AnswersTest, EachAnswerByteForByteOverTheWire) {
  struct Case {
    const char* name;
    std::uint16_t type;
    // Names are compressed, so a pointer such as C0 39 holds an offset from the start of the
    // message. In the type 1 case header and question take 29 bytes and the A record 16, so the NS
    // record starts at 45 and its data at 45 + 12 = 57, which is 0x39. The TTL bytes 00 00 20 20
    // are the 8224 seconds seen in the text tables. Inserting or resizing a record shifts every
    // later pointer target.
    const char* answer;  // after the 12-byte header and echoed question
    // Size of the whole message, header and question included: for the type 1 case 29 + 16 (A) +
    // 20 (NS) + 16 (A) = 81.
    std::size_t length;
  } cases[] = {
      {"example.com", 1,
       "C0 0C 00 01 00 01 00 00 20 20 00 04 C0 00 02 01 C0 0C 00 02 00 01 00 00 20 20 00"
       " 08 05 6E 73 31 31 31 C0 0C C0 39 00 01 00 01 00 00 20 20 00 04 C0 00 02 01",
       81},
      {"example.com", 2,
       "C0 0C 00 02 00 01 00 00 20 20 00 08 05 6E 73 31 31 31 C0 0C C0 0C 00 02 00 01 00"
       " 00 20 20 00 02 C0 29 C0 29 00 01 00 01 00 00 20 20 00 04 C0 00 02 01",
       79},
      {"example.com", 15,
       "C0 0C 00 0F 00 01 00 00 20 20 00 09 00 0A 04 6D 61 69 6C C0 0C C0 0C 00 02 00 01"
       " 00 00 20 20 00 08 05 6E 73 31 31 31 C0 0C C0 3E 00 01 00 01 00 00 20 20 00 04 C0"
       " 00 02 01",
       86},
      {"1.2.0.192.in-addr.arpa", 12,
       "C0 0C 00 0C 00 01 00 00 20 20 00 0D 07 65 78 61 6D 70 6C 65 03 63 6F 6D 00 C0 0C"
       " 00 02 00 01 00 00 20 20 00 08 05 6E 73 31 31 31 C0 34 C0 4D 00 01 00 01 00 00 20"
       " 20 00 04 C0 00 02 01",
       101},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + std::string(" type ") + std::to_string(c.type));
    const Bytes query = Query(c.name, c.type);
    const auto answer = client_.Ask(port_, query);
    ASSERT_TRUE(answer.has_value());
    // Fatal on purpose: the comparisons below read at fixed offsets and subtract the query's size,
    // which needs an answer of the full length.
    ASSERT_EQ(answer->size(), c.length);
    // ID 0x1234, then flags 0x8400, meaning a response (QR) that is authoritative (AA) with code
    // 0, then a count of one for each of the four sections.
    EXPECT_EQ(ToHex(answer->data(), 12), "12 34 84 00 00 01 00 01 00 01 00 01");
    // The question must come back unchanged, from the end of the 12-byte header to the end of the
    // query.
    EXPECT_EQ(ToHex(answer->data() + 12, query.size() - 12),
              ToHex(query.data() + 12, query.size() - 12));
    EXPECT_EQ(ToHex(answer->data() + query.size(), answer->size() - query.size()),
              ToHex(Hex(c.answer)));
  }
  // Only the size is checked, as the serial is not a fixed value; the text tables match it with
  // \d+. The size is 29 + 45 (SOA) + 14 (NS with a compressed target) + 16 (A) = 104.
  const auto soa = client_.Ask(port_, Query("example.com", 6));
  ASSERT_TRUE(soa.has_value());
  EXPECT_EQ(soa->size(), 104u);
}

TEST_F(AnswersTest, EachFailureCodeOverTheWire) {
  struct Case {
    const char* name;
    std::uint16_t type;
    // Second header word in hex: 80 05 is a response without the AA bit and with code 5, REFUSED.
    // Type 252 is AXFR, refused even for the served zone.
    const char* flags;
  } cases[] = {
      {"example.org", 1, "80 05"},
      {"example.com", 252, "80 05"},
  };
  for (const Case& c : cases) {
    const Bytes query = Query(c.name, c.type);
    const auto answer = client_.Ask(port_, query);
    ASSERT_TRUE(answer.has_value()) << c.name;
    // The expected failure is the query itself with a new header, so comparing whole messages also
    // proves that the question is echoed and that no record follows it.
    Bytes expected = query;
    // One question and zero records in the three other sections.
    const Bytes header = Hex(std::string("12 34 ") + c.flags + " 00 01 00 00 00 00 00 00");
    std::copy(header.begin(), header.end(), expected.begin());
    EXPECT_EQ(ToHex(*answer), ToHex(expected)) << c.name;
  }
}

// One question a client asks: opcode 0 unless given.
struct Question {
  const char* name;
  const char* type;
  // Also the index into kOpcodes when the printed opcode is checked, so it must stay within 0 to
  // 5.
  int opcode = 0;
};

// The shell command by which a client asks a question over UDP; empty when
// the client cannot. `headerShown`: whether it prints the header (kdig
// reports a failed zone transfer by its code alone).
struct Command {
  std::string line;
  bool headerShown = true;
};

std::string PortText(std::uint16_t port) { return std::to_string(port); }

// Serves the raw drill queries. Any type not named here becomes 1 (A), so a raw question of
// another type needs its own entry first.
std::uint16_t TypeNumber(const std::string& type) {
  return type == "SOA" ? 6 : type == "AXFR" ? 252 : type == "IXFR" ? 251 : 1;
}

// drill sends a query of its own making only for opcode 0, and a zone
// transfer only over TCP: for the others it sends the query's bytes.
Command DrillRaw(std::uint16_t port, const Question& q) {
  Bytes query = Query(q.name, TypeNumber(q.type));
  // Byte 2 of the header holds QR, four opcode bits, AA, TC and RD. Shifting by 3 puts the opcode
  // in place and zeroes the rest: opcode 4 gives 0x20.
  query[2] = static_cast<std::uint8_t>(q.opcode << 3);  // RD clear
  // drill reads the message as hex text from its standard input. The hex is only digits, letters
  // and spaces, so it cannot end the single-quoted part.
  return {"sh -c 'echo " + ToHex(query) + " | drill -f /dev/stdin -p " + PortText(port) +
          " @127.0.0.1'"};
}

// `options` is appended directly after +time=2, so it must be empty or begin with a space. An
// empty command tells the caller that the question cannot be sent this way.
Command DigCommand(std::uint16_t port, const Question& q, const std::string& options) {
  const std::string type = q.type;
  if (type == "AXFR") return {};  // dig transfers over TCP only
  std::string line = "dig @127.0.0.1 -p " + PortText(port) + " +norecurse +tries=3 +time=2" +
                     options + " +opcode=" + std::to_string(q.opcode) + " " + q.name + " ";
  // A transfer prints no header unless asked to.
  line += type == "IXFR" ? "IXFR=1 +notcp +comments" : type;
  return {line};
}

// The same question over TCP; zone transfers over TCP are in the TCP tests.
Command DigTcpCommand(std::uint16_t port, const Question& q) {
  const std::string type = q.type;
  // IXFR has to be stopped here, because DigCommand would add +notcp after the +tcp given as an
  // option.
  if (type == "AXFR" || type == "IXFR") return {};
  return DigCommand(port, q, " +tcp");
}

// As with dig, `options` needs a leading space when it is not empty.
Command KdigCommand(std::uint16_t port, const Question& q, const std::string& options = "") {
  const std::string type = q.type;
  const std::string start = "kdig @127.0.0.1 -p " + PortText(port) +
                            " +norecurse +retry=2 +time=2" + options + " " + q.name + " ";
  // Must come before the general opcode check, which would otherwise drop this question. kdig
  // takes NOTIFY in place of a type.
  if (q.opcode == 4 && type == "SOA") return {start + "NOTIFY"};
  if (q.opcode != 0) return {};  // NOTIFY is the one other opcode kdig sends
  if (type == "AXFR") return {start + "AXFR +notcp", false};
  if (type == "IXFR") return {start + "IXFR=1 +notcp", false};
  return {start + type};
}

// Has no empty result: every question can be sent, including transfers and all opcodes in the
// tables. Unlike the dig and kdig builders, it adds the space before `options` itself.
Command DnspythonCommand(std::uint16_t port, const Question& q, const std::string& options) {
  return {std::string("/usr/bin/python3 ") + LUMAFENDNS_E2E_DIR + "/dnspython_query.py 127.0.0.1 " +
          PortText(port) + " " + q.name + " " + q.type + " --opcode " + std::to_string(q.opcode) +
          " " + options};
}

// A client is a label for failure traces plus a function that turns a question into a command
// line. Adding an entry to the table below puts it through both matrix tests.
struct RealClient {
  const char* name;
  std::function<Command(std::uint16_t, const Question&)> command;
};

const RealClient kClients[] = {
    {"dig", [](std::uint16_t port, const Question& q) { return DigCommand(port, q, ""); }},
    {"dig +nsid +cookie +dnssec",
     [](std::uint16_t port, const Question& q) {
       // The cookie is 8 bytes long, which is a client cookie alone, with no server part yet.
       return DigCommand(port, q, " +nsid +cookie=0102030405060708 +dnssec");
     }},
    {"dig +noedns",
     [](std::uint16_t port, const Question& q) { return DigCommand(port, q, " +noedns"); }},
    {"kdig", [](std::uint16_t port, const Question& q) { return KdigCommand(port, q); }},
    {"kdig +cookie",
     [](std::uint16_t port, const Question& q) { return KdigCommand(port, q, " +cookie"); }},
    {"drill",
     [](std::uint16_t port, const Question& q) {
       // Opcodes other than 0 and AXFR go out as prepared bytes; the rest drill builds itself,
       // with -o rd clearing the recursion bit.
       if (q.opcode != 0 || std::string(q.type) == "AXFR") return DrillRaw(port, q);
       return Command{"drill -o rd -p " + PortText(port) + " " + q.name + " " + q.type +
                      " @127.0.0.1"};
     }},
    {"dig +tcp", DigTcpCommand},
    {"kdig +tcp",
     [](std::uint16_t port, const Question& q) {
       const std::string type = q.type;
       if (type == "AXFR" || type == "IXFR") return Command{};
       return KdigCommand(port, q, " +tcp");
     }},
    {"drill -t",
     [](std::uint16_t port, const Question& q) {
       // There is no raw fallback over TCP, so what drill cannot ask here is skipped.
       if (q.opcode != 0 || std::string(q.type) == "AXFR" || std::string(q.type) == "IXFR") {
         return Command{};
       }
       return Command{"drill -t -o rd -p " + PortText(port) + " " + q.name + " " + q.type +
                      " @127.0.0.1"};
     }},
    {"dnspython",
     [](std::uint16_t port, const Question& q) { return DnspythonCommand(port, q, ""); }},
    {"dnspython --edns",
     [](std::uint16_t port, const Question& q) { return DnspythonCommand(port, q, "--edns"); }},
};

// One question and what a client should print for it. Flags are compared as a whole string, so an
// extra flag such as rd fails the case; the commands therefore ask with recursion off.
struct MatrixCase {
  Question question;
  const char* status;
  const char* flags;
  // Listed in printed order across all sections, and compared by position and count. A record
  // present in two sections is listed twice, as in the NS cases, where the answer and authority
  // sections both carry it.
  std::vector<std::string> records;  // a record may be a regular expression
};

// Every client must be able to send each of these, since the test fails on an empty command.
// Transfers and opcodes other than 0 therefore belong in the failure table.
const std::vector<MatrixCase>& PositiveCases() {
  static const std::vector<MatrixCase> cases = {
      {{"example.com", "A"}, "NOERROR", "qr aa",
       {"example.com. 8224 IN A 192.0.2.1", "example.com. 8224 IN NS ns111.example.com.",
        "ns111.example.com. 8224 IN A 192.0.2.1"}},
      {{"example.com", "NS"}, "NOERROR", "qr aa",
       {"example.com. 8224 IN NS ns111.example.com.", "example.com. 8224 IN NS ns111.example.com.",
        "ns111.example.com. 8224 IN A 192.0.2.1"}},
      {{"host.example.com", "MX"}, "NOERROR", "qr aa",
       {"host.example.com. 8224 IN MX 10 mail.example.com.",
        "example.com. 8224 IN NS ns111.example.com.",
        "ns111.example.com. 8224 IN A 192.0.2.1"}},
      {{"example.com", "SOA"}, "NOERROR", "qr aa",
       {R"(example\.com\. 8224 IN SOA ns111\.example\.com\. hm\.example\.com\. \d+ 14400 7200 1200000 86400)",
        "example.com. 8224 IN NS ns111.example.com.", "ns111.example.com. 8224 IN A 192.0.2.1"}},
      {{"1.2.0.192.in-addr.arpa", "PTR"}, "NOERROR", "qr aa",
       {"1.2.0.192.in-addr.arpa. 8224 IN PTR example.com.",
        "1.2.0.192.in-addr.arpa. 8224 IN NS ns111.example.com.",
        "ns111.example.com. 8224 IN A 192.0.2.1"}},
      {{"example.com", "ANY"}, "NOERROR", "qr aa",
       {"example.com. 8224 IN A 192.0.2.1", "example.com. 8224 IN NS ns111.example.com.",
        "ns111.example.com. 8224 IN A 192.0.2.1"}},
      {{"mail.example.com", "ANY"}, "NOERROR", "qr aa",
       {"mail.example.com. 8224 IN A 192.0.2.1", "example.com. 8224 IN NS ns111.example.com.",
        "ns111.example.com. 8224 IN A 192.0.2.1"}},
      {{"1.2.0.192.in-addr.arpa", "ANY"}, "NOERROR", "qr aa",
       {"1.2.0.192.in-addr.arpa. 8224 IN PTR example.com.",
        "1.2.0.192.in-addr.arpa. 8224 IN NS ns111.example.com.",
        "ns111.example.com. 8224 IN A 192.0.2.1"}},
      {{"1.2.0.192.in-addr.arpa", "SOA"}, "NOERROR", "qr aa",
       {R"(1\.2\.0\.192\.in-addr\.arpa\. 8224 IN SOA ns111\.example\.com\. hm\.example\.com\. \d+ 14400 7200 1200000 86400)",
        "1.2.0.192.in-addr.arpa. 8224 IN NS ns111.example.com.",
        "ns111.example.com. 8224 IN A 192.0.2.1"}},
      {{"1.2.0.192.in-addr.arpa", "NS"}, "NOERROR", "qr aa",
       {"1.2.0.192.in-addr.arpa. 8224 IN NS ns111.example.com.",
        "1.2.0.192.in-addr.arpa. 8224 IN NS ns111.example.com.",
        "ns111.example.com. 8224 IN A 192.0.2.1"}},
  };
  return cases;
}

// The zone's SOA in the authority section of an empty answer.
constexpr const char* kZoneSoa =
    R"(example\.com\. 8224 IN SOA ns111\.example\.com\. hm\.example\.com\. \d+ 14400 7200 1200000 86400)";
// The reverse name is the apex of its own zone, so empty answers at or below it carry this SOA
// instead of the forward one.
constexpr const char* kReverseSoa =
    R"(1\.2\.0\.192\.in-addr\.arpa\. 8224 IN SOA ns111\.example\.com\. hm\.example\.com\. \d+ 14400 7200 1200000 86400)";

// Empty answers and failures.
const std::vector<MatrixCase>& FailureCases() {
  static const std::vector<MatrixCase> cases = {
      {{"example.com", "AAAA"}, "NOERROR", "qr aa", {kZoneSoa}},
      {{"www.example.com", "TXT"}, "NOERROR", "qr aa", {kZoneSoa}},
      {{"www.example.com", "CAA"}, "NOERROR", "qr aa", {kZoneSoa}},
      {{"example.com", "HTTPS"}, "NOERROR", "qr aa", {kZoneSoa}},
      {{"www.example.com", "NS"}, "NOERROR", "qr aa", {kZoneSoa}},
      {{"1.2.0.192.in-addr.arpa", "A"}, "NOERROR", "qr aa", {kReverseSoa}},
      {{"a.b.example.com", "A"}, "NXDOMAIN", "qr aa", {kZoneSoa}},
      {{"x._domainkey.www.example.com", "TXT"}, "NXDOMAIN", "qr aa", {kZoneSoa}},
      {{"x.1.2.0.192.in-addr.arpa", "PTR"}, "NXDOMAIN", "qr aa", {kReverseSoa}},
      {{"example.org", "A"}, "REFUSED", "qr", {}},
      {{"example.community", "A"}, "REFUSED", "qr", {}},
      {{"www.example.comx", "MX"}, "REFUSED", "qr", {}},
      {{".", "A"}, "REFUSED", "qr", {}},
      {{"example.com", "AXFR"}, "REFUSED", "qr", {}},
      {{"example.com", "IXFR"}, "REFUSED", "qr", {}},
      {{"example.com", "SOA", 1}, "NOTIMP", "qr", {}},
      {{"example.com", "SOA", 2}, "NOTIMP", "qr", {}},
      {{"example.com", "SOA", 4}, "NOTIMP", "qr", {}},
      {{"example.com", "SOA", 5}, "NOTIMP", "qr", {}},
  };
  return cases;
}

void ExpectRecords(const Parsed& parsed, const MatrixCase& c) {
  // Fatal, so that the loop never indexes past the parsed records. It leaves only this helper; the
  // caller goes on to its remaining check.
  ASSERT_EQ(parsed.records.size(), c.records.size()) << parsed.all;
  for (std::size_t i = 0; i < c.records.size(); ++i) {
    EXPECT_TRUE(RecordMatches(parsed.records[i], c.records[i]))
        << parsed.records[i] << "\n" << parsed.all;
  }
}

// Indexed by opcode number; RESERVED3 keeps NOTIFY at 4 and UPDATE at 5.
const char* const kOpcodes[] = {"QUERY", "IQUERY", "STATUS", "RESERVED3", "NOTIFY", "UPDATE"};

// Runs `c` through `client` and checks what it printed; false when the
// client cannot send the question.
bool ExpectClientReads(const RealClient& client, std::uint16_t port, const MatrixCase& c) {
  const Command command = client.command(port, c.question);
  if (command.line.empty()) return false;
  SCOPED_TRACE(command.line);
  const auto result = RunCommand(command.line);
  const Parsed parsed = ParseDigLike(result.output);
  EXPECT_EQ(parsed.status, c.status) << result.output;
  // Status is checked in any case, as it can be read from a transfer's error report; flags and
  // opcode need the printed header.
  if (command.headerShown) {
    EXPECT_EQ(parsed.flags, c.flags) << result.output;
    EXPECT_EQ(parsed.opcode, kOpcodes[c.question.opcode]) << result.output;
  }
  ExpectRecords(parsed, c);
  EXPECT_FALSE(Complains(result.output)) << result.output;
  return true;
}

TEST_F(AnswersTest, RealClientsReadEveryPositiveAnswerWithoutComplaint) {
  for (const RealClient& client : kClients) {
    for (const MatrixCase& c : PositiveCases()) {
      SCOPED_TRACE(client.name);
      EXPECT_TRUE(ExpectClientReads(client, port_, c));
    }
  }
}

// Every question is asked by at least dnspython (with and without EDNS),
// and by every other client that can send it, over UDP or TCP.
TEST_F(AnswersTest, RealClientsReadEveryFailureAnswer) {
  for (const MatrixCase& c : FailureCases()) {
    int readers = 0;
    for (const RealClient& client : kClients) {
      SCOPED_TRACE(client.name);
      readers += ExpectClientReads(client, port_, c) ? 1 : 0;
    }
    // AXFR has the fewest readers: two kdig entries, drill over UDP and two dnspython entries make
    // five. The limit of 4 catches a change that makes clients quietly skip a question.
    EXPECT_GE(readers, 4) << c.question.name << " " << c.question.type;
  }
}

// EDNS version 1 gets BADVERS, with the OPT record that says it; dig shows
// the code and complains of nothing.
TEST_F(AnswersTest, DigAskingWithEdnsVersionOneGetsBadVers) {
  // One name is inside the zone and one outside: both must get BADVERS, so the version check comes
  // before the refusal.
  for (const char* name : {"example.com", "example.org"}) {
    // +noednsneg stops dig from retrying with the version the server offers, which would hide the
    // BADVERS reply.
    const auto result = RunCommand("dig " + At() + " +norecurse +tries=3 +time=2 +edns=1 +noednsneg " +
                                   name + " A");
    const Parsed parsed = ParseDigLike(result.output);
    EXPECT_EQ(parsed.status, "BADVERS") << result.output;
    EXPECT_TRUE(parsed.records.empty()) << result.output;
    EXPECT_NE(result.output.find("EDNS: version: 0, flags:; udp: 1232"), std::string::npos)
        << result.output;
    EXPECT_FALSE(Complains(result.output)) << result.output;
  }
}

// The hex text after "COOKIE: " in a client's output, or empty.
std::string CookieShown(const std::string& output) {
  const std::string::size_type at = output.find("COOKIE: ");
  if (at == std::string::npos) return {};
  const std::string::size_type from = at + 8;
  return output.substr(from, output.find_first_of(" \n", from) - from);
}

// Makes cookie comparisons independent of the case in which a client prints hex. The cast to
// unsigned char is needed because tolower is undefined for negative values.
std::string Lowered(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// dig learns a server cookie, and shows it as good when it presents it: a
// second later the valid one comes back as it was, a forged one does not.
TEST_F(AnswersTest, DigAndKdigCookiesAreLearnedAndPresented) {
  for (const char* transport : {"", " +tcp"}) {
    SCOPED_TRACE(transport);
    const std::string dig = "dig " + At() + " +norecurse +tries=3 +time=2" + transport;
    const auto first = RunCommand(dig + " +cookie=0102030405060708 example.com A");
    const std::string learned = Lowered(CookieShown(first.output));
    // 48 hex digits are 24 bytes: 8 of client cookie and 16 of server cookie. Being fatal, it also
    // guards the substr and back calls below.
    ASSERT_EQ(learned.size(), 48u) << first.output;
    // The client's own 8 bytes come back first, followed by the server cookie's version byte 01
    // and three reserved zero bytes.
    EXPECT_EQ(learned.substr(0, 24), "010203040506070801000000") << first.output;
    EXPECT_NE(first.output.find(CookieShown(first.output) + " (good)"), std::string::npos)
        << first.output;
    std::this_thread::sleep_for(1100ms);  // a fresh cookie would differ now
    const auto second = RunCommand(dig + " +cookie=" + learned + " example.com A");
    EXPECT_EQ(ParseDigLike(second.output).status, "NOERROR") << second.output;
    EXPECT_EQ(Lowered(CookieShown(second.output)), learned) << second.output;
    EXPECT_NE(second.output.find(" (good)"), std::string::npos) << second.output;
    EXPECT_FALSE(Complains(second.output)) << second.output;
    std::string forged = learned;
    // Changes the last hex digit to a different one, so only the hash at the end is wrong while
    // the version and timestamp stay as issued.
    forged.back() = forged.back() == '0' ? '1' : '0';
    const auto third = RunCommand(dig + " +cookie=" + forged + " example.com A");
    const std::string renewed = Lowered(CookieShown(third.output));
    EXPECT_EQ(renewed.substr(0, 24), learned.substr(0, 24)) << third.output;
    EXPECT_NE(renewed, forged) << third.output;
    // Digits 24 to 31 are the 4-byte timestamp in seconds. After the sleep of more than a second
    // it must differ, which shows a newly made cookie and not the old one repaired.
    EXPECT_NE(renewed.substr(24, 8), learned.substr(24, 8)) << "a fresh timestamp";

    const std::string kdig = "kdig " + At() + " +norecurse +retry=2 +time=2" + transport;
    const auto asked = RunCommand(kdig + " +cookie=1112131415161718 example.com A");
    const std::string given = Lowered(CookieShown(asked.output));
    ASSERT_EQ(given.size(), 48u) << asked.output;
    EXPECT_EQ(given.substr(0, 16), "1112131415161718") << asked.output;
    // No wait is needed before this request: the check is only that the presented cookie comes
    // back unchanged.
    const auto again = RunCommand(kdig + " +cookie=" + given + " example.com A");
    EXPECT_EQ(Lowered(CookieShown(again.output)), given) << again.output;
    EXPECT_FALSE(Complains(again.output)) << again.output;
  }
}

// A COOKIE option of a wrong length is a format error, with the OPT record.
TEST_F(AnswersTest, DigWithAMalformedCookieGetsFormErr) {
  // Option code 10 is COOKIE. The data here is 5 bytes, while a valid cookie has 8 bytes, or 16 to
  // 40 with a server part. The reply must carry no cookie of its own.
  const auto result = RunCommand("dig " + At() +
                                 " +norecurse +tries=3 +time=2 +ednsopt=10:0102030405 example.com A");
  EXPECT_EQ(ParseDigLike(result.output).status, "FORMERR") << result.output;
  EXPECT_NE(result.output.find("EDNS: version: 0, flags:; udp: 1232"), std::string::npos)
      << result.output;
  EXPECT_EQ(CookieShown(result.output), "") << result.output;
}

}  // namespace
}  // namespace lumafendns::e2e
