// Every kind of answer over the wire from the real program, byte for byte,
// and read back by real DNS clients.
#include <gtest/gtest.h>

#include <cctype>
#include <regex>
#include <sstream>

#include "server_under_test.h"

namespace lumafendns::e2e {
namespace {

using namespace std::chrono_literals;
using test::Hex;
using test::Query;
using test::ToHex;

class AnswersTest : public ::testing::Test {
 protected:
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
  std::string At() const { return "@127.0.0.1 -p " + std::to_string(port_); }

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
    const char* answer;  // after the 12-byte header and echoed question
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
       "C0 0C 00 0C 00 01 00 00 20 20 00 0D 07 65 78 61 6D 70 6C 65 03 63 6F 6D 00 C0 34"
       " 00 02 00 01 00 00 20 20 00 08 05 6E 73 31 31 31 C0 34 C0 4D 00 01 00 01 00 00 20"
       " 20 00 04 C0 00 02 01",
       101},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + std::string(" type ") + std::to_string(c.type));
    const Bytes query = Query(c.name, c.type);
    const auto answer = client_.Ask(port_, query);
    ASSERT_TRUE(answer.has_value());
    ASSERT_EQ(answer->size(), c.length);
    EXPECT_EQ(ToHex(answer->data(), 12), "12 34 84 00 00 01 00 01 00 01 00 01");
    EXPECT_EQ(ToHex(answer->data() + 12, query.size() - 12),
              ToHex(query.data() + 12, query.size() - 12));
    EXPECT_EQ(ToHex(answer->data() + query.size(), answer->size() - query.size()),
              ToHex(Hex(c.answer)));
  }
  const auto soa = client_.Ask(port_, Query("example.com", 6));
  ASSERT_TRUE(soa.has_value());
  EXPECT_EQ(soa->size(), 104u);
}

TEST_F(AnswersTest, EachFailureCodeOverTheWire) {
  struct Case {
    const char* name;
    std::uint16_t type;
    const char* flags;
  } cases[] = {
      {"example.org", 1, "80 02"},
      {"example.com", 28, "80 00"},
      {"example.com", 16, "80 05"},
  };
  for (const Case& c : cases) {
    const Bytes query = Query(c.name, c.type);
    const auto answer = client_.Ask(port_, query);
    ASSERT_TRUE(answer.has_value()) << c.name;
    Bytes expected = query;
    const Bytes header = Hex(std::string("12 34 ") + c.flags + " 00 01 00 00 00 00 00 00");
    std::copy(header.begin(), header.end(), expected.begin());
    EXPECT_EQ(ToHex(*answer), ToHex(expected)) << c.name;
  }
}

// What a client printed, read the way dig lays it out.
struct Parsed {
  std::string status;
  std::string flags;
  std::vector<std::string> records;  // "name ttl class type data", one space
  std::string all;
};

std::string Squeeze(const std::string& line) {
  std::string squeezed = std::regex_replace(line, std::regex("[ \t]+"), " ");
  while (!squeezed.empty() && squeezed.back() == ' ') squeezed.pop_back();
  return squeezed;
}

Parsed ParseDigLike(const std::string& output) {
  Parsed parsed;
  parsed.all = output;
  std::smatch m;
  if (std::regex_search(output, m, std::regex(R"((?:status|rcode): ([A-Z]+))"))) {
    parsed.status = m[1];
  }
  if (std::regex_search(output, m, std::regex(R"([Ff]lags: ([a-z ]*);)"))) {
    parsed.flags = Squeeze(m[1]);
  }
  std::istringstream lines(output);
  std::string line;
  bool inRecords = false;
  while (std::getline(lines, line)) {
    if (std::regex_search(line, std::regex("(ANSWER|AUTHORITY|ADDITIONAL) SECTION"))) {
      inRecords = true;
    } else if (line.empty() || line[0] == ';') {
      inRecords = false;
    } else if (inRecords) {
      parsed.records.push_back(Squeeze(line));
    }
  }
  return parsed;
}

std::string Lower(std::string text) {
  for (char& ch : text) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return text;
}

// The complaints a client makes about a message it finds malformed.
bool Complains(const std::string& output) {
  const std::string lower = Lower(output);
  for (const char* complaint : {"warning", "malformed", "extra", "trailing", "junk", "bad packet"}) {
    if (lower.find(complaint) != std::string::npos) return true;
  }
  return false;
}

struct RealClient {
  const char* name;
  std::string (*command)(std::uint16_t port, const std::string& qname, const std::string& type);
  // What the client says of a failure answer, whose echo repeats the
  // query's own bytes after its question (an EDNS record, for dig): empty
  // when it says nothing.
  const char* failureComplaint;
};

