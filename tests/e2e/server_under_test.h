// The real program, started exactly as a user starts it from a shell, and
// the detached server it leaves behind. The test process makes itself a
// child subreaper, so the detached server becomes its child: it is always
// waited for or killed by its pid, never by name.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "../hex.h"
#include "status_format/status_record.h"

namespace lumafendns::e2e {

using test::Bytes;

// The directory the program under test was built for, and the program.
std::string ServerDir();
std::string ProgramPath();

// A socket of `type` (SOCK_DGRAM, SOCK_STREAM) bound to `port` on every
// local IPv4 address, or -1.
int BoundSocket(int type, std::uint16_t port);
// A port that a UDP and a TCP socket could each be bound to right now,
// below the range of ephemeral ports.
std::uint16_t FreeUdpPort();
// Whether some UDP socket is bound to `port` (read from /proc/net/udp).
bool UdpPortIsBound(std::uint16_t port);
// Whether some TCP socket listens on `port` (read from /proc/net/tcp).
bool TcpPortIsListening(std::uint16_t port);


// Writes the settings file of the server directory, as a new regular file.
void WriteSettings(const std::string& content);
std::string Settings(std::uint16_t port, const std::string& domain = "example.com",
                     const std::string& host = "192.0.2.1");

// The whole of a file, or "" when there is none.
std::string FileText(const std::string& path);

// A file of the test's own in the temporary directory, outside any private
// server directory; removed at the end.
class TempFile {
 public:
  TempFile();
  ~TempFile();
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  const std::string& path() const { return path_; }
  std::string text() const { return FileText(path_); }
  // The text once there is some, or "" after `timeout`.
  std::string FirstText(std::chrono::milliseconds timeout) const;

 private:
  std::string path_;
};

// The environment that preloads the system-log stand-in, writing to `log`,
// and with it `alsoPreload` when given; `standIn` is the stand-in's path
// (the build's own by default).
std::vector<std::string> SyslogStandIn(const std::string& log, const std::string& alsoPreload = "",
                                       const std::string& standIn = LUMAFENDNS_SYSLOG_STANDIN);

// The status record in `dir`, the shared server directory by default.
std::optional<StatusRecord> ReadStatus(const std::string& dir = ServerDir());
// The status file in `dir` once it counts `total`, or as it stands after
// 5 s (all zero when it does not hold a whole record).
StatusRecord StatusOnceCounted(std::uint32_t total, const std::string& dir = ServerDir());
std::optional<std::uintmax_t> StatusFileSize();

// Waits until every process of the program that is a child of this one,
// but `keep`, has ended, and reaps them; false if some still run after
// `timeout`. (A server started some other way, by fork and exec, leaves
// its processes to this one, and one not reaped could be taken for the
// detached server of a later start.)
bool ReapAllServersBut(pid_t keep, std::chrono::milliseconds timeout);
// The same, giving the exit statuses of the processes it reaped (the
// started process's own children exit 0 as they detach, the detached
// server with its own status); empty if some still run after `timeout`.
std::optional<std::vector<int>> ReapServersButWithStatus(pid_t keep,
                                                         std::chrono::milliseconds timeout);

class ServerUnderTest {
 public:
  ServerUnderTest() = default;
  explicit ServerUnderTest(std::string program) : program_(std::move(program)) {}
  ServerUnderTest(const ServerUnderTest&) = delete;
  ServerUnderTest& operator=(const ServerUnderTest&) = delete;
  ~ServerUnderTest() { Stop(); }

