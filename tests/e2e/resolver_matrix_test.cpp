// The server behind four real resolvers, as the internet meets it: Unbound,
// BIND 9 named, Knot Resolver and the PowerDNS Recursor each take it as the
// authoritative server of example.com and of the host's reverse zone, and
// must get the server's data, cache its negative answers and find nothing
// to complain about.
//
// Resolvers follow the server's own name-server record to the host
// address, 192.0.2.1. So this program runs in a network namespace of its
// own: only its loopback device is up, it carries the host address, and
// the server serves port 53 on it. No query can leave the machine.
#include <gtest/gtest.h>

#include <sched.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <regex>
#include <sstream>
#include <thread>

#include "dig_output.h"
#include "resolvers.h"
#include "server_under_test.h"

namespace lumafendns::e2e {
namespace {

using namespace std::chrono_literals;

constexpr const char* kHost = "192.0.2.1";
const ResolverZones kZones{"example.com", "2.0.192.in-addr.arpa", kHost};

// Leaves the machine's network for a namespace of its own: the server and
// the resolvers, started afterwards, are in it too. Empty when done,
// otherwise what went wrong.
std::string EnterOwnNetwork() {
  if (::unshare(CLONE_NEWNET) != 0) {
    return std::string("a network namespace of its own needs CAP_SYS_ADMIN: ") +
           std::strerror(errno);
  }
  const auto up = RunCommand("ip link set lo up");
  if (up.status != 0) return up.output;
  const auto added = RunCommand(std::string("ip address add ") + kHost + "/32 dev lo");
  if (added.status != 0) return added.output;
  // Nothing but loopback is up, and no route leads anywhere else.
  const auto links = RunCommand("ip -o link show up");
  if (!std::regex_match(links.output, std::regex(R"(1: lo: [^\n]*\n)"))) {
    return "devices up: " + links.output;
  }
  const auto routes = RunCommand("ip route show; ip -6 route show | grep -v '^::1 '");
  if (!routes.output.empty()) return "routes: " + routes.output;
  return "";
}

// TCP connections to the server's port, open or lately closed (the
// system keeps closed ones in TIME-WAIT for a minute).
std::size_t TcpConnectionsToTheServer() {
  const auto listed = RunCommand("ss -Htn state all '( sport = :53 or dport = :53 )' | grep -vc LISTEN");
  return static_cast<std::size_t>(std::atoi(listed.output.c_str()));
}

std::string StatusText(const StatusRecord& s) {
  std::ostringstream text;
  text << "total " << s.totalCount << ", address " << s.addressCount << ", soa "
       << s.soaCount << ", mx " << s.mxCount << ", ns " << s.nsCount << ", ptr "
       << s.ptrCount << ", other " << s.otherCount;
  return text.str();
}

// The status record once the server has been quiet for a while: a
// resolver may ask more than the one question it was given (the name
// server's addresses, for one) and does so right after its answer.
StatusRecord QuietStatus() {
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  auto last = ReadStatus();
  auto since = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(20ms);
    const auto now = ReadStatus();
    if (!now || !last || now->totalCount != last->totalCount) {
      last = now;
      since = std::chrono::steady_clock::now();
    } else if (std::chrono::steady_clock::now() - since >= 300ms) {
      break;
    }
  }
  return last.value_or(StatusRecord{});
}

std::string Escaped(const std::string& text) {
  return std::regex_replace(text, std::regex(R"([.\\^$|()\[\]{}*+?])"), "\\$&");
}

const char* const kSoaData =
    R"(ns111\.example\.com\. hm\.example\.com\. \d+ 14400 7200 1200000 86400)";

// A question and the answer section the resolver hands on; none for a
// negative answer, which carries the zone's SOA in its authority section.
struct Lookup {
  const char* name;
  const char* type;
  std::vector<std::string> answer;  // regular expressions, without the TTL
  const char* status = "NOERROR";   // NXDOMAIN: no answer, the zone's SOA
};

class ResolverMatrix : public ::testing::TestWithParam<const Resolver*> {
 protected:
  static void SetUpTestSuite() {
    networkFailure_ = EnterOwnNetwork();
    if (!networkFailure_.empty()) return;
    WriteSettings(Settings(53, kZones.domain, kHost));
    server_ = new ServerUnderTest;
    if (!server_->Start() || !server_->WaitUntilServing(53)) {
      delete server_;
      server_ = nullptr;
    }
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }

  void SetUp() override {
    ASSERT_EQ(networkFailure_, "") << "no network namespace of its own";
    ASSERT_NE(server_, nullptr) << "the server did not start on port 53";
    StartResolver();
  }
  void TearDown() override { StopAndReadLog(); }

