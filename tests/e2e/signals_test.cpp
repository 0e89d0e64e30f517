// The server has no signal handlers: SIGTERM and SIGINT stop it, and so
// does every other signal whose default is to end a process, SIGHUP
// included (nothing reloads it); SIGSTOP and SIGCONT pause it and let it
// go on. What the systemd unit does after each is install_test's.
#include <gtest/gtest.h>

#include <signal.h>
#include <string.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "server_under_test.h"

namespace lumafendns::e2e {
namespace {

using namespace std::chrono_literals;
using test::Query;

TEST(Signals, EachEndsTheServer) {
  for (const int signal : {SIGTERM, SIGINT, SIGHUP, SIGUSR1, SIGUSR2, SIGALRM, SIGPIPE}) {
    SCOPED_TRACE(::strsignal(signal));
    const std::uint16_t port = FreeUdpPort();
    WriteSettings(Settings(port));
    ServerUnderTest server;
    ASSERT_TRUE(server.Start());
    ASSERT_TRUE(server.WaitUntilServing(port));
    server.Kill(signal);
    // -1: it did not exit, a signal ended it.
    EXPECT_EQ(server.WaitForExit(2s), std::optional<int>(-1));
  }
}

// Whether every thread of `pid` is stopped, waiting up to 2 s: a stop
// reaches the threads of a process one by one, after kill returns.
bool AllThreadsStopped(pid_t pid) {
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  const auto deadline = std::chrono::steady_clock::now() + 2s;
  while (std::chrono::steady_clock::now() < deadline) {
    bool all = true;
    for (const auto& task : std::filesystem::directory_iterator(tasks)) {
      std::ifstream in(task.path() / "stat");
      std::string stat;
      std::getline(in, stat);
      const std::size_t end = stat.rfind(')');
      all = all && end != std::string::npos && end + 2 < stat.size() && stat[end + 2] == 'T';
    }
    if (all) return true;
    std::this_thread::sleep_for(1ms);
  }
  return false;
}

TEST(Signals, StopPausesAndContinueResumes) {
  const std::uint16_t port = FreeUdpPort();
  WriteSettings(Settings(port));
  ServerUnderTest server;
  ASSERT_TRUE(server.Start());
  ASSERT_TRUE(server.WaitUntilServing(port));
  const Client client;
  server.Kill(SIGSTOP);
  ASSERT_TRUE(AllThreadsStopped(server.pid()));
  client.Send(port, Query("example.com", 1));
  EXPECT_FALSE(client.Receive(300ms).has_value()) << "answered while stopped";
  server.Kill(SIGCONT);
  EXPECT_TRUE(client.Receive(2000ms).has_value()) << "the waiting query was not answered";
  EXPECT_FALSE(server.WaitForExit(100ms).has_value());
}

}  // namespace
}  // namespace lumafendns::e2e
