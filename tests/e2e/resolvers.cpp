#include "resolvers.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <thread>

#include "server_under_test.h"

namespace lumafendns::e2e {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

std::string Port(std::uint16_t port) { return std::to_string(port); }

// The documentation range's reverse zone that holds `zone`: its last five
// labels (2.0.192.in-addr.arpa), which resolvers answer themselves.
std::string BuiltInReverseZone(const std::string& zone) {
  std::size_t start = zone.size();
  for (int dots = 0; dots < 5 && start != std::string::npos; ++dots) {
    start = start == 0 ? std::string::npos : zone.rfind('.', start - 1);
  }
  return start == std::string::npos ? zone : zone.substr(start + 1);
}

// Unbound: a stub zone is asked as an authoritative server. Letter case of
// the names it sends is randomised (and checked in the answer), as Knot
// Resolver does by itself. 2.0.192.in-addr.arpa is one of its built-in
// local zones, which would answer in place of the stub.
std::string UnboundConfig(const std::string& dir, std::uint16_t port, const ResolverZones& z) {
  std::string text =
      "server:\n"
      "  interface: 127.0.0.1@" + Port(port) + "\n"
      "  port: " + Port(port) + "\n"
      "  do-ip6: no\n"
      "  do-daemonize: no\n"
      "  username: \"\"\n"
      "  chroot: \"\"\n"
      "  directory: \"" + dir + "\"\n"
      "  pidfile: \"\"\n"
      "  use-syslog: no\n"
      "  logfile: \"\"\n"
      "  verbosity: 4\n"
      "  log-servfail: yes\n"
      "  module-config: \"iterator\"\n"
      "  use-caps-for-id: yes\n"
      "  access-control: 127.0.0.0/8 allow\n"
      "  local-zone: \"" + BuiltInReverseZone(z.reverseZone) + ".\" nodefault\n";
  for (const std::string& zone : {z.domain, z.reverseZone}) {
    text += "stub-zone:\n  name: \"" + zone + ".\"\n  stub-addr: " + z.server + "\n";
  }
  return text;
}

// named: a static-stub zone is asked as an authoritative server (queries
// without RD). Zones declared here take the place of its built-in empty
// zones, 2.0.192.in-addr.arpa among them.
std::string NamedConfig(const std::string& dir, std::uint16_t port, const ResolverZones& z) {
  std::string text =
      "options {\n"
      "  directory \"" + dir + "\";\n"
      "  managed-keys-directory \"" + dir + "\";\n"
      "  pid-file none;\n"
      "  session-keyfile none;\n"
      "  listen-on port " + Port(port) + " { 127.0.0.1; };\n"
      "  listen-on-v6 { none; };\n"
      "  recursion yes;\n"
      "  allow-query { 127.0.0.0/8; };\n"
      "  allow-recursion { 127.0.0.0/8; };\n"
      "  dnssec-validation no;\n"
      "  empty-zones-enable no;\n"
      "};\n"
      "controls { };\n";
  for (const std::string& zone : {z.domain, z.reverseZone}) {
    text += "zone \"" + zone + "\" { type static-stub; server-addresses { " + z.server +
            "; }; };\n";
  }
  return text;
}

// kresd (5.x): the STUB policy asks the server without iterating and
// without validating. Rules added here come before its built-in refusal of
// 2.0.192.in-addr.arpa.
std::string KresdConfig(const std::string& dir, std::uint16_t port, const ResolverZones& z) {
  std::string text =
      "log_target('stderr')\n"
      "log_level('debug')\n"
      "net.listen('127.0.0.1', " + Port(port) + ", { kind = 'dns' })\n"
      "cache.open(10 * MB, 'lmdb://" + dir + "/cache')\n"
      "trust_anchors.remove('.')\n";
  for (const std::string& zone : {z.domain, z.reverseZone}) {
    text += "policy.add(policy.suffix(policy.STUB('" + z.server + "'), { todname('" + zone +
            ".') }))\n";
  }
  return text;
}

// pdns_recursor: forward-zones (not forward-zones-recurse) asks the server
// as an authoritative server, without RD. dont-query is emptied: the host
// address of a real deployment is not in a documentation range. No
// security poll: it would ask a name on the internet.
std::string RecursorConfig(const std::string& /*dir*/, std::uint16_t port, const ResolverZones& z) {
  return "local-address=127.0.0.1\n"
         "local-port=" + Port(port) + "\n"
         "daemon=no\n"
         "disable-syslog=yes\n"
         "log-timestamp=no\n"
         "loglevel=9\n"
         "trace=yes\n"
         "dnssec=off\n"
         "dont-query=\n"
         "security-poll-suffix=\n"
         "socket-dir=.\n"  // its own directory, the working one
         "forward-zones=" + z.domain + "=" + z.server + "," + z.reverseZone + "=" + z.server +
         "\n";
}

std::string UnboundTcpConfig(const std::string& dir, std::uint16_t port, const ResolverZones& z) {
  std::string text = UnboundConfig(dir, port, z);
  text.insert(text.find("server:\n") + 8, "  tcp-upstream: yes\n");
  return text;
}

std::string NamedTcpConfig(const std::string& dir, std::uint16_t port, const ResolverZones& z) {
  return NamedConfig(dir, port, z) + "server " + z.server + " { tcp-only yes; };\n";
}

std::vector<std::string> UnboundArguments(const std::string&, const std::string& config) {
  return {"-d", "-c", config};
}

// Debug level 10 logs the sender of every reply it receives.
std::vector<std::string> NamedArguments(const std::string&, const std::string& config) {
  return {"-g", "-d", "10", "-c", config};
}

}  // namespace