  void StartResolver(const ResolverZones& zones = kZones) {
    const std::string dir =
        std::string(LUMAFENDNS_RESOLVER_DIR) + "/" + GetParam()->name;
    resolver_ = std::make_unique<ResolverProcess>(*GetParam(), dir);
    const std::string failure = resolver_->Start(FreeUdpPort(), zones);
    ASSERT_EQ(failure, "");
  }

  // Stops the resolver and checks what it logged: its exchanges with the
  // server (so the log is the verbose one), and no complaint about them.
  void StopAndReadLog() {
    if (!resolver_) return;
    resolver_->Stop();
    const std::string log = resolver_->Log();
    EXPECT_NE(log.find(kHost), std::string::npos)
        << GetParam()->name << " logged no exchange with the server: "
        << resolver_->logPath();
    const std::vector<std::string> complaints = ComplaintLines(log);
    std::string shown;
    for (std::size_t i = 0; i < complaints.size() && i < 10; ++i) shown += complaints[i] + "\n";
    EXPECT_TRUE(complaints.empty()) << GetParam()->name << " complained " << complaints.size()
                                    << " times, in " << resolver_->logPath() << ":\n"
                                    << shown;
    resolver_.reset();
  }

  Parsed Ask(const std::string& name, const std::string& type) const {
    const auto result = RunCommand("dig @127.0.0.1 -p " + std::to_string(resolver_->port()) +
                                       " +time=5 +tries=1 " + name + " " + type,
                                   15);
    return ParseDigLike(result.output);
  }

  // Asks `lookup` and checks the resolver's answer.
  void ExpectAnswer(const Lookup& lookup) const {
    const Parsed parsed = Ask(lookup.name, lookup.type);
    bool right = parsed.status == lookup.status && parsed.answer.size() == lookup.answer.size();
    for (std::size_t i = 0; right && i < lookup.answer.size(); ++i) {
      right = std::regex_match(parsed.answer[i],
                               std::regex(Escaped(lookup.name) + R"(\. \d+ IN )" + lookup.type +
                                              " " + lookup.answer[i],
                                          std::regex::icase));
    }
    if (right && lookup.answer.empty()) {
      right = parsed.authority.size() == 1 &&
              std::regex_match(parsed.authority[0],
                               std::regex(std::string(R"(example\.com\. \d+ IN SOA )") + kSoaData));
    }
    EXPECT_TRUE(right) << GetParam()->name << ", " << lookup.name << " " << lookup.type << ": "
                       << Summary(parsed);
  }

  static std::string Summary(const Parsed& parsed) {
    if (parsed.status.empty()) return "no answer\n" + parsed.all;
    std::string text = parsed.status;
    for (const auto& [title, section] : {std::pair{" | answer: ", &parsed.answer},
                                         std::pair{" | authority: ", &parsed.authority}}) {
      text += title;
      for (const std::string& record : *section) text += record + "; ";
    }
    return text;
  }

