// lumafendns-status --probe: what it makes of each kind of reply from a
// stand-in on loopback, and of a record it cannot ask for; the answer that
// counts as OK is the one the server's own request path gives.
#include <gtest/gtest.h>
#include <netinet/in.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include "loopback_socket.h"
#include "server/request_path.h"
#include "server/settings.h"
#include "status/probe.h"
#include "temp_dir.h"

namespace lumafendns::test {
namespace {

using namespace std::chrono_literals;

constexpr auto kWait = 300ms;

StatusRecord RecordFor(const std::string& domain, std::int32_t port) {
  StatusRecord record;
  // As the record holds it: the first 48 bytes, zero-filled after.
  std::memcpy(record.domainName.data(), domain.data(),
              std::min(domain.size(), record.domainName.size()));
  record.portNumber = port;
  return record;
}

std::string SettingsText(const std::string& domain) {
  return "127.0.0.1\n5300\n" + domain + "\n10.0.2.1\n";
}

// What the server's request path answers `query` with, serving `domain`.
Bytes ServerAnswer(const Bytes& query, const std::string& domain = "lumafen.net") {
  TempDir dir;
  ServerSettings settings;
  LoadSettingsFrom(dir.Write("s", SettingsText(domain)).c_str(), settings);
  return RequestPathAnswer(settings, query);
}

// The query as a response, with `rcode` and no records.
Bytes Reflected(const Bytes& query, std::uint8_t rcode) {
  Bytes reply = query;
  reply[2] |= 0x80;
  reply[3] = rcode;
  return reply;
}

// A socket on loopback that takes one query and sends back what `replies`
// makes of it, then closes when the test ends.
class StandIn {
 public:
  explicit StandIn(std::function<std::vector<Bytes>(const Bytes&)> replies)
      : thread_([this, replies] {
          pollfd p{socket_.fd, POLLIN, 0};
          if (::poll(&p, 1, 3000) != 1) return;
          Bytes query(4096);
          sockaddr_in from{};
          socklen_t length = sizeof from;
          const ssize_t n = ::recvfrom(socket_.fd, query.data(), query.size(), 0,
                                       reinterpret_cast<sockaddr*>(&from), &length);
          query.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
          for (const Bytes& reply : replies(query)) {
            ::sendto(socket_.fd, reply.data(), reply.size(), 0,
                     reinterpret_cast<const sockaddr*>(&from), length);
          }
        }) {}
  ~StandIn() { thread_.join(); }
  std::uint16_t port() const { return ntohs(socket_.address.sin_port); }
  const sockaddr_in& address() const { return socket_.address; }

