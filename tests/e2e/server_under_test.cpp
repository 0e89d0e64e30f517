/*
 * Starts a daemonising program from a test process, finds the detached server it leaves behind,
 * and gives tests the sockets, /proc readers and private mount namespaces to examine it with. A
 * start forks, prepares the child, executes the program, then searches /proc for a child that fits
 * a detached server. A server found is entered in a set shared by the whole process, so later
 * searches pass it over, and leaves the set once it has been waited for. The search goes by parent
 * pid, so it depends on the subreaper setting made during static initialisation. Waits poll
 * against a steady-clock deadline.
 */
#include "server_under_test.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include "lumafendns_config.h"

namespace lumafendns::e2e {

namespace {

using Clock = std::chrono::steady_clock;

// The fields of /proc/<pid>/stat that tell a detached server from the processes that lead up to
// it.
struct ProcStat {
  pid_t ppid = 0;
  pid_t session = 0;
  char state = '?';
  std::string comm;
};

// Empty when the process ended between the directory listing and this read, which a scan of /proc
// must expect.
std::optional<ProcStat> ReadStat(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(in, line)) return std::nullopt;
  // The name may itself hold spaces and parentheses, so it runs from the first '(' to the last
  // ')'. In "42 (a) b) S 1 42 42" the name is "a) b" and the fields resume at "S", two characters
  // after the last ')'.
  const std::size_t open = line.find('(');
  const std::size_t close = line.rfind(')');
  if (open == std::string::npos || close == std::string::npos) return std::nullopt;
  ProcStat stat;
  stat.comm = line.substr(open + 1, close - open - 1);
  std::istringstream rest(line.substr(close + 2));
  pid_t group = 0;
  rest >> stat.state >> stat.ppid >> group >> stat.session;
  return stat;
}

// The detached servers that objects of this process hold.
std::set<pid_t>& HeldServers() {
  // Built on first use, so it exists whenever the first server is held.
  static std::set<pid_t> held;
  return held;
}

// Children of this process that run the program: the detached server is the
// one in a session of its parent's making: it leads no session, and the
// session is not this process's. (The first child, adopted here once the
// started process exits, is in this process's session until it calls
// setsid.) The intermediate processes are reaped on the way.
std::optional<pid_t> FindDetachedServer(std::chrono::milliseconds timeout) {
  // Rescans /proc every millisecond, because the server appears only after its intermediate parent
  // has exited and this process has adopted it.
  const auto deadline = Clock::now() + timeout;
  while (Clock::now() < deadline) {
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
      const std::string name = entry.path().filename().string();
      // Entries such as "self" are not processes, and std::stoi would throw on them.
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      const pid_t pid = std::stoi(name);
      const auto stat = ReadStat(pid);
      // The kernel cuts process names to 15 characters; this one has 10, so it compares whole.
      if (!stat || stat->ppid != ::getpid() || stat->comm != "lumafendns") continue;
      if (HeldServers().count(pid) != 0) continue;  // another start's
      // With the tests in session 100, a first child is seen in session 100, then, as 201 after
      // setsid, in session 201: both are passed over. Its child 202 in session 201 matches neither
      // its own pid nor 100, so it is the server.
      if (stat->session != pid && stat->session != ::getsid(0)) return pid;
      if (stat->state == 'Z') ::waitpid(pid, nullptr, WNOHANG);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return std::nullopt;
}

// The machine's user database file `from`, without the lines of `name`,
// with `extra` added, written to `to`.
bool CopyWithout(const std::string& from, const std::string& to, const std::string& name,
                 const std::string& extra) {
  // An unreadable `from` gives no lines, so `to` then holds `extra` alone.
  std::ifstream in(from);
  std::ofstream out(to);
  std::string line;
  while (std::getline(in, line)) {
    // The search starts and ends at position 0, and the colon belongs to the match: a name "ab"
    // drops "ab:x:..." but keeps "abc:x:...".
    if (line.rfind(name + ":", 0) != 0) out << line << "\n";
  }
  out << extra;
  return static_cast<bool>(out);
}

// A mount namespace whose /etc/passwd and /etc/group hold the service user
// with `uid`, or not at all.
bool EnterUserDatabase(std::optional<unsigned> uid) {
  // Runs in the forked child, since the namespace it enters would otherwise change what the test
  // process sees.
  const std::string user = LUMAFENDNS_USER;
  // The pid is the child's own, so starts running side by side do not overwrite each other's
  // files.
  const std::string dir = ServerDir() + "/../userdb-" + std::to_string(::getpid());
  std::filesystem::create_directories(dir);
  const std::string id = uid ? std::to_string(*uid) : "";
  const std::string passwdLine =
      uid ? user + ":x:" + id + ":" + id + "::/nonexistent:/usr/sbin/nologin\n" : "";
  const std::string groupLine = uid ? user + ":x:" + id + ":\n" : "";
  // The order matters: the copies are made while the machine's files are still in view, and the
  // mount tree is made private before the bind mounts, so that these do not spread back to the
  // namespace the child came from.
  return CopyWithout("/etc/passwd", dir + "/passwd", user, passwdLine) &&
         CopyWithout("/etc/group", dir + "/group", user, groupLine) &&
         ::unshare(CLONE_NEWNS) == 0 &&
         ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
         ::mount((dir + "/passwd").c_str(), "/etc/passwd", nullptr, MS_BIND, nullptr) == 0 &&
         ::mount((dir + "/group").c_str(), "/etc/group", nullptr, MS_BIND, nullptr) == 0;
}

// Made at start-up, before any test forks: every detached server started
// from this process, however, becomes its child.
struct Subreaper {
  // Orphaned descendants now pass to this process instead of init, which the parent pid checks
  // below and above rely on. Forked children do not inherit the setting.
  Subreaper() { ::prctl(PR_SET_CHILD_SUBREAPER, 1); }
} const kSubreaper;

}  // namespace

std::string ServerDir() { return LUMAFENDNS_DIR; }
std::string ProgramPath() { return LUMAFENDNS_PROGRAM; }

namespace {

// Whether a socket of `type` can be bound to `port` on all addresses now.
bool CanBind(int type, std::uint16_t port) {
  // The probe socket is closed at once, so the answer holds for this moment and reserves nothing.
  const int fd = BoundSocket(type, port);
  if (fd >= 0) ::close(fd);
  return fd >= 0;
}

}  // namespace

int BoundSocket(int type, std::uint16_t port) {
  // Close-on-exec keeps the socket out of a program started while it is open.
  const int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  // SO_REUSEADDR is not set, so a port that another socket holds makes the bind fail, which is
  // what CanBind tests for.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return fd;
  ::close(fd);
  return -1;
}

// Counts the CPUs allowed, not those present: a mask of CPUs 2, 5 and 7 gives 3. If the mask
// cannot be read the answer is 1.
unsigned AffinityCpuCount() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  return static_cast<unsigned>(CPU_COUNT(&set));
}

