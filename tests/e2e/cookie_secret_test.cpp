// The server cookies' secret: a server that cannot draw one from the
// kernel does not serve. It logs why and ends with its own status before
// it binds a port or touches the status file.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "server/exit_status.h"
#include "server_under_test.h"

namespace lumafendns::e2e {
namespace {

using namespace std::chrono_literals;

TEST(CookieSecret, NoRandomSecretEndsTheServerWithItsStatusAndALogLine) {
  const std::uint16_t port = FreeUdpPort();
  WriteSettings(Settings(port, "example.com", "192.0.2.1"));
  const std::string status = ServerDir() + "/lumafenDNSStatus";
  std::filesystem::remove(status);
  const std::string log = ServerDir() + "/syslog.txt";
  std::filesystem::remove(log);
  const std::vector<std::string> environment = SyslogStandIn(log, LUMAFENDNS_NO_RANDOM);
  ServerUnderTest server;
  EXPECT_FALSE(server.Start({"-silent"}, environment)) << "the server serves without a secret";
  const std::string reason = "cannot draw the random secret of the server cookies: "
                             "Function not implemented";
  // The shell that started it sees the status and why.
  EXPECT_EQ(server.startedExitStatus(), kExitNoRandomSecret);
  EXPECT_EQ(server.errors(), "lumafendns: " + reason + "\n");
  EXPECT_EQ(server.WaitForExit(5s), kExitNoRandomSecret);
  EXPECT_EQ(FileText(log), "3 3 lumafendns: " + reason + "\n");
  EXPECT_FALSE(std::filesystem::exists(status));
  EXPECT_FALSE(UdpPortIsBound(port));
}

}  // namespace
}  // namespace lumafendns::e2e
