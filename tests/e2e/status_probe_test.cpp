// lumafendns-status --probe against the real server: OK while it runs,
// with its SOA query counted in the status file; CRITICAL once it is
// stopped, in each of the three formats.
#include <gtest/gtest.h>

#include <string>

#include "server_under_test.h"

namespace lumafendns::e2e {
namespace {

// Drops standard error, so the checks below, some of them on the exact text, see standard output
// alone.
CommandResult Status(const std::string& arguments) {
  return RunCommand(std::string(LUMAFENDNS_STATUS_PROGRAM) + " " + arguments + " 2>/dev/null");
}

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST(StatusProbe, TellsARunningServerFromAStoppedOne) {
  const std::uint16_t port = FreeUdpPort();
  ASSERT_NE(port, 0);
  WriteSettings(Settings(port, "lumafen.net", "10.0.2.1"));
  ServerUnderTest server;
  ASSERT_TRUE(server.Start());
  ASSERT_TRUE(server.WaitUntilServing(port));

  const CommandResult ok = Status("--probe");
  EXPECT_EQ(ok.status, 0) << ok.output;
  EXPECT_TRUE(ok.output.starts_with("OK: lumafen.net SOA answered in ")) << ok.output;
  EXPECT_TRUE(ok.output.ends_with(" ms\n")) << ok.output;
  const CommandResult metrics = Status("--probe --prometheus");
  EXPECT_EQ(metrics.status, 0);
  const std::string label = "{port=\"" + std::to_string(port) + "\"";
  EXPECT_TRUE(Has(metrics.output, "\nlumafendns_up" + label + "} 1\n")) << metrics.output;
  EXPECT_TRUE(Has(metrics.output, "\nlumafendns_probe_seconds" + label + "} 0.")) << metrics.output;
  EXPECT_TRUE(Has(metrics.output, "lumafendns_queries_total" + label + ",type=\"soa\"} "))
      << metrics.output;
  const CommandResult json = Status("--probe --json");
  EXPECT_EQ(json.status, 0);
  EXPECT_TRUE(Has(json.output, ",\"probe\":{\"up\":true,\"seconds\":0.")) << json.output;
  // Three SOA queries, and the start-up.
  const StatusRecord counted = StatusOnceCounted(4);
  EXPECT_EQ(counted.soaCount, 3u);

  server.Stop();
  const std::string where = "127.0.0.1:" + std::to_string(port);
  const CommandResult stopped = Status("--probe");
  EXPECT_EQ(stopped.status, 2);
  EXPECT_EQ(stopped.output,
            "CRITICAL: " + where + " refused the query at once: no server listens on that UDP port\n");
  const CommandResult down = Status("--probe --prometheus");
  EXPECT_EQ(down.status, 2);
  EXPECT_TRUE(Has(down.output, "\nlumafendns_up" + label + "} 0\n")) << down.output;
  EXPECT_TRUE(Has(down.output, "lumafendns_status_total" + label + "} 4\n")) << down.output;
  const CommandResult downJson = Status("--probe --json");
  EXPECT_EQ(downJson.status, 2);
  EXPECT_TRUE(Has(downJson.output, "\"up\":false")) << downJson.output;
}

// A domain of 49 characters, one more than the status record keeps: the
// probe asks the server for the name it serves, read from the settings
// file beside the status file.
TEST(StatusProbe, AsksForTheWholeOfA49CharacterDomain) {
  const std::uint16_t port = FreeUdpPort();
  ASSERT_NE(port, 0);
  const std::string domain = std::string(31, 'a') + "." + std::string(17, 'b');
  ASSERT_EQ(domain.size(), 49u);
  WriteSettings(Settings(port, domain, "10.0.2.1"));
  ServerUnderTest server;
  ASSERT_TRUE(server.Start());
  ASSERT_TRUE(server.WaitUntilServing(port));
  const CommandResult ok = Status("--probe");
  EXPECT_EQ(ok.status, 0) << ok.output;
  EXPECT_TRUE(ok.output.starts_with("OK: " + domain + " SOA answered in ")) << ok.output;
}

}  // namespace
}  // namespace lumafendns::e2e