// From a mask of CPUs 2, 5 and 7, a count of 2 keeps 2 and 5. A count of 4 finds only three and
// returns false with the mask unchanged; a count of 0 builds an empty set, which the kernel
// refuses.
bool KeepFirstCpus(unsigned count) {
  cpu_set_t set, kept;
  CPU_ZERO(&set);
  CPU_ZERO(&kept);
  if (::sched_getaffinity(0, sizeof set, &set) != 0) return false;
  unsigned taken = 0;
  for (int cpu = 0; cpu < CPU_SETSIZE && taken < count; ++cpu) {
    if (CPU_ISSET(cpu, &set)) {
      CPU_SET(cpu, &kept);
      ++taken;
    }
  }
  return taken == count && ::sched_setaffinity(0, sizeof kept, &kept) == 0;
}

// Below the system's range of ephemeral ports (32768 and up by default),
// so that no outgoing TCP connection of another test can hold the port
// when the server comes to listen on it.
std::uint16_t FreeUdpPort() {
  // Seeded once per process, so test processes running in parallel try different ports.
  static std::mt19937 random{std::random_device{}()};
  std::uniform_int_distribution<int> pick(20000, 32767);
  for (int attempt = 0; attempt < 200; ++attempt) {
    const auto port = static_cast<std::uint16_t>(pick(random));
    // The server uses the same number for UDP and TCP, so both must be free. After 200 failed
    // picks the result is 0, which is no port to listen on.
    if (CanBind(SOCK_DGRAM, port) && CanBind(SOCK_STREAM, port)) return port;
  }
  return 0;
}

namespace {

// Whether a socket of the kernel's `tables` is bound to `port`, in `state`
// when one is given (the fourth column, "0A" for a TCP listener).
bool PortInTables(std::initializer_list<const char*> tables, std::uint16_t port,
                  const char* state = nullptr) {
  // The tables give ports as four upper-case hex digits after a colon: port 5353 is looked for as
  // ":14E9". With the final null that takes 6 of the 8 bytes.
  char wanted[8];
  std::snprintf(wanted, sizeof wanted, ":%04X", port);
  for (const char* table : tables) {
    std::ifstream in(table);
    std::string line;
    std::getline(in, line);  // heading
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, st;
      fields >> slot >> local >> remote >> st;
      // Comparing only the last five characters works for the IPv4 and IPv6 tables alike, whose
      // addresses differ in length.
      if ((state == nullptr || st == state) && local.size() >= 5 &&
          local.compare(local.size() - 5, 5, wanted) == 0) {
        return true;
      }
    }
  }
  return false;
}

}  // namespace

