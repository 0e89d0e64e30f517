// The server as its systemd unit runs it: as an unprivileged user holding
// the one capability CAP_NET_BIND_SERVICE, started through setpriv, with
// its directory and settings file root's and only its status file the
// user's (as systemd-tmpfiles leaves it). It must bind port 53, answer,
// count in its status file and log nothing; without the capability it
// cannot bind the port.
//
// The program runs in a network namespace of its own, so port 53 is free
// whatever runs on the machine, and in a mount namespace of its own, where
// a tmpfs covers the highest directory on the way to the server's directory
// that the user cannot enter, if there is one (such as a 0700 home
// directory above the clone), holding copies of the program and the system
// log stand-in at their own paths.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "server_under_test.h"

namespace lumafendns::e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;

// Keeps copies of the files the user must reach below `top`, on a tmpfs
// mounted over it. Empty when done, otherwise what went wrong.
std::string CoverWithCopies(const fs::path& top, const std::vector<fs::path>& files) {
  std::vector<int> kept;
  for (const fs::path& file : files) kept.push_back(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (::mount("tmpfs", top.c_str(), "tmpfs", 0, "mode=0755") != 0) {
    return "tmpfs over " + top.string() + ": " + std::strerror(errno);
  }
  for (std::size_t i = 0; i < files.size(); ++i) {
    std::error_code error;
    fs::create_directories(files[i].parent_path(), error);
    const bool copied = kept[i] >= 0 && CopyFile(kept[i], files[i], 0755);
    if (kept[i] >= 0) ::close(kept[i]);
    if (!copied) return "cannot copy " + files[i].string();
  }
  return "";
}

// Leaves the machine's network and mounts for namespaces of its own.
// Empty when done, otherwise what went wrong.
std::string EnterOwnNamespaces() {
  if (::geteuid() != 0) return "runs the server as nobody in namespaces of its own: needs root";
  if (::unshare(CLONE_NEWNET | CLONE_NEWNS) != 0) {
    return std::string("namespaces of its own: ") + std::strerror(errno);
  }
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    return std::string("private mounts: ") + std::strerror(errno);
  }
  const CommandResult up = RunCommand("ip link set lo up");
  if (up.status != 0) return "ip link set lo up: " + up.output;
  ::umask(022);
  const fs::path dir = fs::path(ServerDir()).lexically_normal();
  if (const auto top = HighestDirectoryClosedTo(dir, kNobody, kNogroup)) {
    const std::string covered =
        CoverWithCopies(*top, {ProgramPath(), fs::path(LUMAFENDNS_SYSLOG_STANDIN)});
    if (!covered.empty()) return covered;
  }
  std::error_code error;
  fs::create_directories(dir, error);
  if (::chown(dir.c_str(), 0, 0) != 0 || ::chmod(dir.c_str(), 0755) != 0) {
    return "server directory " + dir.string() + ": " + std::strerror(errno);
  }
  return "";
}

// A file of nobody's, 0644, and empty, as systemd-tmpfiles makes the
// status file; or a log for nobody to append to.
void NobodysFile(const std::string& path) {
  std::ofstream(path, std::ios::trunc);
  ASSERT_EQ(::chown(path.c_str(), kNobody, kNogroup), 0) << path;
  ASSERT_EQ(::chmod(path.c_str(), 0644), 0) << path;
}

// A field of a running process's /proc status, such as its user ids or a
// capability set, without the trailing blanks.
std::string ProcessLine(pid_t pid, const std::string& field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(field + ":\t", 0) != 0) continue;
    line.erase(line.find_last_not_of(" \t") + 1);
    return line.substr(std::min(line.size(), field.size() + 2));
  }
  return "?";
}

