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
#include <thread>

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

// Bound through its directory's descriptor (/proc/self/fd/N/NAME), so that
// the name stays within the 107 bytes a socket's path may hold, however
// long the path of the clone.
int PlantSocket(const std::string& path) {
  const fs::path where = path;
  const int dir = ::open(where.parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  const std::string shortName =
      "/proc/self/fd/" + std::to_string(dir) + "/" + where.filename().string();
  const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, shortName.c_str(), sizeof address.sun_path - 1);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::close(dir);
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

// The defaults, 127.0.0.1 and lumafen.example on port 53, answered by the
// server started in the network namespace the caller has entered.
void ExpectTheDefaultsServed(ServerUnderTest& server) {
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

// A settings file that is not a regular file, or whose read would wait for
// ever (the kernel log, the kernel's trace pipe, a FIFO), is taken for none:
// the defaults, with one line that says why, and exit status 2. Port 53 is
// taken inside a network namespace of the test's own.
TEST_F(PlantedFilesTest, SettingsFileThatIsNotARegularFileGivesTheDefaults) {
  PrivateTracefs tracefs(ServerDir() + "/../tracefs-" + std::to_string(::getpid()));
  const auto linkTo = [](const std::string& target) {
    return [target](const std::string& path) {
      fs::create_symlink(target, path);
      return -1;
    };
  };
  const struct {
    const char* label;
    Plant plant;
    const char* problem;
  } cases[] = {
      {"FIFO", PlantFifo, "is a FIFO, not a regular file"},
      {"directory", PlantDirectory, "is a directory, not a regular file"},
      {"socket", PlantSocket, "is a socket, not a regular file"},
      {"the kernel log", linkTo("/proc/kmsg"),
       "is a file of the proc file system, not a regular file"},
      {"the trace pipe", linkTo(tracefs.TracePipe()),
       "is a file of the tracefs file system, not a regular file"},
  };
  ASSERT_TRUE(tracefs.mounted()) << "tracefs cannot be mounted here";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Clear();
    PrivateNetwork network;
    ASSERT_TRUE(network.entered());
    const int held = c.plant(InDir("lumafendns.set"));
    const std::string refused = "3 4 lumafendns: settings file " + InDir("lumafendns.set") + ": " +
                                c.problem + "; running with the defaults\n";
    {
      ServerUnderTest server;
      ASSERT_TRUE(Start(server));
      ExpectTheDefaultsServed(server);
    }
    EXPECT_EQ(FileText(Log()), refused);
    fs::remove(Log());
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
    EXPECT_EQ(FileText(Log()),
              refused + "3 3 lumafendns: cannot bind UDP port 53: Address already in use\n");
    if (held >= 0) ::close(held);
  }
}

// A settings file that a user other than root and the server's own could
// have planted or changed is not read: a link that nobody planted in a
// directory of nobody's, to a file of root's that nobody else may read, or
// a second name of that file; a file its group may write; a file of another user's. The server serves
// the defaults and says why, and nothing of the file reaches the status
// file that every user may read.
TEST_F(PlantedFilesTest, SettingsFileAnotherUserCouldHaveChangedGivesTheDefaults) {
  const std::string settings = InDir("lumafendns.set");
  const std::string nobodysDirectory = "3 4 lumafendns: directory " + ServerDir() +
                                       " is owned by uid 65534, not by uid 0: other users can "
                                       "plant files in it\n";
  const struct {
    const char* label;
    std::function<void()> plant;
    std::string problem;
    std::string warned;  // logged before the settings file's line
  } cases[] = {
      {"a link in a directory of nobody's",
       [&] {
         WritePrivateFile(InDir("target"), "10.9.8.7/secret\n5300\nsecret.example\n10.9.8.7\n");
         fs::create_symlink(InDir("target"), settings);
         ASSERT_EQ(::lchown(settings.c_str(), 65534, 65534), 0);
         ASSERT_EQ(::chown(ServerDir().c_str(), 65534, 65534), 0);
       },
       "is reached through the symbolic link " + settings + ", and " + ServerDir() +
           " is owned by uid 65534, not by uid 64999",
       nobodysDirectory},
      {"a second name in a directory of nobody's",
       [&] {
         WritePrivateFile(InDir("target"), "10.9.8.7/secret\n5300\nsecret.example\n10.9.8.7\n");
         fs::create_hard_link(InDir("target"), settings);
         ASSERT_EQ(::chown(ServerDir().c_str(), 65534, 65534), 0);
       },
       "has 2 hard links, and " + ServerDir() + " is owned by uid 65534, not by uid 64999",
       nobodysDirectory},
      {"a file its group may write",
       [&] {
         WriteSettings(Settings(5300));
         fs::permissions(settings, fs::perms(0664));
       },
       "is writable by its group (mode 0664)", ""},
      {"a file of another user's",
       [&] {
         WriteSettings(Settings(5300));
         ASSERT_EQ(::chown(settings.c_str(), 1000, 1000), 0);
       },
       "is owned by uid 1000, not by root or uid 64999", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Clear();
    PrivateNetwork network;
    ASSERT_TRUE(network.entered());
    c.plant();
    {
      ServerUnderTest server;
      ASSERT_TRUE(Start(server));
      ExpectTheDefaultsServed(server);
    }
    EXPECT_EQ(FileText(Log()), c.warned + "3 4 lumafendns: settings file " + settings + ": " +
                                   c.problem + "; running with the defaults\n");
    EXPECT_EQ(FileText(InDir("lumafenDNSStatus")).find("secret"), std::string::npos);
    // The checker, as root where the service user exists, says why.
    const CommandResult checked =
        RunCommand(WithServiceUser(LUMAFENDNS_CHECKCONF_PROGRAM) + " -q", 10);
    EXPECT_EQ(checked.status, 2) << checked.output;
    EXPECT_NE(checked.output.find(settings + ": " + c.problem +
                                  ": the server reads no settings file that a user other than "
                                  "root and the one it runs as could have planted or changed\n"),
              std::string::npos)
        << checked.output;
    EXPECT_EQ(checked.output.find("secret"), std::string::npos) << checked.output;
  }
}

// The server's own user may own its settings file, and root may link it
// from a directory of root's.
TEST_F(PlantedFilesTest, SettingsFileOfTheServiceUserIsRead) {
  const std::uint16_t port = FreeUdpPort();
  WriteSettings(Settings(port));
  ASSERT_EQ(::chown(InDir("lumafendns.set").c_str(), 64999, 64999), 0);
  ServerUnderTest server;
  ASSERT_TRUE(Start(server));
  ASSERT_TRUE(server.WaitUntilServing(port));
  EXPECT_EQ(FileText(Log()), "");
}

// With no descriptor left to open it, the settings file is not taken for
// a missing one in silence.
TEST_F(PlantedFilesTest, SettingsFileThatCannotBeOpenedIsLoggedWithItsReason) {
  WriteSettings(Settings(FreeUdpPort()));
  PrivateNetwork network;
  ASSERT_TRUE(network.entered());
  ServerUnderTest server;
  server.LimitOpenFiles(16);
  std::vector<std::string> environment = SyslogStandIn(Log());
  environment.push_back("LUMAFENDNS_TEST_SYSLOG_EXHAUST=1");  // none left once the log is open
  // Nor for its socket, so the started process waits for the report.
  ASSERT_TRUE(server.Launch({"-silent"}, environment));
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (FileText(Log()).empty() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_EQ(FileText(Log()).substr(0, FileText(Log()).find('\n') + 1),
            "3 4 lumafendns: settings file " + InDir("lumafendns.set") +
                ": Too many open files; running with the defaults\n");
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
