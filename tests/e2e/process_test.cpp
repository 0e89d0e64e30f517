// The real program as a user starts it: banner, detaching and the
// descriptors it leaves, status file, the 12-byte threshold, pacing, the
// tries for a socket, and every start that fails (a port that is taken, a
// fork refused, a server killed before it serves), which the started
// process reports, and an exception that ends a serving server.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <thread>

#include "lumafendns_config.h"
#include "server_under_test.h"

namespace lumafendns::e2e {
namespace {

using namespace std::chrono_literals;
using test::Query;

class ProcessTest : public ::testing::Test {
 protected:
  void StartServing(const std::vector<std::string>& arguments = {"-silent"}) {
    port_ = FreeUdpPort();
    ASSERT_NE(port_, 0);
    WriteSettings(Settings(port_));
    ASSERT_TRUE(server_.Start(arguments));
    ASSERT_TRUE(server_.WaitUntilServing(port_));
  }
  std::uint16_t port_ = 0;
  ServerUnderTest server_;
  Client client_;
};

TEST_F(ProcessTest, BannerOnlyWithoutArguments) {
  StartServing({});
  EXPECT_NE(server_.banner().find("Lumafen DNS Server"), std::string::npos);
  EXPECT_NE(server_.banner().find("This is the test version 1.2.0 for FreeBSD-6"),
            std::string::npos);
  EXPECT_EQ(server_.banner().rfind("\n\n", 1), 0u);
  EXPECT_NE(server_.banner().find(std::string(50, '*') + " \n"), std::string::npos);
  server_.Stop();
  for (const char* argument : {"-silent", "anything", ""}) {
    ServerUnderTest quiet;
    ASSERT_TRUE(quiet.Start({argument})) << argument;
    EXPECT_EQ(quiet.banner(), "") << argument;
  }
}

TEST_F(ProcessTest, StartedProcessExitsZeroAtOnceAndServerRunsDetached) {
  StartServing();
  EXPECT_EQ(server_.startedExitStatus(), 0);
  EXPECT_LT(server_.startedRunTime(), 2000ms);
  EXPECT_NE(::getsid(server_.pid()), ::getsid(0));  // no controlling terminal
  EXPECT_FALSE(server_.WaitForExit(100ms).has_value());  // still running
  const auto answer = client_.Ask(port_, Query("example.com", 1));
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->size(), 81u);
}

TEST_F(ProcessTest, PortInUseFailsTheStartWithItsStatusAndReason) {
  const int taken = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  ASSERT_EQ(::bind(taken, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  socklen_t length = sizeof address;
  ::getsockname(taken, reinterpret_cast<sockaddr*>(&address), &length);
  const std::string port = std::to_string(ntohs(address.sin_port));
  const std::string whole = "127.0.0.1\n" + port + "\nexample.com\n192.0.2.1\n";
  struct Case {
    const char* label;
    std::string settings;
    std::vector<std::string> arguments;
    int exitStatus;
  } const cases[] = {
      {"settings read whole", whole, {"-silent"}, 3},
      {"settings read whole, with the banner", whole, {}, 3},
      {"no host address", "127.0.0.1\n" + port + "\nexample.com\n", {"-silent"}, 1},
  };
  const std::string log = ServerDir() + "/syslog.txt";
  const std::string statusFile = ServerDir() + "/lumafenDNSStatus";
  const std::string reason = "cannot bind UDP port " + port + ": Address already in use";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    WriteSettings(c.settings);
    std::filesystem::remove(log);
    std::filesystem::remove(statusFile);
    ServerUnderTest server;
    EXPECT_FALSE(server.Start(c.arguments, SyslogStandIn(log)));
    // The shell that started it sees the server's status and why.
    EXPECT_EQ(server.startedExitStatus(), c.exitStatus);
    EXPECT_EQ(server.errors(), "lumafendns: " + reason + "\n");
    EXPECT_EQ(server.banner().find("Lumafen DNS Server") != std::string::npos,
              c.arguments.empty());
    EXPECT_EQ(server.WaitForExit(5s), c.exitStatus);
    // One line to the system log, facility daemon (3), priority err (3).
    EXPECT_EQ(FileText(log), "3 3 lumafendns: " + reason + "\n");
    // The port is tried before the status file is opened.
    EXPECT_FALSE(std::filesystem::exists(statusFile));
  }
  ::close(taken);
}

// A fork refused by the process limit of a user of the test's own, in
// the started process (one process allowed) and in its child (two).
TEST_F(ProcessTest, ForkThatFailsIsLoggedAndFailsTheStart) {
  constexpr const char* kUid = "64997";  // no other process runs as it
  // The program and the stand-in copied where that user can reach them,
  // wherever the clone lies (a home only root may enter, say).
  char stage[] = "/tmp/lumafendns-fork-XXXXXX";
  ASSERT_NE(::mkdtemp(stage), nullptr);
  ::chmod(stage, 0755);
  const std::filesystem::path dir = stage;
  const auto copied = [&](const std::string& from, const char* name, mode_t mode) {
    const int fd = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    const bool done = fd >= 0 && CopyFile(fd, dir / name, mode);
    if (fd >= 0) ::close(fd);
    return done;
  };
  ASSERT_TRUE(copied(ProgramPath(), "lumafendns", 0755));
  ASSERT_TRUE(copied(LUMAFENDNS_SYSLOG_STANDIN, "syslog_standin.so", 0644));
  const std::string log = (dir / "syslog.txt").string();
  { std::ofstream(log).flush(); }
  ::chmod(log.c_str(), 0666);
  std::string environment;
  for (const std::string& entry : SyslogStandIn(log, "", (dir / "syslog_standin.so").string())) {
    environment += " " + ShellQuoted(entry);
  }
  // In the sanitizer build: LeakSanitizer's check at exit needs a process
  // of its own, which the limit refuses.
  environment += " ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0";
  for (const char* processes : {"1", "2"}) {
    SCOPED_TRACE(std::string("processes allowed: ") + processes);
    std::filesystem::resize_file(log, 0);
    // The stand-in is preloaded into the program alone, not into setpriv
    // and prlimit, which may be built otherwise (32-bit, or without the
    // thread sanitizer); env replaces itself, so it costs no process.
    const CommandResult run = RunCommand(
        "setpriv --reuid=" + std::string(kUid) + " --regid=" + kUid +
            " --clear-groups prlimit --nproc=" + processes + " env" + environment + " " +
            ShellQuoted((dir / "lumafendns").string()) + " -silent",
        10);
    const std::string reason = "cannot fork: Resource temporarily unavailable";
    EXPECT_EQ(run.status, 6);
    EXPECT_EQ(run.output, "lumafendns: " + reason + "\n");
    EXPECT_EQ(FileText(log), "3 3 lumafendns: " + reason + "\n");
  }
  EXPECT_TRUE(ReapAllServersBut(-1, 5s));
  std::filesystem::remove_all(dir);
}

// A server whose memory runs out as soon as its loop first waits.
TEST_F(ProcessTest, ExceptionThatEscapesTheLoopIsLoggedAndEndsWithItsOwnStatus) {
  const std::string log = ServerDir() + "/syslog.txt";
  std::filesystem::remove(log);
  port_ = FreeUdpPort();
  WriteSettings(Settings(port_));
  const std::vector<std::string> environment = SyslogStandIn(log, LUMAFENDNS_POLL_OUT_OF_MEMORY);
  ServerUnderTest server;
  // It had reported that it serves: the start itself succeeded.
  ASSERT_TRUE(server.Start({"-silent"}, environment));
  EXPECT_EQ(server.errors(), "");
  EXPECT_EQ(server.WaitForExit(5s), 5);
  EXPECT_EQ(FileText(log), "3 3 lumafendns: serving failed: out of memory; stopping\n");
}

TEST_F(ProcessTest, ServingServerLogsNothing) {
  const std::string log = ServerDir() + "/syslog.txt";
  std::filesystem::remove(log);
  port_ = FreeUdpPort();
  WriteSettings(Settings(port_));
  ASSERT_TRUE(server_.Start({"-silent"}, SyslogStandIn(log)));
  ASSERT_TRUE(server_.WaitUntilServing(port_));
  ASSERT_TRUE(client_.Ask(port_, Query("example.com", 1)).has_value());
  ASSERT_TRUE(client_.Ask(port_, Query("example.org", 1)).has_value());
  EXPECT_EQ(FileText(log), "");
}

TEST_F(ProcessTest, NoDescriptorOfTheCallerStaysOpenInTheServer) {
  const struct {
    const char* label;
    const char* redirections;
  } cases[] = {
      // A pipe on a high descriptor: held by the server, it would keep cat
      // waiting for ever. (bash: dash redirects descriptors 0 to 9 only.)
      {"a pipe on descriptor 45", " 45>&1 | cat"},
      // The start report's pipe then takes the lowest numbers, which are
      // to be /dev/null in the server.
      {"standard input, output and error closed", " <&- >&- 2>&-"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    port_ = FreeUdpPort();
    WriteSettings(Settings(port_));
    const auto started = std::chrono::steady_clock::now();
    const CommandResult run = RunCommand(
        "bash -c " + ShellQuoted(ShellQuoted(ProgramPath()) + " -silent" + c.redirections), 10);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, "");
    ASSERT_TRUE(server_.Adopt());
    ASSERT_TRUE(server_.WaitUntilServing(port_));
    ASSERT_TRUE(client_.Ask(port_, Query("example.com", 1)).has_value());
    // Standard input, output and error on /dev/null, the status file and
    // sockets (the server's own, the system log's): nothing else, no pipe.
    const std::string fds = "/proc/" + std::to_string(server_.pid()) + "/fd";
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(fds)) {
      const std::string name = entry.path().filename().string();
      const std::string target = std::filesystem::read_symlink(entry.path()).string();
      const bool standard = name == "0" || name == "1" || name == "2";
      EXPECT_TRUE(standard ? target == "/dev/null"
                           : target == ServerDir() + "/lumafenDNSStatus" ||
                                 target.rfind("socket:", 0) == 0)
          << name << " -> " << target;
      ++count;
    }
    EXPECT_GE(count, 5);
    server_.Stop();
  }
}

// Room for standard input, output and error, the start report's pipe, the
// log and the two the settings file takes while it is opened (a look, then
// the read), then held: none is left for the socket. The status file is
// opened only once the port is bound.
void StarveOfDescriptors(ServerUnderTest& server, const std::string& log) {
  server.LimitOpenFiles(7);
  std::vector<std::string> environment = SyslogStandIn(log);
  environment.push_back("LUMAFENDNS_TEST_SYSLOG_HOLD=2");
  ASSERT_TRUE(server.Launch({"-silent"}, environment));
}

TEST_F(ProcessTest, SocketThatCannotBeMadeIsLoggedOnceAndTriedAgain) {
  const std::string log = ServerDir() + "/syslog.txt";
  std::filesystem::remove(log);
  port_ = FreeUdpPort();
  WriteSettings(Settings(port_));
  std::filesystem::remove(ServerDir() + "/lumafenDNSStatus");
  StarveOfDescriptors(server_, log);
  const std::string line = "3 3 lumafendns: cannot create a UDP socket: Too many open files; trying again\n";
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (FileText(log).empty() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(1ms);
  }
  std::this_thread::sleep_for(200ms);  // some forty more tries, 5 ms apart
  EXPECT_EQ(FileText(log), line);
  EXPECT_FALSE(UdpPortIsBound(port_));
  EXPECT_FALSE(server_.WaitForExit(0ms).has_value());
  EXPECT_FALSE(ReadStatus().has_value());
  // The started process waits for the server to serve.
  EXPECT_FALSE(server_.WaitForStarted(0ms).has_value());
  // Given descriptors to spare, a later try gets the socket.
  const rlimit more{64, 64};
  ASSERT_EQ(::prlimit(server_.pid(), RLIMIT_NOFILE, &more, nullptr), 0);
  ASSERT_TRUE(server_.WaitUntilServing(port_));
  EXPECT_EQ(server_.WaitForStarted(5s), 0);
  EXPECT_EQ(server_.errors(), "");
  const auto answer = client_.Ask(port_, Query("example.com", 1));
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->size(), 81u);
  const auto status = ReadStatus();
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(status->portNumber, port_);
  EXPECT_EQ(FileText(log), line);
}