// The IPv6 table is read too, because a dual-stack socket that also takes IPv4 is listed only
// there.
bool UdpPortIsBound(std::uint16_t port) {
  return PortInTables({"/proc/net/udp", "/proc/net/udp6"}, port);
}

// The state matters here: connections accepted earlier keep the server's local port in these
// tables, even in TIME_WAIT, after the listener has gone.
bool TcpPortIsListening(std::uint16_t port) {
  return PortInTables({"/proc/net/tcp", "/proc/net/tcp6"}, port, "0A");
}

void WriteSettings(const std::string& content) {
  std::filesystem::create_directories(ServerDir());
  // A new file, never written through a link an earlier test left there.
  std::error_code ignored;
  // Removing a symbolic link removes the link and not its target. The error is ignored because
  // there may be no file yet.
  std::filesystem::remove(ServerDir() + "/lumafendns.set", ignored);
  std::ofstream(ServerDir() + "/lumafendns.set", std::ios::binary) << content;
}

// Four lines in a fixed order: listening address, port, domain, host address.
std::string Settings(std::uint16_t port, const std::string& domain,
                     const std::string& host) {
  return "127.0.0.1\n" + std::to_string(port) + "\n" + domain + "\n" + host + "\n";
}

// A stream that failed to open reads as ended at once, which gives the empty string.
std::string FileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// mkstemp writes the final name over the X's in place, so `name` must be writable. The file stays
// after the descriptor is closed, which keeps the name taken.
TempFile::TempFile() {
  std::string name = (std::filesystem::temp_directory_path() / "lumafendns-XXXXXX").string();
  const int fd = ::mkstemp(name.data());
  if (fd >= 0) ::close(fd);
  path_ = name;
}

TempFile::~TempFile() {
  // The error code form does not throw when the test has already removed the file.
  std::error_code ignored;
  std::filesystem::remove(path_, ignored);
}