  static std::string networkFailure_;
  static ServerUnderTest* server_;
  std::unique_ptr<ResolverProcess> resolver_;
};

std::string ResolverMatrix::networkFailure_;
ServerUnderTest* ResolverMatrix::server_ = nullptr;

TEST_P(ResolverMatrix, HandsOnTheServersData) {
  // In this order: the SOA question of a name under the domain must not
  // make that name a zone of its own for the questions after it.
  const Lookup lookups[] = {
      {"example.com", "A", {R"(192\.0\.2\.1)"}},
      {"example.com", "NS", {R"(ns111\.example\.com\.)"}},
      {"example.com", "MX", {R"(10 mail\.example\.com\.)"}},
      {"example.com", "SOA", {kSoaData}},
      {"1.2.0.192.in-addr.arpa", "PTR", {R"(example\.com\.)"}},
      {"www.example.com", "A", {R"(192\.0\.2\.1)"}},
      {"www.example.com", "SOA", {}},
      {"www.example.com", "MX", {R"(10 mail\.example\.com\.)"}},
      {"www.example.com", "A", {R"(192\.0\.2\.1)"}},
      {"mail.example.com", "MX", {R"(10 mail\.example\.com\.)"}},
  };
  const std::size_t tcpBefore = TcpConnectionsToTheServer();
  for (const Lookup& lookup : lookups) ExpectAnswer(lookup);
  // A resolver held to TCP asked over TCP: new connections to port 53.
  if (GetParam()->overTcp) {
    EXPECT_GT(TcpConnectionsToTheServer(), tcpBefore);
  }
}

// No data for every type the server has no records of, and the second ask
// served from the resolver's cache: the server's counters do not move.
TEST_P(ResolverMatrix, CachesEveryNoDataAnswer) {
  std::vector<Lookup> lookups;
  for (const char* name : {"example.com", "www.example.com"}) {
    for (const char* type : {"AAAA", "TXT", "CAA", "HTTPS"}) lookups.push_back({name, type, {}});
  }
  lookups.push_back({"www.example.com", "SOA", {}});
  lookups.push_back({"www.example.com", "NS", {}});
  lookups.push_back({"a.b.example.com", "A", {}, "NXDOMAIN"});
  lookups.push_back({"x._domainkey.www.example.com", "TXT", {}, "NXDOMAIN"});
  // Each asked again at once: kresd keeps an empty answer that carries an
  // OPT record for 5 seconds only.
  for (const Lookup& lookup : lookups) {
    ExpectAnswer(lookup);
    SCOPED_TRACE(std::string("again: ") + lookup.name + " " + lookup.type);
    const StatusRecord before = QuietStatus();
    ExpectAnswer(lookup);
    EXPECT_EQ(StatusText(QuietStatus()), StatusText(before));
  }
}

// ANY asked first, of a fresh resolver: the answer holds the A record (or
// the PTR record), and the questions after it are answered. BIND caches an
// empty answer to ANY as "no records of any type" and would answer every
// other type with no data from it, asking the server nothing. kresd
// answers ANY itself, with SERVFAIL, and asks nothing.
TEST_P(ResolverMatrix, AnswersEveryTypeAfterAnAnyQuestion) {
  const bool resolvesAny = GetParam() != &kKresd;
  auto expectAny = [&](const std::string& name, const std::string& record) {
    const Parsed any = Ask(name, "ANY");
    if (!resolvesAny) return;
    EXPECT_EQ(any.status, "NOERROR") << Summary(any);
    // BIND adds what else it holds for the name, the NS from the
    // authority section.
    const std::regex wanted(Escaped(name) + R"(\. \d+ IN )" + record, std::regex::icase);
    EXPECT_TRUE(std::any_of(any.answer.begin(), any.answer.end(),
                            [&](const std::string& r) { return std::regex_match(r, wanted); }))
        << name << " ANY: " << Summary(any);
  };
  for (const char* name : {"example.com", "mail.example.com"}) {
    SCOPED_TRACE(name);
    expectAny(name, R"(A 192\.0\.2\.1)");
    ExpectAnswer({name, "A", {R"(192\.0\.2\.1)"}});
    ExpectAnswer({name, "MX", {R"(10 mail\.example\.com\.)"}});
  }
  ExpectAnswer({"example.com", "NS", {R"(ns111\.example\.com\.)"}});
  expectAny("1.2.0.192.in-addr.arpa", R"(PTR example\.com\.)");
  ExpectAnswer({"1.2.0.192.in-addr.arpa", "PTR", {R"(example\.com\.)"}});
}

// The reverse name configured as a stub zone of its own: its SOA and NS
// are the server's.
TEST_P(ResolverMatrix, ServesTheReverseNameAsAZone) {
  resolver_->Stop();  // unused: started with the usual zones
  resolver_.reset();
  StartResolver(ResolverZones{kZones.domain, "1.2.0.192.in-addr.arpa", kHost});
  const Parsed soa = Ask("1.2.0.192.in-addr.arpa", "SOA");
  ASSERT_EQ(soa.answer.size(), 1u) << Summary(soa);
  EXPECT_TRUE(std::regex_match(
      soa.answer[0], std::regex(std::string(R"(1\.2\.0\.192\.in-addr\.arpa\. \d+ IN SOA )") +
                                kSoaData)))
      << Summary(soa);
  const Parsed ns = Ask("1.2.0.192.in-addr.arpa", "NS");
  ASSERT_EQ(ns.answer.size(), 1u) << Summary(ns);
  EXPECT_TRUE(std::regex_match(
      ns.answer[0], std::regex(R"(1\.2\.0\.192\.in-addr\.arpa\. \d+ IN NS ns111\.example\.com\.)")))
      << Summary(ns);
}

// Each case pattern of the reverse name, asked of a fresh resolver, so
// that the server itself answers it.
TEST_P(ResolverMatrix, FindsThePointerUnderAnyLetterCase) {
  const char* const names[] = {"1.2.0.192.in-addr.arpa", "1.2.0.192.IN-ADDR.ARPA",
                               "1.2.0.192.In-AdDr.aRpA", "1.2.0.192.iN-aDdR.ArPa"};
  for (const char* name : names) {
    if (name != names[0]) {
      StopAndReadLog();
      StartResolver();
    }
    const std::uint32_t before = QuietStatus().totalCount;
    ExpectAnswer({name, "PTR", {R"(example\.com\.)"}});
    EXPECT_GT(QuietStatus().totalCount, before) << name << " did not reach the server";
  }
}

INSTANTIATE_TEST_SUITE_P(, ResolverMatrix,
                         ::testing::Values(&kUnbound, &kNamed, &kKresd, &kPdnsRecursor,
                                           &kUnboundTcp, &kNamedTcp),
                         [](const auto& info) { return std::string(info.param->name); });

}  // namespace
}  // namespace lumafendns::e2e