TEST_F(ProcessTest, ServerKilledBeforeItServesFailsTheStart) {
  const std::string log = ServerDir() + "/syslog.txt";
  std::filesystem::remove(log);
  port_ = FreeUdpPort();
  WriteSettings(Settings(port_));
  StarveOfDescriptors(server_, log);
  std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(server_.WaitForStarted(0ms).has_value());
  server_.Kill(SIGKILL);
  EXPECT_EQ(server_.WaitForStarted(5s), 5);
  EXPECT_EQ(server_.errors(), "lumafendns: the server ended before it was ready to serve\n");
}

TEST_F(ProcessTest, StatusFileIs120BytesAndCountsEveryHandledDatagram) {
  StartServing();
  EXPECT_EQ(StatusFileSize(), 120u);
  EXPECT_EQ(std::filesystem::status(ServerDir() + "/lumafenDNSStatus").permissions(),
            std::filesystem::perms(0644));
  const std::pair<std::uint16_t, std::uint32_t StatusRecord::*> queries[] = {
      {1, &StatusRecord::addressCount}, {2, &StatusRecord::nsCount},
      {15, &StatusRecord::mxCount}, {16, &StatusRecord::otherCount}};
  std::uint32_t total = 1;
  for (const auto& [type, counter] : queries) {
    ASSERT_TRUE(client_.Ask(port_, Query("example.com", type)).has_value());
    ++total;
    const StatusRecord status = StatusOnceCounted(total);
    EXPECT_EQ(status.totalCount, total);
    EXPECT_EQ(status.*counter, counter == &StatusRecord::otherCount ? 2u : 1u);
    EXPECT_EQ(status.portNumber, port_);
    EXPECT_EQ(StatusFileSize(), 120u);
  }
}