 private:
  LoopbackSocket socket_;
  std::thread thread_;
};

TEST(StatusProbe, EachKindOfReply) {
  using Replies = std::function<std::vector<Bytes>(const Bytes&)>;
  const struct {
    const char* label;
    Replies replies;
    const char* line;  // after "127.0.0.1:PORT" is put for PORT
    bool waitsItOut;
  } cases[] = {
      {"the server's answer", [](const Bytes& q) { return std::vector<Bytes>{ServerAnswer(q)}; },
       "OK: lumafen.net SOA answered in ", false},
      {"a failure", [](const Bytes& q) { return std::vector<Bytes>{Reflected(q, 2)}; },
       "CRITICAL: lumafen.net SOA gets SERVFAIL from 127.0.0.1:PORT", false},
      {"no record", [](const Bytes& q) { return std::vector<Bytes>{Reflected(q, 0)}; },
       "CRITICAL: lumafen.net SOA gets no record from 127.0.0.1:PORT", false},
      {"another ID, and the query itself",
       [](const Bytes& q) {
         Bytes otherId = ServerAnswer(q);
         otherId[1] ^= 1;
         return std::vector<Bytes>{otherId, q};
       },
       "CRITICAL: no answer from 127.0.0.1:PORT within 0.3 s", true},
      {"silence", [](const Bytes&) { return std::vector<Bytes>{}; },
       "CRITICAL: no answer from 127.0.0.1:PORT within 0.3 s", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const StandIn standIn(c.replies);
    const ProbeResult result =
        ProbeServer(RecordFor("lumafen.net", standIn.port()), "/nonexistent", kWait);
    std::string line = c.line;
    const std::size_t at = line.find("PORT");
    if (at != std::string::npos) line.replace(at, 4, std::to_string(standIn.port()));
    EXPECT_EQ(ProbeLine(result).substr(0, line.size()), line);
    EXPECT_EQ(result.answered, line.starts_with("OK"));
    if (c.waitsItOut) {
      EXPECT_GE(result.seconds, 0.3);
    } else {
      EXPECT_LT(result.seconds, 0.3);
    }
    EXPECT_LT(result.seconds, 1.0);
  }
}

TEST(StatusProbe, RecordsItCannotAskFor) {
  // A port nothing listens on: the refusal ends the wait at once.
  std::uint16_t closed = 0;
  {
    const LoopbackSocket socket;
    closed = ntohs(socket.address.sin_port);
  }
  const struct {
    StatusRecord record;
    std::string line;
  } cases[] = {
      {RecordFor("lumafen.net", closed),
       "CRITICAL: 127.0.0.1:" + std::to_string(closed) +
           " refused the query at once: no server listens on that UDP port"},
      {RecordFor("lumafen.net", 0),
       "CRITICAL: the status record's port 0 is the one the system picked at start-up: it "
       "cannot be probed"},
      {RecordFor("lumafen..net", 5300),
       "CRITICAL: the domain name \"lumafen..net\" of the status record cannot be asked"},
  };
  for (const auto& c : cases) {
    const ProbeResult result = ProbeServer(c.record, "/nonexistent", kWait);
    EXPECT_EQ(ProbeLine(result), c.line);
    EXPECT_FALSE(result.answered);
    EXPECT_LT(result.seconds, 0.3) << c.line;
  }
}

// The record keeps 48 bytes of the domain name, the server 49: a full
// field may stand for a longer name, which only the settings file beside
// the status file tells.
TEST(StatusProbe, AFullDomainFieldIsTakenFromTheSettings) {
  const std::string first(31, 'a');
  const std::string of48 = first + "." + std::string(16, 'b');
  const std::string of49 = of48 + "c";
  const std::string of47 = first + "." + std::string(15, 'b');
  const struct {
    const char* label;
    std::string inRecord;       // what the server was started with
    std::optional<std::string> settings;  // the settings file's domain now
    std::string asked;          // the name the stand-in must be asked, or ""
    std::string line;           // for a name not asked
  } cases[] = {
      {"49 characters", of49, of49, of49, ""},
      {"48 characters", of48, of48, of48, ""},
      {"47: the record says it all", of47, std::nullopt, of47, ""},
      {"47: the record says it all, whatever the settings", of47, std::string("lumafen.net"),
       of47, ""},
      {"no settings file", of49, std::nullopt, "",
       "CRITICAL: the status record keeps only the first 48 characters of the domain name, \"" +
           of48 + "\", and the settings file \"DIR/lumafendns.set\" cannot be read: the name "
           "the server serves cannot be known"},
      {"settings changed since", of49, std::string("lumafen.net"), "",
       "CRITICAL: the status record keeps only the first 48 characters of the domain name, \"" +
           of48 + "\", and the settings file \"DIR/lumafendns.set\" holds another: the name "
           "the server serves cannot be known"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    if (c.settings) dir.Write("lumafendns.set", SettingsText(*c.settings));
    const std::string settingsPath = SettingsBeside(dir.File("lumafenDNSStatus"));
    EXPECT_EQ(settingsPath, dir.File("lumafendns.set"));
    Bytes asked;
    const StandIn standIn([&](const Bytes& q) {
      asked = q;
      return std::vector<Bytes>{ServerAnswer(q, c.inRecord)};
    });
    const ProbeResult result =
        ProbeServer(RecordFor(c.inRecord, standIn.port()), settingsPath, kWait);
    if (c.asked.empty()) {
      std::string line = c.line;
      line.replace(line.find("DIR"), 3, dir.path().string());
      EXPECT_EQ(ProbeLine(result), line);
      // Wake the stand-in, which waits for one query.
      const LoopbackSocket waker;
      ::sendto(waker.fd, "x", 1, 0, reinterpret_cast<const sockaddr*>(&standIn.address()),
               sizeof(sockaddr_in));
      continue;
    }
    EXPECT_EQ(ProbeLine(result).substr(0, 4 + c.asked.size() + 13),
              "OK: " + c.asked + " SOA answered")
        << ProbeLine(result);
    const Bytes name = WireName(c.asked);
    ASSERT_GE(asked.size(), 12 + name.size());
    EXPECT_EQ(ToHex(Bytes(asked.begin() + 12, asked.begin() + 12 + static_cast<std::ptrdiff_t>(
                                                                       name.size()))),
              ToHex(name));
  }
}

}  // namespace
}  // namespace lumafendns::test