const Resolver kUnboundTcp{"unbound_tcp_upstream", "/usr/sbin/unbound", "unbound.conf",
                           UnboundTcpConfig, UnboundArguments, true};
const Resolver kNamedTcp{"named_tcp_only", "/usr/sbin/named", "named.conf", NamedTcpConfig,
                         NamedArguments, true};
const Resolver kUnbound{
    "unbound", "/usr/sbin/unbound", "unbound.conf", UnboundConfig, UnboundArguments};
const Resolver kNamed{"named", "/usr/sbin/named", "named.conf", NamedConfig, NamedArguments};
const Resolver kKresd{
    "kresd", "/usr/sbin/kresd", "kresd.conf", KresdConfig,
    [](const std::string& dir, const std::string& config) {
      return std::vector<std::string>{"-n", "-c", config, dir};
    }};
const Resolver kPdnsRecursor{
    "pdns_recursor", "/usr/sbin/pdns_recursor", "recursor.conf", RecursorConfig,
    [](const std::string& dir, const std::string&) {
      return std::vector<std::string>{"--config-dir=" + dir};
    }};

std::string ResolverProcess::Start(std::uint16_t port, const ResolverZones& zones) {
  Stop();
  port_ = port;
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
  std::filesystem::create_directories(dir_);
  const std::string config = dir_ + "/" + resolver_.configFile;
  std::ofstream(config) << resolver_.config(dir_, port, zones);
  std::vector<std::string> arguments = resolver_.arguments(dir_, config);
  const pid_t child = ::fork();
  if (child == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlives the test
    const int log = ::open(logPath().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int nothing = ::open("/dev/null", O_RDONLY);
    ::dup2(nothing, 0);
    ::dup2(log, 1);
    ::dup2(log, 2);
    // In its own directory: a socket named relative to it (pdns_recursor's
    // control socket) stays within the 107 bytes a socket's path may have,
    // however long the path of the clone.
    if (::chdir(dir_.c_str()) != 0) ::_exit(126);
    std::vector<char*> argv{const_cast<char*>(resolver_.program)};
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    ::execv(resolver_.program, argv.data());
    ::_exit(127);
  }
  if (child < 0) return "fork failed";
  pid_ = child;
  const auto deadline = Clock::now() + 10s;
  while (Clock::now() < deadline) {
    if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
      pid_ = -1;
      return std::string(resolver_.name) + " ended at start-up:\n" + Log();
    }
    if (UdpPortIsBound(port)) return "";
    std::this_thread::sleep_for(10ms);
  }
  Stop();
  return std::string(resolver_.name) + " did not listen on its port:\n" + Log();
}

void ResolverProcess::Stop() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  const auto deadline = Clock::now() + 5s;
  while (Clock::now() < deadline) {
    if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
      pid_ = -1;
      return;
    }
    std::this_thread::sleep_for(10ms);
  }
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

std::string ResolverProcess::Log() const {
  std::ifstream in(logPath());
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> ComplaintLines(const std::string& log) {
  // named's per-fetch statistics name their counters ("lame:0,",
  // "badresp:0,"): only a count above zero is a complaint.
  const std::regex complaint(
      R"(formerr|format error|malformed|trailing|garbage|mismatch|lame(?!:0\b)|badresp:[1-9])",
      std::regex::icase);
  std::vector<std::string> lines;
  std::istringstream in(log);
  std::string line;
  while (std::getline(in, line)) {
    if (std::regex_search(line, complaint)) lines.push_back(line);
  }
  return lines;
}

}  // namespace lumafendns::e2e