class UnprivilegedRun : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { failure_ = new std::string(EnterOwnNamespaces()); }
  static void TearDownTestSuite() { delete failure_; }

  void SetUp() override {
    if (!failure_->empty()) GTEST_SKIP() << *failure_;
    WriteSettings("127.0.0.1\n53\nexample.com\n192.0.2.1\n");
    ASSERT_EQ(::chmod(Settings().c_str(), 0644), 0);
    NobodysFile(StatusPath());
    NobodysFile(LogPath());
  }
  void TearDown() override {
    server_.Stop();
    ASSERT_TRUE(ReapAllServersBut(-1, 5s));
    for (const std::string& path : {StatusPath(), LogPath()}) std::filesystem::remove(path);
  }

  // Runs the program as nobody with `capabilities` (setpriv's list, such
  // as "+net_bind_service", or "" for none) in every set it keeps.
  CommandResult StartAsNobody(const std::string& capabilities) {
    std::string caps = "-all";
    if (!capabilities.empty()) {
      caps += ',';
      caps += capabilities;
    }
    std::string command = "setpriv --reuid=65534 --regid=65534 --clear-groups --inh-caps=" + caps +
                          " --bounding-set=" + caps;
    if (!capabilities.empty()) command += " --ambient-caps=" + caps;
    command += " env";
    for (const std::string& setting : SyslogStandIn(LogPath())) {
      command += ' ';
      command += ShellQuoted(setting);
    }
    command += ' ';
    command += ShellQuoted(ProgramPath());
    command += " -silent";
    return RunCommand(command);
  }

  static std::string Settings() { return ServerDir() + "/lumafendns.set"; }
  static std::string StatusPath() { return ServerDir() + "/lumafenDNSStatus"; }
  static std::string LogPath() { return ServerDir() + "/syslog-unprivileged.txt"; }

  static std::string* failure_;
  ServerUnderTest server_;
};

std::string* UnprivilegedRun::failure_ = nullptr;

TEST_F(UnprivilegedRun, WithOnlyTheBindCapabilityItServesPort53AndCounts) {
  ASSERT_FALSE(UdpPortIsBound(53));
  const CommandResult started = StartAsNobody("+net_bind_service");
  ASSERT_EQ(started.status, 0) << started.output;
  ASSERT_TRUE(server_.WaitUntilServing(53)) << FileText(LogPath());
  ASSERT_TRUE(server_.Adopt());
  // Nobody, holding CAP_NET_BIND_SERVICE (bit 10) and nothing else.
  EXPECT_EQ(ProcessLine(server_.pid(), "Uid"), "65534\t65534\t65534\t65534");
  EXPECT_EQ(ProcessLine(server_.pid(), "Gid"), "65534\t65534\t65534\t65534");
  EXPECT_EQ(ProcessLine(server_.pid(), "Groups"), "");
  for (const char* set : {"CapEff", "CapPrm", "CapAmb", "CapBnd"}) {
    EXPECT_EQ(ProcessLine(server_.pid(), set), "0000000000000400") << set;
  }
  // Started as that user already, it still makes sure it can gain nothing.
  EXPECT_EQ(ProcessLine(server_.pid(), "NoNewPrivs"), "1");

  Client client;
  const auto answer = client.Ask(53, test::Query("example.com", 1, 1, 0x5353));
  ASSERT_TRUE(answer.has_value());
  // The whole answer: the id, qr aa and no error, one record in each
  // section, the host address last (the name server's, in the additional).
  ASSERT_EQ(answer->size(), 81u);
  EXPECT_EQ(test::ToHex(Bytes(answer->begin(), answer->begin() + 12)),
            test::ToHex(test::Hex("53 53 84 00 00 01 00 01 00 01 00 01")));
  EXPECT_EQ(test::ToHex(Bytes(answer->end() - 4, answer->end())), test::ToHex(test::Hex("C0 00 02 01")));
  const StatusRecord status = StatusOnceCounted(2);
  EXPECT_EQ(status.totalCount, 2u);
  EXPECT_EQ(status.addressCount, 1u);
  EXPECT_EQ(status.portNumber, 53);
  struct stat info {};
  ASSERT_EQ(::stat(StatusPath().c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, kNobody);
  EXPECT_EQ(info.st_mode & 07777, 0644u);
  // Neither the directory (root's, 0755) nor the status file drew a word.
  EXPECT_EQ(FileText(LogPath()), "");
}

TEST_F(UnprivilegedRun, WithoutTheCapabilityItCannotBindPort53) {
  // The started process waits for the server's report: it ends with the
  // server's status and says why.
  const CommandResult started = StartAsNobody("");
  EXPECT_EQ(started.status, 3);
  EXPECT_EQ(started.output, "lumafendns: cannot bind UDP port 53: Permission denied\n");
  EXPECT_EQ(FileText(LogPath()), "3 3 lumafendns: cannot bind UDP port 53: Permission denied\n");
  ASSERT_TRUE(ReapAllServersBut(-1, 5s));
  EXPECT_FALSE(UdpPortIsBound(53));
}

}  // namespace
}  // namespace lumafendns::e2e
