// The server under attack of a local user or a careless setting: root
// dropped after start, files opened without a race, the kernel's own files
// refused, and no spin for want of descriptors.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pwd.h>
#include <sched.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "lumafendns_config.h"
#include "server/privileges.h"
#include "server_under_test.h"

namespace lumafendns::e2e {
namespace {

using namespace std::chrono_literals;
using test::Query;
namespace fs = std::filesystem;

// The lines of /proc/PID/status that start with `key`, after the key.
std::string ProcStatus(pid_t pid, const std::string& key) {
  // A process that has gone leaves the stream unopened, so the loop is skipped and the caller gets
  // an empty string, which fails its comparison.
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(key + ":", 0) == 0) {
      std::string value = line.substr(key.size() + 1);
      // The kernel puts a tab after the colon and may leave a blank at the end, as on the Groups
      // line. Tabs between values stay, so the four Uid values come back as one tab-separated
      // string. A value of blanks alone ends up empty: npos + 1 wraps to 0.
      value.erase(0, value.find_first_not_of(" \t"));
      value.erase(value.find_last_not_of(" \t") + 1);
      return value;
    }
  }
  return "";
}

class HardeningTest : public ::testing::Test {
 protected:
  void TearDown() override {
    std::error_code ignored;
    for (const char* name : {"lumafenDNSStatus", "device", "swap", "syslog.txt", "lumafendns.set",
                             "settings.regular", "status.regular"}) {
      fs::remove(ServerDir() + "/" + name, ignored);
    }
  }
  std::uint16_t port_ = FreeUdpPort();
  ServerUnderTest server_;
  Client client_;
};

TEST_F(HardeningTest, RootIsDroppedToTheServiceUserOnceTheSocketsAndTheStatusFileAreHeld) {
  if (std::string(LUMAFENDNS_USER).empty()) GTEST_SKIP() << "built with no service user";
  ASSERT_EQ(::geteuid(), 0u) << "starts the server as root";
  WriteSettings(Settings(port_));
  // The service user exists in the user database the server sees.
  server_.UseServiceUser(64999);
  ASSERT_TRUE(server_.Start());
  ASSERT_TRUE(server_.WaitUntilServing(port_));
  ASSERT_TRUE(client_.Ask(port_, Query("example.com", 1)).has_value());
  TcpClient tcp(port_);
  ASSERT_TRUE(tcp.Ask(Query("example.com", 15)).has_value());
  EXPECT_EQ(ProcStatus(server_.pid(), "Uid"), "64999\t64999\t64999\t64999");
  EXPECT_EQ(ProcStatus(server_.pid(), "Gid"), "64999\t64999\t64999\t64999");
  EXPECT_EQ(ProcStatus(server_.pid(), "Groups"), "64999");
  EXPECT_EQ(ProcStatus(server_.pid(), "CapEff"), "0000000000000000");
  EXPECT_EQ(ProcStatus(server_.pid(), "CapPrm"), "0000000000000000");
  EXPECT_EQ(ProcStatus(server_.pid(), "NoNewPrivs"), "1");
  // The status file, opened before, is still written.
  EXPECT_EQ(StatusOnceCounted(3).totalCount, 3u);
}

TEST_F(HardeningTest, MissingServiceUserIsLoggedAndTheServerServesAsRoot) {
  if (std::string(LUMAFENDNS_USER).empty()) GTEST_SKIP() << "built with no service user";
  ASSERT_EQ(::geteuid(), 0u) << "starts the server as root";
  WriteSettings(Settings(port_));
  const std::string log = ServerDir() + "/syslog.txt";
  fs::remove(log);
  server_.UseServiceUser(std::nullopt);  // a user database without it
  ASSERT_TRUE(server_.Start({"-silent"}, SyslogStandIn(log)));
  ASSERT_TRUE(server_.WaitUntilServing(port_));
  ASSERT_TRUE(client_.Ask(port_, Query("example.com", 1)).has_value());
  EXPECT_EQ(FileText(log), std::string("3 4 lumafendns: user ") + LUMAFENDNS_USER +
                               " does not exist; serving as root\n");
  EXPECT_EQ(ProcStatus(server_.pid(), "Uid"), "0\t0\t0\t0");
  EXPECT_EQ(ProcStatus(server_.pid(), "NoNewPrivs"), "1");
}

// Opens of `path` (a device node) seen by inotify.
class OpenWatch {
 public:
  // Without IN_NONBLOCK the read in Opens() would wait for ever once the queue is empty. The watch
  // is on the device's inode, so an open through a symbolic link counts as well.
  explicit OpenWatch(const std::string& path) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    watch_ = ::inotify_add_watch(fd_, path.c_str(), IN_OPEN);
  }
  ~OpenWatch() { ::close(fd_); }
  // To be checked before Opens() is relied on: with no watch the count stays 0, just as if nothing
  // had opened the device. A failed inotify_init1 shows here too, as adding a watch to descriptor
  // -1 fails.
  bool watching() const { return watch_ >= 0; }
  int Opens() {
    alignas(inotify_event) char events[4096];
    ssize_t n;
    while ((n = ::read(fd_, events, sizeof events)) > 0) {
      // Records vary in length: a fixed header, then `len` bytes of name. A step by the header
      // alone would misread a record that carries a name.
      for (char* p = events; p < events + n;) {
        const auto* e = reinterpret_cast<const inotify_event*>(p);
        // inotify merges identical events that are still unread, so the count can be lower than
        // the number of opens, but it is 0 only if there were none.
        if (e->mask & IN_OPEN) ++opens_;
        p += sizeof(inotify_event) + e->len;
      }
    }
    return opens_;
  }

 private:
  int fd_;
  int watch_ = -1;
  int opens_ = 0;
};