  // Runs the program with `arguments`; true when the started process exited
  // with status 0 (within 10 s) and a detached server was found.
  // `environment` adds NAME=VALUE entries to the program's environment.
  bool Start(const std::vector<std::string>& arguments = {"-silent"},
             const std::vector<std::string>& environment = {});
  // Runs the program as Start does, but returns as soon as the detached
  // server is found, while the started process may still wait for its
  // report; true when it was found.
  bool Launch(const std::vector<std::string>& arguments = {"-silent"},
              const std::vector<std::string>& environment = {});
  // The started process's exit status once it has ended, within `timeout`;
  // its standard output and error are then read.
  std::optional<int> WaitForStarted(std::chrono::milliseconds timeout);
  // Starts the program with at most `count` open descriptors (the soft
  // limit; the hard limit stays).
  void LimitOpenFiles(unsigned count) { openFiles_ = count; }
  // Starts the program on the first `count` CPUs of this process's
  // affinity mask: the unpaced build runs that many workers.
  void UseCpus(unsigned count) { cpus_ = count; }
  // Starts the program in a mount namespace of its own, with a fresh
  // server directory holding only `settings`: its status file is its own,
  // so the test need not wait for the others that share the directory.
  // `filler` bytes go into a file of their own beside it, and the tmpfs
  // holds `pages` pages when given, so a test can fill it.
  void UsePrivateDirectory(std::string settings, std::optional<unsigned> pages = std::nullopt,
                           std::size_t filler = 0) {
    privateSettings_ = std::move(settings);
    privatePages_ = pages;
    privateFiller_ = filler;
  }
  // The program runs in a mount namespace of its own whose /etc/passwd and
  // /etc/group are the machine's without the service user, and with it
  // (uid and gid `uid`) when a uid is given: by default with 64999, so a
  // server started as root drops root as it would where the user exists.
  void UseServiceUser(std::optional<unsigned> uid) { serviceUid_ = uid; }
  // Takes charge of a detached server started some other way.
  bool Adopt();
  // Waits until the server's UDP port is bound and its TCP port listens.
  bool WaitUntilServing(std::uint16_t port);
  // The detached server's exit status, once it has ended by itself.
  std::optional<int> WaitForExit(std::chrono::milliseconds timeout);
  void Stop();  // SIGKILL and wait, if still running
  void Kill(int signal);

  pid_t pid() const { return server_; }
  // The server directory as the server sees it (its private one), through
  // /proc.
  std::string SeenServerDir() const {
    return "/proc/" + std::to_string(server_) + "/root" + ServerDir();
  }
  // The status record of its private directory (all zero when it holds no
  // whole record).
  StatusRecord PrivateStatus() const {
    return ReadStatus(SeenServerDir()).value_or(StatusRecord{});
  }
  const std::string& banner() const { return output_; }
  // What the started process wrote to its standard error.
  const std::string& errors() const { return errors_; }
  int startedExitStatus() const { return startedStatus_; }
  std::chrono::milliseconds startedRunTime() const { return startedRunTime_; }

 private:
  // Takes `pid` as this object's server, or lets it go (ended or killed):
  // a server another object holds is never taken for a later start's.
  void Hold(pid_t pid);
  void Release();
  std::string program_ = ProgramPath();
  std::optional<unsigned> openFiles_;
  std::optional<unsigned> cpus_;
  std::optional<std::string> privateSettings_;
  std::optional<unsigned> privatePages_;
  std::size_t privateFiller_ = 0;
  std::optional<unsigned> serviceUid_ = 64999;
  bool Spawn(const std::vector<std::string>& arguments,
             const std::vector<std::string>& environment);

  pid_t server_ = -1;
  pid_t started_ = -1;  // the started process, until it has been waited for
  int startedOut_ = -1;
  int startedErr_ = -1;
  std::chrono::steady_clock::time_point launchedAt_;
  std::string output_;
  std::string errors_;
  int startedStatus_ = -1;
  std::chrono::milliseconds startedRunTime_{0};
};

// The CPUs of this process's affinity mask.
unsigned AffinityCpuCount();
// Narrows this process's affinity mask to its first `count` CPUs; false
// when it has fewer.
bool KeepFirstCpus(unsigned count);

// A socket of `type` bound to `address` (port chosen by the system), or -1.
int BoundTo(int type, const char* address);
// Sends `datagram` from `fd` to `port` on 127.0.0.1, without waiting.
void SendTo(int fd, std::uint16_t port, const Bytes& datagram);
// Counts the answers waiting on `fd`: full ones and truncated ones (TC
// set).
void Drain(int fd, int& full, int& truncated);

// A polite client on `fd` beside a flood sent in ticks of 1 ms: it asks
// `query` once a second (on tick 200 of each thousand), each time with an
// ID of its own, and counts the answers to the question last asked that
// come in full (TC clear) within 2 s.
class PoliteClient {
 public:
  explicit PoliteClient(int fd) : fd_(fd) {}
  // Asks when it is time, then reads what has come.
  void Tick(int tick, std::uint16_t port, const Bytes& query);
  int asked() const { return asked_; }
  int answeredInTime() const { return answeredInTime_; }

