// The real program under hostile traffic and a hostile environment: it must
// keep serving, and its status file must stay whole and consistent.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <thread>

#include "server_under_test.h"

namespace lumafendns::e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::Query;

bool SumHolds(const StatusRecord& s) { return s.totalCount == SumOfTypeCounts(s); }

// Asks until an answer comes back: a server working through a queue of
// earlier datagrams answers late, and the queue may have dropped the query.
std::optional<Bytes> AskPatiently(const Client& client, std::uint16_t port, const Bytes& query,
                                  std::chrono::seconds patience = 60s) {
  const auto deadline = std::chrono::steady_clock::now() + patience;
  while (std::chrono::steady_clock::now() < deadline) {
    client.Send(port, query);
    while (auto received = client.Receive(500ms)) {
      if (received->bytes.size() >= 2 && received->bytes[0] == query[0] &&
          received->bytes[1] == query[1]) {
        return received->bytes;
      }
    }
  }
  return std::nullopt;
}

constexpr uid_t kNobody = 65534;

// Becomes the program run as nobody, wherever the clone lives: in a mount
// namespace of its own, a fresh tmpfs stands over the highest directory on
// the way to the server's directory that nobody cannot enter. It holds a
// copy of the program and the server's directory, 0555, with only the
// settings file: nobody reads the settings but cannot create the status
// file. Exit status 125 or 126 when the stage cannot be set.
[[noreturn]] void ExecAsNobodyInAPrivateCopy(const std::string& settings) {
  const fs::path dir = fs::path(ServerDir()).lexically_normal();
  const fs::path copy = dir.parent_path() / "lumafendns";
  const int program = ::open(ProgramPath().c_str(), O_RDONLY | O_CLOEXEC);
  const fs::path top = HighestDirectoryClosedTo(dir, kNobody, kNobody).value_or(dir.parent_path());
  ::umask(022);
  if (program < 0 || ::unshare(CLONE_NEWNS) != 0 ||
      ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
      ::mount("tmpfs", top.c_str(), "tmpfs", 0, "mode=0755") != 0) {
    ::_exit(125);
  }
  std::error_code error;
  fs::create_directories(dir, error);
  std::ofstream(dir / "lumafendns.set", std::ios::binary) << settings;
  if (!CopyFile(program, copy, 0755)) ::_exit(125);
  fs::permissions(dir, fs::perms(0555), error);
  if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) {
    ::_exit(126);
  }
  ::execl(copy.c_str(), copy.c_str(), "-silent", static_cast<char*>(nullptr));
  ::_exit(127);
}

class FaultTest : public ::testing::Test {
 protected:
  void StartServing() {
    port_ = FreeUdpPort();
    WriteSettings(Settings(port_));
    ASSERT_TRUE(server_.Start());
    ASSERT_TRUE(server_.WaitUntilServing(port_));
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(ServerDir() + "/lumafenDNSStatus", ignored);
  }
  std::uint16_t port_ = 0;
  ServerUnderTest server_;
};

TEST_F(FaultTest, FloodOfRandomDatagramsLeavesTheServerServing) {
  StartServing();
  std::mt19937 random(20261218);
  std::uniform_int_distribution<int> size(0, 12000);
  std::uniform_int_distribution<int> byte(0, 255);
  // From another /24 than the client below: the unpaced build limits the
  // flooder's answers a second, not the client's.
  Client flooder("127.0.2.1");
  for (int i = 0; i < 3000; ++i) {
    Bytes datagram(static_cast<std::size_t>(size(random)));
    for (std::uint8_t& b : datagram) b = static_cast<std::uint8_t>(byte(random));
    if (i % 4 == 0 && datagram.size() > 40) {
      // A quarter look like queries, to reach past the parser.
      const Bytes query = Query(i % 8 == 0 ? "x.example.com" : "1.2.0.192.in-addr.arpa",
                                static_cast<std::uint16_t>(byte(random)));
      std::copy(query.begin(), query.end() - 4, datagram.begin());
    }
    flooder.Send(port_, datagram);
  }
  Client client;
  const auto answer = AskPatiently(client, port_, Query("example.com", 1, 1, 0x4242));
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(test::ToHex(*answer),
            test::ToHex(test::Hex("42 42 84 00 00 01 00 01 00 01 00 01 07 65 78 61 6D 70 6C 65 03"
                                  " 63 6F 6D 00 00 01 00 01 C0 0C 00 01 00 01 00 00 20 20 00 04 C0"
                                  " 00 02 01 C0 0C 00 02 00 01 00 00 20 20 00 08 05 6E 73 31 31 31"
                                  " C0 0C C0 39 00 01 00 01 00 00 20 20 00 04 C0 00 02 01")));
  EXPECT_FALSE(server_.WaitForExit(10ms).has_value());
  const auto status = ReadStatus();
  ASSERT_TRUE(status.has_value());
  EXPECT_GT(status->totalCount, 2u);
  EXPECT_TRUE(SumHolds(*status));
  EXPECT_EQ(StatusFileSize(), 120u);
}