TEST_F(HardeningTest, NamesSwappedToADeviceNeverOpenIt) {
  ASSERT_EQ(::geteuid(), 0u) << "makes a device node";
  // A server that finds no settings file binds port 53: in a network of
  // this test's own.
  ASSERT_EQ(::unshare(CLONE_NEWNET), 0);
  // A new network namespace starts with its loopback interface down.
  ASSERT_EQ(RunCommand("ip link set lo up").status, 0);
  const std::string device = ServerDir() + "/device";
  ASSERT_EQ(::mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);  // as /dev/null
  OpenWatch watch(device);
  ASSERT_TRUE(watch.watching());
  WriteSettings(Settings(port_));
  const std::string settings = ServerDir() + "/lumafendns.set";
  const std::string status = ServerDir() + "/lumafenDNSStatus";
  const std::string regularSettings = ServerDir() + "/settings.regular";
  const std::string regularStatus = ServerDir() + "/status.regular";
  std::ofstream(regularSettings) << Settings(port_);
  std::ofstream(regularStatus) << std::string(120, '\0');
  // The names flip between a regular file and a link to the device,
  // each flip one rename, until the starts below are done.
  std::atomic<bool> done{false};
  std::atomic<int> flips{0};
  std::thread swapper([&] {
    const std::string link = ServerDir() + "/swap";
    // The bound ends the thread even if `done` is never set.
    for (int i = 0; !done && i < 100000; ++i) {
      for (const std::string* name : {&settings, &status}) {
        const std::string& regular = name == &settings ? regularSettings : regularStatus;
        // A link left by a failed rename would make create_symlink or copy_file throw, and an
        // exception leaving the thread ends the whole test program.
        fs::remove(link);
        if (i % 2 == 0) {
          fs::create_symlink(device, link);
        } else {
          // Copies from the regular file beside the name, not through the name itself, so the
          // swapper does not open the device and add to the count.
          fs::copy_file(regular, link);
        }
        ::rename(link.c_str(), name->c_str());
      }
      ++flips;
    }
  });
  // Exit statuses are ignored, since a program may meet either kind of file. The server is started
  // in every third round, 10 times in 30.
  for (int i = 0; i < 30; ++i) {
    RunCommand(ShellQuoted(LUMAFENDNS_CHECKCONF_PROGRAM) + " -q >/dev/null 2>&1", 10);
    RunCommand(ShellQuoted(LUMAFENDNS_STATUS_PROGRAM) + " >/dev/null 2>&1", 10);
    if (i % 3 == 0) {
      ServerUnderTest server;  // started, found detached, killed
      server.Start();
    }
  }
  done = true;
  swapper.join();
  // Shows that the race took place: with few flips, a count of 0 opens would prove little.
  EXPECT_GT(flips.load(), 40);
  EXPECT_EQ(watch.Opens(), 0);
}

// Files whose read would wait for ever, behind the settings or status
// file's name: the kernel log (proc), the kernel's trace pipe (tracefs,
// which systemd mounts under /sys) and a FIFO. The checker and the status
// reader each refuse them at once and say why (each run is bounded).
TEST_F(HardeningTest, FilesThatBlockBehindTheSettingsOrStatusFileAreRefusedAtOnce) {
  PrivateTracefs tracefs(ServerDir() + "/../tracefs-" + std::to_string(::getpid()));
  const std::string fifo = ServerDir() + "/blocking.fifo";
  fs::remove(fifo);
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  const struct {
    const char* label;
    std::string target;
    const char* problem;
  } cases[] = {
      {"the kernel log", "/proc/kmsg", "is a file of the proc file system, not a regular file"},
      {"the trace pipe", tracefs.TracePipe(),
       "is a file of the tracefs file system, not a regular file"},
      {"a FIFO", fifo, "is a FIFO, not a regular file"},
  };
  const std::string settings = ServerDir() + "/lumafendns.set";
  const std::string status = ServerDir() + "/status.blocking";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    if (c.target == tracefs.TracePipe() && !tracefs.mounted()) {
      ADD_FAILURE() << "tracefs cannot be mounted here";
      continue;
    }
    fs::remove(settings);
    fs::remove(status);
    fs::create_symlink(c.target, settings);
    fs::create_symlink(c.target, status);
    const auto started = std::chrono::steady_clock::now();
    const CommandResult checked =
        RunCommand(WithServiceUser(LUMAFENDNS_CHECKCONF_PROGRAM) + " -q", 10);
    EXPECT_EQ(checked.status, 2) << checked.output;  // cannot be read: the defaults
    EXPECT_NE(checked.output.find(settings + ": " + c.problem + "\n"), std::string::npos)
        << checked.output;
    const CommandResult shown =
        RunCommand(ShellQuoted(LUMAFENDNS_STATUS_PROGRAM) + " " + status, 10);
    EXPECT_EQ(shown.status, 1) << shown.output;
    EXPECT_NE(shown.output.find(status + ": " + c.problem), std::string::npos) << shown.output;
    EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);
  }
  fs::remove(status);
  fs::remove(settings);
  fs::remove(fifo);
}