const RealClient kClients[] = {
    {"dig",
     [](std::uint16_t port, const std::string& qname, const std::string& type) {
       // A fixed client cookie: a random one ending in a zero byte would
       // have that byte cut from the echo.
       return "dig @127.0.0.1 -p " + std::to_string(port) +
              " +norecurse +tries=3 +time=2 +cookie=0123456789abcdef " + qname + " " + type;
     },
     "WARNING: Message has 23 extra bytes at end"},
    {"kdig",
     [](std::uint16_t port, const std::string& qname, const std::string& type) {
       return "kdig @127.0.0.1 -p " + std::to_string(port) + " +norecurse +retry=2 +time=2 " +
              qname + " " + type;
     },
     ""},
    {"drill",
     [](std::uint16_t port, const std::string& qname, const std::string& type) {
       return "drill -o rd -p " + std::to_string(port) + " " + qname + " " + type + " @127.0.0.1";
     },
     ""},
    {"dnspython",
     [](std::uint16_t port, const std::string& qname, const std::string& type) {
       return std::string("/usr/bin/python3 ") + LUMAFENDNS_E2E_DIR + "/dnspython_query.py 127.0.0.1 " +
              std::to_string(port) + " " + qname + " " + type;
     },
     ""},
};

struct MatrixCase {
  const char* name;
  const char* type;
  const char* status;
  const char* flags;
  std::vector<std::string> records;  // a record may be a regular expression
};

const std::vector<MatrixCase>& PositiveCases() {
  static const std::vector<MatrixCase> cases = {
      {"example.com", "A", "NOERROR", "qr aa",
       {"example.com. 8224 IN A 192.0.2.1", "example.com. 8224 IN NS ns111.example.com.",
        "ns111.example.com. 8224 IN A 192.0.2.1"}},
      {"example.com", "NS", "NOERROR", "qr aa",
       {"example.com. 8224 IN NS ns111.example.com.", "example.com. 8224 IN NS ns111.example.com.",
        "ns111.example.com. 8224 IN A 192.0.2.1"}},
      {"host.example.com", "MX", "NOERROR", "qr aa",
       {"host.example.com. 8224 IN MX 10 mail.example.com.",
        "host.example.com. 8224 IN NS ns111.example.com.",
        "ns111.example.com. 8224 IN A 192.0.2.1"}},
      {"example.com", "SOA", "NOERROR", "qr aa",
       {R"(example\.com\. 8224 IN SOA ns111\.example\.com\. hm\.example\.com\. \d+ 14400 7200 1200000 86400)",
        "example.com. 8224 IN NS ns111.example.com.", "ns111.example.com. 8224 IN A 192.0.2.1"}},
      {"1.2.0.192.in-addr.arpa", "PTR", "NOERROR", "qr aa",
       {"1.2.0.192.in-addr.arpa. 8224 IN PTR example.com.",
        "example.com. 8224 IN NS ns111.example.com.", "ns111.example.com. 8224 IN A 192.0.2.1"}},
  };
  return cases;
}

const std::vector<MatrixCase>& FailureCases() {
  static const std::vector<MatrixCase> cases = {
      {"example.com", "AAAA", "NOERROR", "qr", {}},
      {"example.com", "TXT", "REFUSED", "qr", {}},
      {"example.org", "A", "SERVFAIL", "qr", {}},
  };
  return cases;
}

void ExpectRecords(const Parsed& parsed, const MatrixCase& c) {
  ASSERT_EQ(parsed.records.size(), c.records.size()) << parsed.all;
  for (std::size_t i = 0; i < c.records.size(); ++i) {
    EXPECT_TRUE(parsed.records[i] == c.records[i] ||
                std::regex_match(parsed.records[i], std::regex(c.records[i])))
        << parsed.records[i] << "\n" << parsed.all;
  }
}

TEST_F(AnswersTest, RealClientsReadEveryPositiveAnswerWithoutComplaint) {
  for (const RealClient& client : kClients) {
    for (const MatrixCase& c : PositiveCases()) {
      SCOPED_TRACE(std::string(client.name) + " " + c.name + " " + c.type);
      const auto result = RunCommand(client.command(port_, c.name, c.type));
      const Parsed parsed = ParseDigLike(result.output);
      EXPECT_EQ(result.status, 0) << result.output;
      EXPECT_EQ(parsed.status, c.status) << result.output;
      EXPECT_EQ(parsed.flags, c.flags) << result.output;
      ExpectRecords(parsed, c);
      EXPECT_FALSE(Complains(result.output)) << result.output;
    }
  }
}

TEST_F(AnswersTest, RealClientsReadEveryFailureAnswer) {
  for (const RealClient& client : kClients) {
    for (const MatrixCase& c : FailureCases()) {
      SCOPED_TRACE(std::string(client.name) + " " + c.name + " " + c.type);
      const auto result = RunCommand(client.command(port_, c.name, c.type));
      const Parsed parsed = ParseDigLike(result.output);
      EXPECT_EQ(parsed.status, c.status) << result.output;
      EXPECT_EQ(parsed.flags, c.flags) << result.output;
      EXPECT_TRUE(parsed.records.empty()) << result.output;
      if (*client.failureComplaint == '\0') {
        EXPECT_FALSE(Complains(result.output)) << result.output;
      } else {
        EXPECT_NE(result.output.find(client.failureComplaint), std::string::npos)
            << result.output;
      }
    }
  }
}

}  // namespace
}  // namespace lumafendns::e2e
