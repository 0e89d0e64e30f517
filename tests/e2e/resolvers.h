// Real resolvers (Unbound, BIND 9 named, Knot Resolver, the PowerDNS
// Recursor) run as foreground processes of the test, each on its own
// loopback port with its configuration and log in a directory of the build
// tree. Each treats the server at the host address as the authoritative
// server of the domain and of the host's reverse zone, and validates no
// DNSSEC for them.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace lumafendns::e2e {

struct ResolverZones {
  std::string domain;       // "example.com"
  std::string reverseZone;  // "2.0.192.in-addr.arpa"
  std::string server;       // the address the server answers on, port 53
};

struct Resolver {
  const char* name;
  const char* program;
  const char* configFile;  // inside the resolver's directory
  std::string (*config)(const std::string& dir, std::uint16_t port, const ResolverZones& zones);
  std::vector<std::string> (*arguments)(const std::string& dir, const std::string& configPath);
  bool overTcp = false;  // held to TCP towards the server
};

// For test names and messages: the resolver's name.
inline void PrintTo(const Resolver* resolver, std::ostream* out) { *out << resolver->name; }

extern const Resolver kUnbound;
extern const Resolver kNamed;
extern const Resolver kKresd;
extern const Resolver kPdnsRecursor;
// Unbound with tcp-upstream, and named with a server clause of tcp-only:
// they ask the server over TCP alone.
extern const Resolver kUnboundTcp;
extern const Resolver kNamedTcp;

// One running resolver; stopped (SIGTERM, then SIGKILL) by its pid.
class ResolverProcess {
 public:
  ResolverProcess(const Resolver& resolver, std::string dir)
      : resolver_(resolver), dir_(std::move(dir)) {}
  ResolverProcess(const ResolverProcess&) = delete;
  ResolverProcess& operator=(const ResolverProcess&) = delete;
  ~ResolverProcess() { Stop(); }

  // Empties the directory, writes the configuration, starts the resolver
  // and waits until it listens on `port`. Empty on success, otherwise what
  // went wrong and the end of the resolver's log.
  std::string Start(std::uint16_t port, const ResolverZones& zones);
  void Stop();
  bool running() const { return pid_ > 0; }

  std::uint16_t port() const { return port_; }
  std::string logPath() const { return dir_ + "/log"; }
  std::string Log() const;

 private:
  const Resolver& resolver_;
  std::string dir_;
  std::uint16_t port_ = 0;
  pid_t pid_ = -1;
};

// The lines of a resolver's log that complain about an answer it got:
// a format error, a malformed or trailing part, a mismatch, a lame server,
// a bad response.
std::vector<std::string> ComplaintLines(const std::string& log);

}  // namespace lumafendns::e2e