// With too few descriptors left for the user database, the lookup of the
// service user fails. The server says why and stops with exit status 4:
// it never serves as root for want of a descriptor.
TEST_F(HardeningTest, FailedLookupOfTheServiceUserStopsTheServer) {
  if (std::string(LUMAFENDNS_USER).empty()) GTEST_SKIP() << "built with no service user";
  ASSERT_EQ(::geteuid(), 0u) << "starts the server as root";
  WriteSettings(Settings(port_));
  const std::string log = ServerDir() + "/syslog.txt";
  fs::remove(log);
  server_.UseServiceUser(64999);
  // Standard input, output and error, the log, the report's pipe, the UDP
  // socket, the status file and the TCP listener: none left for the user
  // database.
  server_.LimitOpenFiles(8);
  EXPECT_FALSE(server_.Start({"-silent"}, SyslogStandIn(log)));
  const std::string reason = std::string("cannot look up the user ") + LUMAFENDNS_USER +
                             ": Too many open files; stopping";
  // The shell that started it sees the status and why.
  EXPECT_EQ(server_.startedExitStatus(), 4);
  EXPECT_EQ(server_.errors(), "lumafendns: " + reason + "\n");
  EXPECT_EQ(server_.WaitForExit(5s), 4);
  EXPECT_EQ(FileText(log), "3 3 lumafendns: " + reason + "\n");
  EXPECT_FALSE(UdpPortIsBound(port_));
}

// A user found when the settings were loaded, looked up again at the drop
// with no descriptor left: "files" cannot open /etc/passwd, and a database
// listed after it that an earlier lookup loaded (systemd's, after a name
// "files" did not hold) then answers "no such user". Root is never kept
// for that answer: the drop goes to the user found, or fails.
TEST_F(HardeningTest, UserFoundAtStartIsNeverLostToALookupOutOfDescriptors) {
  ASSERT_EQ(::geteuid(), 0u) << "drops root in a child";
  const passwd* daemon = ::getpwnam("daemon");
  if (daemon == nullptr || daemon->pw_uid == 0) GTEST_SKIP() << "no user daemon to drop to";
  const uid_t uid = daemon->pw_uid;
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    static_cast<void>(LookUpUser("lumafendns-no-such-user"));  // every database asked
    if (ServingUid("daemon") != uid) ::_exit(10);
    const rlimit few{32, 32};
    ::setrlimit(RLIMIT_NOFILE, &few);
    while (::open("/dev/null", O_RDONLY | O_CLOEXEC) >= 0) {
    }
    const RootDrop drop = DropRootTo("daemon");
    const bool dropped = drop == RootDrop::kDropped && ::getuid() == uid && ::geteuid() == uid;
    ::_exit(dropped ? 0 : drop == RootDrop::kFailed ? 1 : drop == RootDrop::kNoUser ? 2 : 3);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  // 0 dropped, 1 failed: either holds; 2 kept root, 3 said dropped and did not.
  EXPECT_LE(WEXITSTATUS(status), 1) << WEXITSTATUS(status);
}

TEST_F(HardeningTest, NoSocketForWantOfDescriptorsCostsAlmostNoCpu) {
  WriteSettings(Settings(port_));
  const std::string log = ServerDir() + "/syslog.txt";
  fs::remove(log);
  // As the process test's starved server: no descriptor left for the
  // socket (the started process waits meanwhile).
  server_.LimitOpenFiles(7);
  std::vector<std::string> environment = SyslogStandIn(log);
  environment.push_back("LUMAFENDNS_TEST_SYSLOG_HOLD=2");
  ASSERT_TRUE(server_.Launch({"-silent"}, environment));
  std::this_thread::sleep_for(200ms);
  const auto ticks = [&] {
    std::ifstream in("/proc/" + std::to_string(server_.pid()) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), {});
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
      if (i == 14) utime = std::stol(field);
      if (i == 15) stime = std::stol(field);
    }
    return utime + stime;
  };
  const long before = ticks();
  std::this_thread::sleep_for(2s);
  const long used = ticks() - before;
  // Under 5% of one CPU: 10 of 200 ticks in 2 s at 100 a second.
  EXPECT_LT(used, 10 * ::sysconf(_SC_CLK_TCK) / 100) << used << " ticks";
  EXPECT_FALSE(UdpPortIsBound(port_));
}

}  // namespace
}  // namespace lumafendns::e2e