 private:
  int fd_;
  int asked_ = 0;
  int answeredInTime_ = 0;
  bool waiting_ = false;
  std::chrono::steady_clock::time_point askedAt_;
};

// `query` with an OPT record that carries a client cookie alone (01 02 03
// 04 05 06 07 08): it asks for a server cookie.
Bytes WithClientCookie(Bytes query);
// `query` with an OPT record that carries `option`, a whole COOKIE option
// of 28 bytes (code and length included) as an answer ends with.
Bytes WithCookieOption(Bytes query, const Bytes& option);

// A loopback UDP client socket.
class Client {
 public:
  // Bound to `address` (a loopback address), port chosen by the system.
  explicit Client(const char* address = "127.0.0.1");
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  void Send(std::uint16_t port, const Bytes& datagram) const;
  // The next datagram within `timeout`, with its kernel arrival time and
  // the port it came from.
  struct Received {
    Bytes bytes;
    std::chrono::nanoseconds arrival;
    std::uint16_t fromPort = 0;
  };
  std::optional<Received> Receive(std::chrono::milliseconds timeout) const;
  // Sends and waits for one answer.
  std::optional<Bytes> Ask(std::uint16_t port, const Bytes& query,
                           std::chrono::milliseconds timeout =
                               std::chrono::milliseconds(2000)) const;
  std::uint16_t port() const { return port_; }
  int fd() const { return fd_; }
  void Close();

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

// A loopback TCP client of the server: messages framed with their 2-byte
// length.
class TcpClient {
 public:
  // Connects to `address`:`port`; with `receiveBuffer`, asks for so small
  // a receive buffer first.
  explicit TcpClient(std::uint16_t port, const char* address = "127.0.0.1",
                     std::optional<int> receiveBuffer = std::nullopt);
  ~TcpClient();
  TcpClient(const TcpClient&) = delete;
  TcpClient& operator=(const TcpClient&) = delete;

  bool connected() const { return connected_; }
  int fd() const { return fd_; }
  // Sends the bytes as they stand; false when the send failed.
  bool SendRaw(const Bytes& bytes) const;
  // `message` behind its 2-byte length.
  static Bytes Framed(const Bytes& message);
  // The next framed answer within `timeout`.
  std::optional<Bytes> Receive(std::chrono::milliseconds timeout =
                                   std::chrono::milliseconds(2000));
  std::optional<Bytes> Ask(const Bytes& query) {
    return SendRaw(Framed(query)) ? Receive() : std::nullopt;
  }
  // Whether the server closed the connection within `timeout`, with no
  // byte sent before the end.
  bool ClosedWithoutAnswer(std::chrono::milliseconds timeout);

 private:
  int fd_ = -1;
  bool connected_ = false;
  Bytes pending_;  // received, not yet taken
};

// The highest directory on the way down to `dir` that the user `uid` of
// group `gid` cannot pass through (such as a 0700 home directory above the
// clone), if any.
std::optional<std::filesystem::path> HighestDirectoryClosedTo(const std::filesystem::path& dir,
                                                              uid_t uid, gid_t gid);
// Copies what is left to read of `from` into a new file `to`, of mode `mode`.
bool CopyFile(int from, const std::filesystem::path& to, mode_t mode);

// `text` as one word for the shell, in single quotes.
std::string ShellQuoted(const std::string& text);

// The rest of the scope in a mount namespace of the test's own, with the
// kernel's tracing file system (tracefs) mounted at `dir`. Its trace_pipe is
// a regular file whose read waits until the kernel traces something: the
// file that a settings or status name must never lead to a read of.
// Processes started meanwhile stay in the namespace.
class PrivateTracefs {
 public:
  explicit PrivateTracefs(std::string dir);
  ~PrivateTracefs();
  PrivateTracefs(const PrivateTracefs&) = delete;
  PrivateTracefs& operator=(const PrivateTracefs&) = delete;
  bool mounted() const { return mounted_; }
  std::string TracePipe() const { return dir_ + "/trace_pipe"; }

 private:
  std::string dir_;
  int own_ = -1;
  bool mounted_ = false;
};

// `program` as the start of a shell command run by root in a mount
// namespace of its own whose user database holds the service user (uid and
// gid 64999), as a server under test sees it.
std::string WithServiceUser(const std::string& program);

// Runs a shell command (bounded by `timeout` seconds) and returns its
// standard output and error together, and its exit status.
struct CommandResult {
  int status;
  std::string output;
};
CommandResult RunCommand(const std::string& command, int timeoutSeconds = 20);

}  // namespace lumafendns::e2e
