// Files that another user could plant in the server's directory, against
// the real program: a symbolic link, a second name of another file, a FIFO,
// a directory or a socket where the status file or the settings file
// should be, and a directory that others can write to. The server never
// writes through a planted file and never waits on one; it says in the
// system log why it runs without a status file, and it takes a settings
// file that is not a regular file for none at all.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

#include "server_under_test.h"

namespace lumafendns::e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::Query;
using test::ToHex;

std::string InDir(const char* name) { return ServerDir() + "/" + name; }

template <std::size_t Width>
std::string Text(const std::array<char, Width>& field) {
  return std::string(field.data(), strnlen(field.data(), Width));
}

// Makes the named kind of file at a path; returns a descriptor to keep open
// while the case runs (a FIFO's reader, a socket), or -1.
using Plant = std::function<int(const std::string& path)>;

int PlantFifo(const std::string& path) {
  ::mkfifo(path.c_str(), 0666);
  return -1;
}

int PlantFifoWithReader(const std::string& path) {
  ::mkfifo(path.c_str(), 0666);
  return ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
}

int PlantDirectory(const std::string& path) {
  fs::create_directory(path);
  return -1;
}

int PlantSocket(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  return fd;
}

// A file of root's that nobody else may read or write.
void WritePrivateFile(const std::string& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
  fs::permissions(path, fs::perms(0600));
}

// The rest of the scope in a network namespace of the test's own with only
// loopback up: a server started in it may bind the default port 53 without
// meeting anything on the machine, and nothing sent in it leaves loopback.
// Sockets made and processes started meanwhile stay in it.
class PrivateNetwork {
 public:
  PrivateNetwork() {
    own_ = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    entered_ = own_ >= 0 && ::unshare(CLONE_NEWNET) == 0 && LoopbackUp();
  }
  ~PrivateNetwork() {
    if (own_ < 0) return;
    ::setns(own_, CLONE_NEWNET);
    ::close(own_);
  }
  PrivateNetwork(const PrivateNetwork&) = delete;
  PrivateNetwork& operator=(const PrivateNetwork&) = delete;
  bool entered() const { return entered_; }

 private:
  static bool LoopbackUp() {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    bool up = ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
    up = up && ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    ::close(fd);
    return up;
  }
  int own_ = -1;
  bool entered_ = false;
};

class PlantedFilesTest : public ::testing::Test {
 protected:
  void SetUp() override { Clear(); }
  void TearDown() override { Clear(); }

  // The server directory as the other tests expect it: root's, 0755, with
  // nothing planted in it.
  static void Clear() {
    std::error_code ignored;
    fs::create_directories(ServerDir(), ignored);
    for (const char* name : {"lumafenDNSStatus", "lumafendns.set", "target", "syslog.txt"}) {
      fs::remove_all(InDir(name), ignored);
    }
    if (::chown(ServerDir().c_str(), 0, 0) != 0) ADD_FAILURE() << "chown " << ServerDir();
    fs::permissions(ServerDir(), fs::perms(0755), ignored);
  }
  static std::string Log() { return InDir("syslog.txt"); }
  static bool Start(ServerUnderTest& server) {
    return server.Start({"-silent"}, SyslogStandIn(Log()));
  }
};