// Returns whatever is there at the first sight of text, which can be only the beginning if the
// writer is still at work.
std::string TempFile::FirstText(std::chrono::milliseconds timeout) const {
  const auto deadline = Clock::now() + timeout;
  while (text().empty() && Clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return text();
}

// Entries in LD_PRELOAD are separated by spaces. The ASAN option is needed because a preloaded
// library comes before the sanitizer's runtime, and the runtime otherwise refuses to start in that
// order.
std::vector<std::string> SyslogStandIn(const std::string& log, const std::string& alsoPreload,
                                       const std::string& standIn) {
  return {"LD_PRELOAD=" + standIn + (alsoPreload.empty() ? "" : " " + alsoPreload),
          "LUMAFENDNS_TEST_SYSLOG=" + log, "ASAN_OPTIONS=verify_asan_link_order=0"};
}

// An empty file gives 0, a missing one gives no value.
std::optional<std::uintmax_t> StatusFileSize() {
  std::error_code error;
  const auto size =
      std::filesystem::file_size(ServerDir() + "/lumafenDNSStatus", error);
  if (error) return std::nullopt;
  return size;
}

std::optional<StatusRecord> ReadStatus(const std::string& dir) {
  std::ifstream in(dir + "/lumafenDNSStatus", std::ios::binary);
  StatusImage image{};
  // A file shorter than a whole record fails the read and gives no value; bytes beyond the record
  // are not looked at.
  if (!in.read(reinterpret_cast<char*>(image.data()), image.size())) {
    return std::nullopt;
  }
  return DecodeStatusRecord(image);
}

StatusRecord StatusOnceCounted(std::uint32_t total, const std::string& dir) {
  const auto deadline = Clock::now() + std::chrono::seconds(5);
  auto status = ReadStatus(dir);
  // Waits for exactly `total`. If the count has already passed it, the loop runs its full 5 s and
  // the higher count is returned for the test to compare.
  while ((!status || status->totalCount != total) && Clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    status = ReadStatus(dir);
  }
  return status.value_or(StatusRecord{});
}

bool ReapAllServersBut(pid_t keep, std::chrono::milliseconds timeout) {
  // Tests for the presence of the list, not its size: with nothing to reap the list is empty but
  // present, and that is success.
  return ReapServersButWithStatus(keep, timeout).has_value();
}

std::optional<std::vector<int>> ReapServersButWithStatus(pid_t keep,
                                                         std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  std::vector<int> statuses;
  for (;;) {
    bool running = false;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
      const std::string name = entry.path().filename().string();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      const pid_t pid = std::stoi(name);
      const auto stat = ReadStat(pid);
      if (pid == keep || !stat || stat->ppid != ::getpid() || stat->comm != "lumafendns") {
        continue;
      }
      int status = 0;
      // With WNOHANG, waitpid returns 0 for a process that still runs, so one pass reaps those
      // that have ended and notes that others remain.
      if (::waitpid(pid, &status, WNOHANG) != pid) {
        running = true;
      } else {
        // -1 stands for a process ended by a signal, which has no exit status.
        statuses.push_back(WIFEXITED(status) ? WEXITSTATUS(status) : -1);
      }
    }
    if (!running) return statuses;
    // Checked after the scan, so even a timeout of 0 makes one full pass.
    if (Clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

namespace {

// What is left to read of `fd` until its end, or until `deadline`, into
// `text`; false when some process still held it open then. `fd` is then
// closed.
bool ReadToEnd(int fd, Clock::time_point deadline, std::string& text) {
  bool ended = false;
  for (;;) {
    // Rounded up, so that a last 0.4 ms is polled as 1 ms and not taken for 0, which would end the
    // wait early.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    pollfd p{fd, POLLIN, 0};
    if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) != 1) break;
    char chunk[512];
    // End of file comes only when every copy of the write end is closed, so a process that kept
    // one holds this loop until the deadline.
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n <= 0) {
      ended = true;
      break;
    }
    text.append(chunk, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return ended;
}

}  // namespace

// Forks and executes the program with its output and error on pipes. The child does all the
// preparation, so namespaces, CPU mask, limits and environment leave the test process as it was.
// The parent closes its write ends, without which the pipes would never reach their end.
bool ServerUnderTest::Spawn(const std::vector<std::string>& arguments,
                            const std::vector<std::string>& environment) {
  int out[2];
  int err[2];
  // Close-on-exec drops the original pipe descriptors at execv, while the dup2 copies on 1 and 2
  // survive. The program therefore holds the pipes through those two alone.
  if (::pipe2(out, O_CLOEXEC) != 0) return false;
  if (::pipe2(err, O_CLOEXEC) != 0) {
    ::close(out[0]);
    ::close(out[1]);
    return false;
  }
  // Taken before the fork, so the run time reported later includes the child's preparation.
  launchedAt_ = Clock::now();
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    // putenv keeps the pointer it is given, so each entry is duplicated and left allocated until
    // execv replaces the process.
    for (const std::string& entry : environment) ::putenv(::strdup(entry.c_str()));
    // Mount namespaces need root, so other users run with the machine's own user database. Exit
    // status 125 means that the preparation failed, and 127 that execv did.
    if (!std::string(LUMAFENDNS_USER).empty() && ::geteuid() == 0 &&
        !EnterUserDatabase(serviceUid_)) {
      ::_exit(125);
    }
    if (privateSettings_) {
      const std::string dir = ServerDir();
      std::filesystem::create_directories(dir);
      // A new mount namespace begins as a copy of the current one, so the user database mounted
      // above stays in view. The empty tmpfs then covers the shared server directory for this
      // child and its descendants. Four pages, for example, give "size=16384".
      if (::unshare(CLONE_NEWNS) != 0 ||
          ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
          ::mount("tmpfs", dir.c_str(), "tmpfs", 0,
                  (privatePages_ ? "mode=0755,size=" + std::to_string(*privatePages_ * 4096)
                                 : std::string("mode=0755"))
                      .c_str()) != 0) {
        ::_exit(125);
      }
      // Written after the mount, so it lands in the tmpfs and not in the shared directory.
      std::ofstream(dir + "/lumafendns.set", std::ios::binary) << *privateSettings_;
      if (privateFiller_ > 0) {
        std::ofstream(dir + "/filler", std::ios::binary) << std::string(privateFiller_, 'x');
      }
    }
    // The mask survives execv and is inherited by every process the program forks.
    if (cpus_ && !KeepFirstCpus(*cpus_)) ::_exit(125);
    // Set after the files above are written, so a low limit applies to the program and not to its
    // preparation. The limits are read first so that the hard limit goes back unchanged.
    if (openFiles_) {
      rlimit limit{};
      ::getrlimit(RLIMIT_NOFILE, &limit);
      limit.rlim_cur = *openFiles_;
      ::setrlimit(RLIMIT_NOFILE, &limit);
    }
    const std::string& program = program_;
    // execv does not modify the strings, so the casts are only for its signature. The pointers
    // refer to `program_` and `arguments`, which outlive the call, and the list must end in a null
    // pointer.
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& argument : arguments) {
      argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(out[1]);
  ::close(err[1]);
  if (child < 0) {
    ::close(out[0]);
    ::close(err[0]);
    return false;
  }
  // From here WaitForStarted must reap the process, and it also closes both read ends.
  started_ = child;
  startedOut_ = out[0];
  startedErr_ = err[0];
  return true;
}

bool ServerUnderTest::Start(const std::vector<std::string>& arguments,
                            const std::vector<std::string>& environment) {
  if (!Spawn(arguments, environment)) return false;
  if (!WaitForStarted(std::chrono::seconds(10))) {
    ::kill(started_, SIGKILL);
    // Reaps the killed process and collects its output, so that a failed start still has its
    // messages in errors().
    WaitForStarted(std::chrono::seconds(5));
    // A server that detached but never reported is still this object's to
    // stop.
    if (const auto found = FindDetachedServer(std::chrono::milliseconds(200))) Hold(*found);
    return false;
  }
  // Searched for whatever the exit status, so a server left by a failed start is still held and
  // stopped. When the program refused to start there is nothing to find, and this takes its full 5
  // s.
  const auto found = FindDetachedServer(std::chrono::seconds(5));
  if (!found) return false;
  Hold(*found);
  return startedStatus_ == 0;
}

bool ServerUnderTest::Launch(const std::vector<std::string>& arguments,
                             const std::vector<std::string>& environment) {
  if (!Spawn(arguments, environment)) return false;
  const auto found = FindDetachedServer(std::chrono::seconds(5));
  if (!found) return false;
  Hold(*found);
  return true;
}

// Polls for the end of the started process, then reads both pipes. Nothing reads them earlier, so
// the output has to fit in the pipe's buffer for the process to finish. A second call returns no
// value, but startedExitStatus() keeps the result.
std::optional<int> ServerUnderTest::WaitForStarted(std::chrono::milliseconds timeout) {
  if (started_ <= 0) return std::nullopt;
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    int status = 0;
    if (::waitpid(started_, &status, WNOHANG) == started_) {
      // Measured before the pipes are read, as that can take up to 2 s more.
      startedRunTime_ =
          std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - launchedAt_);
      startedStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      started_ = -1;
      // Nothing of the server holds these pipes: it closed every
      // descriptor it was given as it detached. A server that kept one
      // would hold the test up for ever.
      const auto readBy = Clock::now() + std::chrono::seconds(2);
      output_.clear();
      errors_.clear();
      // Kept in a variable so that the error pipe is read, and closed, even when the output pipe
      // did not end in time.
      const bool outEnded = ReadToEnd(startedOut_, readBy, output_);
      if (!ReadToEnd(startedErr_, readBy, errors_) || !outEnded) {
        errors_ += "[the started process's output or error is still held open]\n";
      }
      return startedStatus_;
    }
    if (Clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// Works only for a descendant of this process, as no other server can become its child.
bool ServerUnderTest::Adopt() {
  const auto found = FindDetachedServer(std::chrono::seconds(5));
  if (!found) return false;
  Hold(*found);
  return true;
}

bool ServerUnderTest::WaitUntilServing(std::uint16_t port) {
  const auto deadline = Clock::now() + std::chrono::seconds(5);
  while (Clock::now() < deadline) {
    // The listener comes last, after the start-up status record.
    if (UdpPortIsBound(port) && TcpPortIsListening(port)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

// The status is fetched inside the loop, so a timeout of 0 looks at nothing. A server ended by a
// signal gives -1.
std::optional<int> ServerUnderTest::WaitForExit(std::chrono::milliseconds timeout) {
  if (server_ <= 0) return std::nullopt;
  const auto deadline = Clock::now() + timeout;
  while (Clock::now() < deadline) {
    int status = 0;
    if (::waitpid(server_, &status, WNOHANG) == server_) {
      // Once waited for, the pid may be given to a new process; left in the set, it would hide a
      // later server with that number.
      Release();
      return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return std::nullopt;
}

void ServerUnderTest::Kill(int signal) {
  // The guard matters: with server_ at -1, kill would signal every process this one may signal.
  if (server_ > 0) ::kill(server_, signal);
}

void ServerUnderTest::Hold(pid_t pid) {
  server_ = pid;
  HeldServers().insert(pid);
}

// Only forgets the pid. The callers have already waited for the process.
void ServerUnderTest::Release() {
  HeldServers().erase(server_);
  server_ = -1;
}

// Does nothing when nothing is left, so it may be called by a test and again by the destructor.
void ServerUnderTest::Stop() {
  if (server_ > 0) {
    ::kill(server_, SIGKILL);
    ::waitpid(server_, nullptr, 0);
    Release();
  }
  if (started_ > 0) {
    ::kill(started_, SIGKILL);
    // Also drains and closes the two pipes, which are otherwise still open after a Launch.
    WaitForStarted(std::chrono::seconds(5));
  }
}

int BoundTo(int type, const char* address) {
  const int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  // The port stays 0 from the initialisation, which makes the system choose one.
  sockaddr_in local{};
  local.sin_family = AF_INET;
  ::inet_pton(AF_INET, address, &local.sin_addr);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0) return fd;
  ::close(fd);
  return -1;
}

// With a full send buffer the datagram is dropped instead of delaying the caller, so a flood keeps
// its pace.
void SendTo(int fd, std::uint16_t port, const Bytes& datagram) {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::sendto(fd, datagram.data(), datagram.size(), MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&to),
           sizeof to);
}

void Drain(int fd, int& full, int& truncated) {
  std::uint8_t answer[600];
  ssize_t n;
  // An empty datagram returns 0 and must not end the loop; only -1, when nothing is waiting, does.
  while ((n = ::recv(fd, answer, sizeof answer, MSG_DONTWAIT)) >= 0) {
    // Anything shorter than the 12-byte DNS header is not counted. The TC flag is bit 0x02 of the
    // third byte: 0x84 there counts as full, 0x86 as truncated.
    if (n >= 12) ((answer[2] & 0x02) != 0 ? truncated : full) += 1;
  }
}

void PoliteClient::Tick(int tick, std::uint16_t port, const Bytes& query) {
  // True on ticks 200, 1200, 2200 and so on.
  if (tick % 1000 == 200) {
    Bytes ask = query;
    // The question's number goes into the first ID byte, so numbers repeat after 256 questions.
    ask[0] = static_cast<std::uint8_t>(asked_);
    SendTo(fd_, port, ask);
    askedAt_ = Clock::now();
    waiting_ = true;
    ++asked_;
  }
  std::uint8_t answer[600];
  ssize_t n;
  while ((n = ::recv(fd_, answer, sizeof answer, MSG_DONTWAIT)) >= 0) {
    // `asked_` was raised after sending, so the question last asked carries asked_ - 1: the first
    // has 0 while `asked_` is 1. Clearing `waiting_` below keeps a duplicate answer from counting
    // twice.
    if (waiting_ && n >= 12 && answer[0] == static_cast<std::uint8_t>(asked_ - 1) &&
        (answer[2] & 0x02) == 0 && Clock::now() - askedAt_ <= std::chrono::seconds(2)) {
      ++answeredInTime_;
      waiting_ = false;
    }
  }
}

namespace {

// Needs a whole 12-byte header and a query without additional records, because the count is set to
// 1 and not increased.
Bytes WithOpt(Bytes query, const Bytes& opt) {
  query[11] = 1;  // ARCOUNT
  query.insert(query.end(), opt.begin(), opt.end());
  return query;
}

}  // namespace

// The record's data length, 00 0C, is 12: two bytes of option code, two of option length and the
// eight of the cookie.
Bytes WithClientCookie(Bytes query) {
  return WithOpt(std::move(query),
                 test::Hex("00 00 29 04 D0 00 00 00 00 00 0C 00 0A 00 08 01 02 03 04 05 06 07 08"));
}

Bytes WithCookieOption(Bytes query, const Bytes& option) {
  Bytes opt = test::Hex("00 00 29 04 D0 00 00 00 00");  // RDLENGTH to come
  // High byte first, as DNS sends numbers: an option of 28 bytes gives 00 1C.
  opt.push_back(static_cast<std::uint8_t>(option.size() >> 8));
  opt.push_back(static_cast<std::uint8_t>(option.size()));
  opt.insert(opt.end(), option.begin(), option.end());
  return WithOpt(std::move(query), opt);
}

Client::Client(const char* local) {
  fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  // Asked for before the bind, so that every datagram received carries its kernel time.
  const int on = 1;
  ::setsockopt(fd_, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  ::inet_pton(AF_INET, local, &address.sin_addr);
  ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
  // The bind asked for port 0, so the port actually given has to be read back.
  socklen_t length = sizeof address;
  ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
}

Client::~Client() { Close(); }

// Resetting the descriptor lets a test close early without the destructor closing a number that
// may since belong to another file.
void Client::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void Client::Send(std::uint16_t port, const Bytes& datagram) const {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  to.sin_port = htons(port);
  ::sendto(fd_, datagram.data(), datagram.size(), 0,
           reinterpret_cast<sockaddr*>(&to), sizeof to);
}

std::optional<Client::Received> Client::Receive(std::chrono::milliseconds timeout) const {
  pollfd p{fd_, POLLIN, 0};
  if (::poll(&p, 1, static_cast<int>(timeout.count())) != 1) return std::nullopt;
  // Larger than any UDP payload, so no datagram is cut short.
  Received received{Bytes(65536), std::chrono::nanoseconds(0)};
  iovec io{received.bytes.data(), received.bytes.size()};
  // The CMSG macros read headers in place through cmsghdr pointers, so the buffer needs that
  // type's alignment.
  alignas(cmsghdr) char control[256];
  sockaddr_in from{};
  msghdr message{};
  message.msg_name = &from;
  message.msg_namelen = sizeof from;
  message.msg_iov = &io;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  const ssize_t n = ::recvmsg(fd_, &message, 0);
  if (n < 0) return std::nullopt;
  received.bytes.resize(static_cast<std::size_t>(n));
  received.fromPort = ntohs(from.sin_port);
  for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
    if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS) {
      timespec stamp;
      // Copied out because the data of a control message is not sure to be aligned for a timespec.
      // The stamp is wall-clock time, not to be compared with the steady Clock; `arrival` stays 0
      // if there is no stamp.
      std::memcpy(&stamp, CMSG_DATA(c), sizeof stamp);
      received.arrival = std::chrono::seconds(stamp.tv_sec) +
                         std::chrono::nanoseconds(stamp.tv_nsec);
    }
  }
  return received;
}

// Takes the next datagram whatever its ID, so answers to earlier queries on this socket should
// have been read first.
std::optional<Bytes> Client::Ask(std::uint16_t port, const Bytes& query,
                                 std::chrono::milliseconds timeout) const {
  Send(port, query);
  auto received = Receive(timeout);
  if (!received) return std::nullopt;
  return received->bytes;
}

TcpClient::TcpClient(std::uint16_t port, const char* address, std::optional<int> receiveBuffer) {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // Set before connecting, since the handshake already announces a window based on the buffer.
  if (receiveBuffer) {
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &*receiveBuffer, sizeof *receiveBuffer);
  }
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  ::inet_pton(AF_INET, address, &to.sin_addr);
  connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
}

TcpClient::~TcpClient() {
  if (fd_ >= 0) ::close(fd_);
}

// send may take only part of the bytes, so the loop goes on from there. MSG_NOSIGNAL turns a
// connection closed by the server into a false result instead of a SIGPIPE that would end the
// test.
bool TcpClient::SendRaw(const Bytes& bytes) const {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

// A message of 300 bytes starts with 01 2C. The length has 16 bits, so a message may have at most
// 65535 bytes.
Bytes TcpClient::Framed(const Bytes& message) {
  Bytes framed(2 + message.size());
  framed[0] = static_cast<std::uint8_t>(message.size() >> 8);
  framed[1] = static_cast<std::uint8_t>(message.size());
  std::copy(message.begin(), message.end(), framed.begin() + 2);
  return framed;
}

std::optional<Bytes> TcpClient::Receive(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    // Looked at before the socket, because one read may bring several answers, and the rest wait
    // here for the next call.
    if (pending_.size() >= 2) {
      // A prefix of 00 05 means that 7 bytes must be there before the message is taken. A shorter
      // part stays in `pending_`, even across a timeout.
      const std::size_t length = (std::size_t{pending_[0]} << 8) | pending_[1];
      if (pending_.size() >= 2 + length) {
        Bytes message(pending_.begin() + 2, pending_.begin() + 2 + static_cast<long>(length));
        pending_.erase(pending_.begin(), pending_.begin() + 2 + static_cast<long>(length));
        return message;
      }
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    pollfd p{fd_, POLLIN, 0};
    if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) != 1) return std::nullopt;
    std::uint8_t chunk[4096];
    const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
    if (n <= 0) return std::nullopt;
    pending_.insert(pending_.end(), chunk, chunk + n);
  }
}

// Looks at the socket alone, not at bytes already in `pending_`, and takes one byte off if an
// answer is there. A reset counts as closed, just as an orderly end does.
bool TcpClient::ClosedWithoutAnswer(std::chrono::milliseconds timeout) {
  pollfd p{fd_, POLLIN, 0};
  if (::poll(&p, 1, static_cast<int>(timeout.count())) != 1) return false;
  std::uint8_t byte = 0;
  const ssize_t n = ::recv(fd_, &byte, 1, MSG_DONTWAIT);
  return n == 0 || (n < 0 && errno == ECONNRESET);
}

std::string ShellQuoted(const std::string& text) {
  std::string quoted = "'";
  // Nothing can be escaped within single quotes, so a quote closes the word, adds an escaped quote
  // and opens it again: it's becomes 'it'\''s'.
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

PrivateTracefs::PrivateTracefs(std::string dir) : dir_(std::move(dir)) {
  // An open descriptor on the old namespace is the way back for the destructor. The path is the
  // thread's own, because unshare moves only the calling thread.
  own_ = ::open("/proc/thread-self/ns/mnt", O_RDONLY | O_CLOEXEC);
  if (own_ < 0 || ::unshare(CLONE_NEWNS) != 0 ||
      ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    return;
  }
  std::error_code ignored;
  std::filesystem::create_directories(dir_, ignored);
  // Counts as mounted only if trace_pipe is really there for the test to use.
  mounted_ = ::mount("tracefs", dir_.c_str(), "tracefs", MS_NOSUID | MS_NODEV | MS_NOEXEC,
                     nullptr) == 0 &&
             std::filesystem::exists(TracePipe(), ignored);
}

PrivateTracefs::~PrivateTracefs() {
  if (own_ < 0) return;
  // Read before setns, which moves the working directory to the root. The unmount also comes
  // first, since the mount exists only in the private namespace.
  const std::string cwd = std::filesystem::current_path().string();
  ::umount2(dir_.c_str(), MNT_DETACH);
  ::setns(own_, CLONE_NEWNS);  // also leaves the working directory at the root
  ::close(own_);
  static_cast<void>(::chdir(cwd.c_str()));
  std::error_code ignored;
  // Back in the old namespace this is just the empty mount point; remove does not delete a
  // directory that has contents.
  std::filesystem::remove(dir_, ignored);
}

std::string WithServiceUser(const std::string& program) {
  const std::string user = LUMAFENDNS_USER;
  const std::string dir = ServerDir() + "/../userdb-commands-" + std::to_string(::getpid());
  // The files are written once per process; a failed attempt is repeated at the next call.
  static bool written = false;
  if (!written) {
    std::filesystem::create_directories(dir);
    written = CopyWithout("/etc/passwd", dir + "/passwd", user,
                          user + ":x:64999:64999::/nonexistent:/usr/sbin/nologin\n") &&
              CopyWithout("/etc/group", dir + "/group", user, user + ":x:64999:\n");
  }
  // The shell takes the program as $0 and whatever the caller appends as "$@", so exec replaces
  // the shell with the program and its arguments.
  const std::string script = "mount --bind " + ShellQuoted(dir + "/passwd") + " /etc/passwd && " +
                             "mount --bind " + ShellQuoted(dir + "/group") + " /etc/group && " +
                             "exec \"$0\" \"$@\"";
  return "unshare --mount --propagation private sh -c " + ShellQuoted(script) + " " +
         ShellQuoted(program);
}

CommandResult RunCommand(const std::string& command, int timeoutSeconds) {
  // The bound and the redirection suit a single simple command: in "a && b", timeout would cover
  // only a.
  const std::string bounded =
      "timeout " + std::to_string(timeoutSeconds) + " " + command + " 2>&1";
  CommandResult result{-1, ""};
  std::FILE* pipe = ::popen(bounded.c_str(), "r");
  if (pipe == nullptr) return result;
  char chunk[512];
  std::size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) result.output.append(chunk, n);
  // Reached only after the output has ended, so the command is not left blocked on a full pipe.
  const int status = ::pclose(pipe);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

std::optional<std::filesystem::path> HighestDirectoryClosedTo(const std::filesystem::path& dir,
                                                              uid_t uid, gid_t gid) {
  std::filesystem::path walked = "/";
  for (const std::filesystem::path& part : dir.relative_path()) {
    walked /= part;
    // `dir` itself is not examined, only the directories above it. The walk also stops, with no
    // result, at one that cannot be read by stat.
    if (walked == dir) break;
    struct stat info {};
    if (::stat(walked.c_str(), &info) != 0) break;
    // Exactly one class of bits applies, as in the kernel: a directory of mode 0701 in the user's
    // group is closed to that user, although others may pass. Only `gid` is considered, not
    // supplementary groups.
    const mode_t search = info.st_uid == uid ? S_IXUSR : info.st_gid == gid ? S_IXGRP : S_IXOTH;
    if ((info.st_mode & search) == 0) return walked;
  }
  return std::nullopt;
}

// Starts at the current offset of `from` and leaves it open. The umask narrows `mode`, which
// applies only if the file is created here.
bool CopyFile(int from, const std::filesystem::path& to, mode_t mode) {
  const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (out < 0) return false;
  char chunk[65536];
  ssize_t n = 0;
  while ((n = ::read(from, chunk, sizeof chunk)) > 0) {
    // A short write counts as a failure, marked by -1 so that it is not taken for the end of the
    // input.
    if (::write(out, chunk, static_cast<std::size_t>(n)) != n) {
      n = -1;
      break;
    }
  }
  // The close comes first so that it happens in either case, and its own error makes the copy
  // fail; n is 0 only when the input was read to its end.
  return ::close(out) == 0 && n == 0;
}

}  // namespace lumafendns::e2e
