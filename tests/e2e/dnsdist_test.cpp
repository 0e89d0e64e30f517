// dnsdist, the load balancer, in front of the server with its default
// health check: it asks a.root-servers.net. A every second, and a server
// that answers it with SERVFAIL is taken out of service. The refusal that
// the server gives keeps it up, and queries pass through.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "dig_output.h"
#include "resolvers.h"
#include "server_under_test.h"

namespace lumafendns::e2e {
namespace {

using namespace std::chrono_literals;

// dnsdist in the foreground, on its own loopback port, with one backend
// (`zones.server`, address and port) checked every second.
std::string DnsdistConfig(const std::string&, std::uint16_t port, const ResolverZones& zones) {
  return "setLocal('127.0.0.1:" + std::to_string(port) + "')\n"
         "newServer({address='" + zones.server + "', checkInterval=1})\n"
         "setSecurityPollSuffix('')\n";
}

const Resolver kDnsdist{
    "dnsdist", "/usr/bin/dnsdist", "dnsdist.conf", DnsdistConfig,
    [](const std::string&, const std::string& config) {
      return std::vector<std::string>{"--supervised", "--disable-syslog", "-C", config};
    }};

TEST(Dnsdist, DefaultHealthCheckKeepsTheServerUpAndQueriesPass) {
  const std::uint16_t port = FreeUdpPort();
  WriteSettings(Settings(port, "example.com", "192.0.2.1"));
  ServerUnderTest server;
  ASSERT_TRUE(server.Start());
  ASSERT_TRUE(server.WaitUntilServing(port));
  ResolverProcess dnsdist(kDnsdist, std::string(LUMAFENDNS_BUILD_DIR) + "/tests/dnsdist");
  ASSERT_EQ(dnsdist.Start(FreeUdpPort(), {"", "", "127.0.0.1:" + std::to_string(port)}), "");
  // Three health checks, and the server counted them.
  std::this_thread::sleep_for(3500ms);
  const std::optional<StatusRecord> checked = ReadStatus();
  ASSERT_TRUE(checked.has_value());
  EXPECT_GE(checked->addressCount, 3u) << "the health checks did not reach the server";
  for (const char* type : {"A", "MX"}) {
    const auto result = RunCommand("dig @127.0.0.1 -p " + std::to_string(dnsdist.port()) +
                                   " +tries=1 +time=2 example.com " + type);
    const Parsed parsed = ParseDigLike(result.output);
    EXPECT_EQ(parsed.status, "NOERROR") << result.output << dnsdist.Log();
    EXPECT_EQ(parsed.answer.size(), 1u) << result.output;
  }
  dnsdist.Stop();
  const std::string log = dnsdist.Log();
  EXPECT_EQ(log.find("'down'"), std::string::npos) << log;
}

}  // namespace
}  // namespace lumafendns::e2e