TEST_F(ProcessTest, ShortDatagramsAreDroppedTwelveBytesAreCounted) {
  StartServing();
  client_.Send(port_, Bytes(11, 0x01));
  client_.Send(port_, Bytes{});
  EXPECT_FALSE(client_.Receive(300ms).has_value());
  // The next datagram is served normally: a bare 12-byte header, with RD,
  // gets the format error.
  const auto answer = client_.Ask(port_, test::Hex("AB CD 01 00 00 01 00 00 00 00 00 00"));
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(test::ToHex(*answer), "AB CD 81 01 00 00 00 00 00 00 00 00");
  const StatusRecord status = StatusOnceCounted(2);
  EXPECT_EQ(status.totalCount, 2u);
  EXPECT_EQ(status.otherCount, 2u);  // its last byte of value 1 is QDCOUNT's
}

TEST_F(ProcessTest, BackToBackDatagramsAreHandledTwoPausesApart) {
  if (LUMAFENDNS_PACE_US == 0) GTEST_SKIP() << "built without pauses";
  StartServing();
  client_.Send(port_, Query("example.com", 1, 1, 1));
  client_.Send(port_, Query("example.com", 1, 1, 2));
  const auto first = client_.Receive(2s);
  const auto second = client_.Receive(2s);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->bytes[1], 1);
  EXPECT_EQ(second->bytes[1], 2);
  EXPECT_GE(second->arrival - first->arrival, 2 * std::chrono::microseconds(LUMAFENDNS_PACE_US));
}

TEST_F(ProcessTest, OverlongDatagramIsHandledAsItsFirst10000Bytes) {
  StartServing();
  Bytes query = Query("example.com", 1);
  query.resize(12000, 0x00);
  const auto answer = client_.Ask(port_, query);
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->size(), 81u);
  ASSERT_TRUE(client_.Ask(port_, Query("example.com", 2)).has_value());
}

}  // namespace
}  // namespace lumafendns::e2e