TEST_F(PlantedFilesTest, PlantedStatusFileIsLeftAloneAndTheServerAnswers) {
  const std::string target = InDir("target");
  const struct {
    const char* label;
    Plant plant;
    const char* problem;  // as logged
  } cases[] = {
      {"symbolic link to a file of root's",
       [&](const std::string& path) {
         WritePrivateFile(target, "root:secret\n");
         fs::create_symlink(target, path);
         return -1;
       },
       "is a symbolic link, not a regular file"},
      {"symbolic link to no file yet",
       [&](const std::string& path) {
         fs::create_symlink(target, path);
         return -1;
       },
       "is a symbolic link, not a regular file"},
      {"second name of a file of root's",
       [&](const std::string& path) {
         WritePrivateFile(target, "root:secret\n");
         fs::create_hard_link(target, path);
         return -1;
       },
       "has 2 hard links, not 1"},
      {"FIFO", PlantFifo, "is a FIFO, not a regular file"},
      {"FIFO with a reader", PlantFifoWithReader, "is a FIFO, not a regular file"},
      {"directory", PlantDirectory, "is a directory, not a regular file"},
      {"socket", PlantSocket, "is a socket, not a regular file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Clear();
    const std::uint16_t port = FreeUdpPort();
    WriteSettings(Settings(port));
    const int held = c.plant(InDir("lumafenDNSStatus"));
    const fs::file_type planted = fs::symlink_status(InDir("lumafenDNSStatus")).type();
    const bool targetWasThere = fs::exists(target);
    {
      ServerUnderTest server;
      ASSERT_TRUE(Start(server));
      ASSERT_TRUE(server.WaitUntilServing(port));  // the configured port
      const auto answer = Client().Ask(port, Query("example.com", 1));
      ASSERT_TRUE(answer.has_value());
      EXPECT_EQ(answer->size(), 81u);
    }
    EXPECT_EQ(FileText(Log()), "3 4 lumafendns: status file " + InDir("lumafenDNSStatus") + ": " +
                                   c.problem + "; running without it\n");
    EXPECT_EQ(fs::symlink_status(InDir("lumafenDNSStatus")).type(), planted);
    EXPECT_EQ(fs::exists(target), targetWasThere);
    if (targetWasThere) {
      EXPECT_EQ(FileText(target), "root:secret\n");
      EXPECT_EQ(fs::status(target).permissions(), fs::perms(0600));
    }
    if (held >= 0) {
      char byte = 0;
      EXPECT_LE(::read(held, &byte, 1), 0);  // nothing was written into it
      ::close(held);
    }
  }
}

// No settings file: the defaults, 127.0.0.1 and lumafen.example on port 53,
// and exit status 2. Port 53 is taken inside a network namespace of the
// test's own.
TEST_F(PlantedFilesTest, SettingsFileThatIsNotARegularFileGivesTheDefaults) {
  const struct {
    const char* label;
    Plant plant;
  } cases[] = {{"FIFO", PlantFifo}, {"directory", PlantDirectory}, {"socket", PlantSocket}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Clear();
    PrivateNetwork network;
    ASSERT_TRUE(network.entered());
    const int held = c.plant(InDir("lumafendns.set"));
    {
      ServerUnderTest server;
      ASSERT_TRUE(Start(server));
      ASSERT_TRUE(server.WaitUntilServing(53));
      const auto answer = Client().Ask(53, Query("lumafen.example", 1, 1, 0x5353));
      ASSERT_TRUE(answer.has_value());
      EXPECT_EQ(ToHex(*answer),
                "53 53 84 00 00 01 00 01 00 01 00 01 07 6C 75 6D 61 66 65 6E 07 65 78 61 6D 70"
                " 6C 65 00 00 01 00 01 C0 0C 00 01 00 01 00 00 20 20 00 04 7F 00 00 01 C0 0C 00"
                " 02 00 01 00 00 20 20 00 08 05 6E 73 31 31 31 C0 0C C0 3D 00 01 00 01 00 00 20"
                " 20 00 04 7F 00 00 01");
      const auto status = ReadStatus();
      ASSERT_TRUE(status.has_value());
      EXPECT_EQ(status->portNumber, 53);
      EXPECT_EQ(Text(status->serverAddress), "127.0.0.1");
      EXPECT_EQ(Text(status->hostAddress), "127.0.0.1");
      EXPECT_EQ(Text(status->domainName), "lumafen.example");
    }
    EXPECT_EQ(FileText(Log()), "");
    // The exit status tells of the defaults once the port cannot be bound.
    const int taken = BoundSocket(SOCK_DGRAM, 53);
    ASSERT_GE(taken, 0);
    {
      ServerUnderTest server;
      EXPECT_FALSE(Start(server));
      EXPECT_EQ(server.startedExitStatus(), 2);
      EXPECT_EQ(server.WaitForExit(5s), 2);
    }
    ::close(taken);
    EXPECT_EQ(FileText(Log()), "3 3 lumafendns: cannot bind UDP port 53: Address already in use\n");
    if (held >= 0) ::close(held);
  }
}

TEST_F(PlantedFilesTest, SettingsFileThroughASymbolicLinkIsStillRead) {
  const std::uint16_t port = FreeUdpPort();
  std::ofstream(InDir("target")) << Settings(port);
  fs::create_symlink(InDir("target"), InDir("lumafendns.set"));
  ServerUnderTest server;
  ASSERT_TRUE(Start(server));
  ASSERT_TRUE(server.WaitUntilServing(port));
  const auto answer = Client().Ask(port, Query("example.com", 15));
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->size(), 86u);
  EXPECT_EQ(FileText(Log()), "");
}

TEST_F(PlantedFilesTest, DirectoryOpenToOthersIsWarnedOfAndTheServerStillRuns) {
  const struct {
    const char* label;
    fs::perms mode;
    uid_t owner;
    const char* reason;
  } cases[] = {
      {"writable by all", fs::perms(0777), 0, "writable by its group and by others (mode 0777)"},
      {"writable by its group", fs::perms(0775), 0, "writable by its group (mode 0775)"},
      {"owned by nobody", fs::perms(0755), 65534, "owned by uid 65534, not by uid 0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Clear();
    const std::uint16_t port = FreeUdpPort();
    WriteSettings(Settings(port));
    fs::permissions(ServerDir(), c.mode);
    ASSERT_EQ(::chown(ServerDir().c_str(), c.owner, c.owner), 0);
    {
      ServerUnderTest server;
      ASSERT_TRUE(Start(server));
      ASSERT_TRUE(server.WaitUntilServing(port));
      ASSERT_TRUE(Client().Ask(port, Query("example.com", 2)).has_value());
      // The answer goes out before its count is written: wait for the
      // count while the server still runs.
      EXPECT_EQ(StatusOnceCounted(2).totalCount, 2u);
    }
    EXPECT_EQ(FileText(Log()), "3 4 lumafendns: directory " + ServerDir() + " is " + c.reason +
                                   ": other users can plant files in it\n");
  }
}

}  // namespace
}  // namespace lumafendns::e2e
