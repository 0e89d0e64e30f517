// The harness itself, where a fault of the program must show as a failure
// rather than as a test that hangs (and, killed by its timeout, leaves its
// servers running).
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "server_under_test.h"

namespace lumafendns::e2e {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A started process that exits while a child of its own keeps its
// standard output and error open: its output is read for a bounded time,
// and what is missing is said.
TEST(Harness, AStartedProcessWhoseOutputStaysOpenIsWaitedForInBoundedTime) {
  const TempFile script, childPid;
  std::ofstream(script.path()) << "#!/bin/sh\necho started\nsleep 30 &\necho $! >" +
                                      childPid.path() + "\nexit 0\n";
  std::filesystem::permissions(script.path(), std::filesystem::perms::owner_all);
  ServerUnderTest started(script.path());
  started.UseServiceUser(std::nullopt);
  EXPECT_FALSE(started.Launch());  // no server: nothing of the program's
  const auto before = Clock::now();
  EXPECT_EQ(started.WaitForStarted(5s), 0);
  EXPECT_LT(Clock::now() - before, 10s);
  EXPECT_EQ(started.banner(), "started\n");
  EXPECT_NE(started.errors().find("still held open"), std::string::npos) << started.errors();
  const pid_t child = std::stoi("0" + childPid.text());
  ASSERT_GT(child, 0);
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
}

}  // namespace
}  // namespace lumafendns::e2e