TEST_F(FaultTest, KilledWhileBusyLeavesAWholeConsistentRecord) {
  StartServing();
  Client client;
  for (int i = 0; i < 300; ++i) client.Send(port_, Query("example.com", 1 + i % 16));
  std::this_thread::sleep_for(300ms);  // busy with the queue
  server_.Kill(SIGKILL);
  EXPECT_EQ(server_.WaitForExit(5s), -1);  // ended by the signal
  EXPECT_EQ(StatusFileSize(), 120u);
  const auto status = ReadStatus();
  ASSERT_TRUE(status.has_value());
  EXPECT_GT(status->totalCount, 1u);
  EXPECT_TRUE(SumHolds(*status));
  EXPECT_EQ(status->portNumber, port_);
}

TEST_F(FaultTest, UnwritableDirectoryLeavesTheServerAnswering) {
  ASSERT_EQ(::geteuid(), 0u) << "runs the server as nobody: needs root";
  port_ = FreeUdpPort();
  const pid_t child = ::fork();
  if (child == 0) ExecAsNobodyInAPrivateCopy(Settings(port_));
  int started = 0;
  ::waitpid(child, &started, 0);
  ASSERT_TRUE(WIFEXITED(started) && WEXITSTATUS(started) == 0) << started;
  ASSERT_TRUE(server_.WaitUntilServing(port_));
  Client client;
  const auto answer = client.Ask(port_, Query("example.com", 15));
  // Found after the answer, so it can be killed by its pid.
  ASSERT_TRUE(server_.Adopt());
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->size(), 86u);
  // Its directory as it sees it: the settings it read, no status file.
  const std::string seen = "/proc/" + std::to_string(server_.pid()) + "/root" + ServerDir();
  struct stat process {};
  ASSERT_EQ(::stat(("/proc/" + std::to_string(server_.pid())).c_str(), &process), 0);
  EXPECT_EQ(process.st_uid, kNobody);
  EXPECT_EQ(FileText(seen + "/lumafendns.set"), Settings(port_));
  EXPECT_FALSE(std::filesystem::exists(seen + "/lumafenDNSStatus"));
}

TEST_F(FaultTest, SecondStartOnTheTakenPortFailsAndLeavesTheStatusFileAlone) {
  StartServing();
  Client client;
  ASSERT_TRUE(client.Ask(port_, Query("example.com", 1)).has_value());
  ASSERT_TRUE(client.Ask(port_, Query("example.com", 2)).has_value());
  ASSERT_EQ(StatusOnceCounted(3).totalCount, 3u);
  const std::string before = FileText(ServerDir() + "/lumafenDNSStatus");
  // A second server cannot bind the port and ends (logging that to a
  // stand-in), with a status that is not 0, before it opens the status file.
  const std::string log = ServerDir() + "/syslog.txt";
  std::filesystem::remove(log);
  const pid_t child = ::fork();
  if (child == 0) {
    ::setenv("LD_PRELOAD", LUMAFENDNS_SYSLOG_STANDIN, 1);
    ::setenv("LUMAFENDNS_TEST_SYSLOG", log.c_str(), 1);
    ::setenv("ASAN_OPTIONS", "verify_asan_link_order=0", 1);
    const std::string program = ProgramPath();
    ::execl(program.c_str(), program.c_str(), "-silent", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int started = 0;
  ::waitpid(child, &started, 0);
  // The started process waits for the detached server's report and ends
  // with its status, 3 (the settings were read whole), having reaped its
  // own child; the detached server, this subreaper's child, ends with 3.
  ASSERT_TRUE(WIFEXITED(started) && WEXITSTATUS(started) == 3) << started;
  const auto statuses = ReapServersButWithStatus(server_.pid(), 5s);
  ASSERT_TRUE(statuses.has_value());
  EXPECT_EQ(*statuses, std::vector<int>{3});
  EXPECT_EQ(FileText(log), "3 3 lumafendns: cannot bind UDP port " + std::to_string(port_) +
                               ": Address already in use\n");
  EXPECT_EQ(FileText(ServerDir() + "/lumafenDNSStatus"), before);
  // The first server goes on counting; so it does after the file is
  // emptied by hand, its next write putting the whole record back.
  ASSERT_TRUE(client.Ask(port_, Query("example.com", 15)).has_value());
  EXPECT_EQ(StatusOnceCounted(4).totalCount, 4u);
  std::filesystem::resize_file(ServerDir() + "/lumafenDNSStatus", 0);
  const auto answer = client.Ask(port_, Query("example.com", 15));
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->size(), 86u);
  EXPECT_FALSE(server_.WaitForExit(10ms).has_value());
  const StatusRecord status = StatusOnceCounted(5);
  EXPECT_EQ(status.totalCount, 5u);
  EXPECT_EQ(status.mxCount, 2u);
  EXPECT_TRUE(SumHolds(status));
  EXPECT_EQ(StatusFileSize(), 120u);
}

TEST_F(FaultTest, AnswerThatCannotBeDeliveredDoesNotStopTheServer) {
  StartServing();
  {
    Client gone;
    gone.Send(port_, Query("example.com", 1, 1, 0x0101));
    gone.Close();  // the answer meets a closed port
  }
  std::this_thread::sleep_for(50ms);
  Client client;
  const auto answer = client.Ask(port_, Query("example.com", 6, 1, 0x0202));
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ((*answer)[0], 0x02);
  EXPECT_EQ(answer->size(), 104u);
}

}  // namespace
}  // namespace lumafendns::e2e
