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
  const pid_t child = ::fork();
  if (child == 0) {
    const std::string preload =
        std::string(LUMAFENDNS_SYSLOG_STANDIN) + " " + LUMAFENDNS_NO_RANDOM;
    ::setenv("LD_PRELOAD", preload.c_str(), 1);
    ::setenv("LUMAFENDNS_TEST_SYSLOG", log.c_str(), 1);
    ::setenv("ASAN_OPTIONS", "verify_asan_link_order=0", 1);
    const std::string program = ProgramPath();
    ::execl(program.c_str(), program.c_str(), "-silent", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int started = 0;
  ::waitpid(child, &started, 0);
  ASSERT_TRUE(WIFEXITED(started) && WEXITSTATUS(started) == 0) << started;
  // The process that called setsid and the detached server are left to
  // reap: the server's status is 7, its parent's 0.
  std::vector<int> statuses;
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (statuses.size() < 2 && std::chrono::steady_clock::now() < deadline) {
    const auto reaped = ReapServersButWithStatus(-1, 5s);
    if (!reaped) {
      ServerUnderTest serving;  // stopped as it goes
      ASSERT_TRUE(serving.Adopt());
      FAIL() << "the server serves without a secret";
    }
    statuses.insert(statuses.end(), reaped->begin(), reaped->end());
    std::this_thread::sleep_for(2ms);
  }
  ASSERT_EQ(statuses.size(), 2u);
  EXPECT_EQ(std::count(statuses.begin(), statuses.end(), kExitNoRandomSecret), 1);
  EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 0), 1);
  EXPECT_EQ(FileText(log),
            "3 3 lumafendns: cannot draw the random secret of the server cookies: "
            "Function not implemented\n");
  EXPECT_FALSE(std::filesystem::exists(status));
  EXPECT_FALSE(UdpPortIsBound(port));
}

}  // namespace
}  // namespace lumafendns::e2e
