#include "status/probe.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

#include "server/settings.h"
#include "tools/dns_query.h"
#include "tools/text.h"
#include "wire/constants.h"

namespace lumafendns {

namespace {

using Clock = std::chrono::steady_clock;

// A UDP socket connected to 127.0.0.1 at `port`, closed with the object.
class LoopbackSocket {
 public:
  explicit LoopbackSocket(std::uint16_t port) : fd_(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd_ >= 0 &&
        ::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
      Close();
    }
  }
  LoopbackSocket(const LoopbackSocket&) = delete;
  LoopbackSocket& operator=(const LoopbackSocket&) = delete;
  ~LoopbackSocket() { Close(); }

  int fd() const { return fd_; }

 private:
  // Resetting fd_ to -1 makes a second call harmless: after a failed connect the destructor runs
  // this again, and by then the same number may belong to another open file.
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  int fd_;
};

// %g drops trailing zeros: 2000 ms gives "2 s" and 1500 ms gives "1.5 s".
std::string WaitText(std::chrono::milliseconds wait) {
  return Printed("%g s", std::chrono::duration<double>(wait).count());
}

Wire16 RandomId() {
  std::random_device random;
  const auto id = static_cast<std::uint16_t>(random());
  return ToWire16(id);
}

// How an exchange ended without an answer.
enum class Silence : std::uint8_t {
  kNoAnswer,  // nothing came back in time
  kRefused,   // the system reported the port closed (ICMP port unreachable)
  kFailed,    // the socket or the send failed
};

struct Exchanged {
  std::optional<AnswerSeen> answer;
  Silence silence = Silence::kNoAnswer;
  int error = 0;  // errno, for kFailed
};

// The first answer to `query` that comes back before `deadline`: a
// response with the query's ID. A refusal of the port, which the system
// reports to a connected socket, ends the wait at once.
Exchanged Exchange(int fd, const std::vector<std::uint8_t>& query,
                   Clock::time_point deadline) {
  if (fd < 0) return {std::nullopt, Silence::kFailed, errno};
  if (::send(fd, query.data(), query.size(), 0) < 0) {
    if (errno == ECONNREFUSED) return {std::nullopt, Silence::kRefused, 0};
    return {std::nullopt, Silence::kFailed, errno};
  }
  std::array<std::uint8_t, 4096> buffer{};
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return {};
    pollfd waiting{fd, POLLIN, 0};
    const int ready = ::poll(&waiting, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return {std::nullopt, Silence::kFailed, errno};
    if (ready == 0) return {};
    const ssize_t got = ::recv(fd, buffer.data(), buffer.size(), 0);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && errno == ECONNREFUSED) return {std::nullopt, Silence::kRefused, 0};
    if (got < 0) return {std::nullopt, Silence::kFailed, errno};
    const auto seen = ReadAnswer({buffer.data(), static_cast<std::size_t>(got)}, rrtype::kSOA);
    if (seen && seen->response && seen->id == Wire16{query[0], query[1]}) return {seen};
  }
}

std::string SilenceText(const Exchanged& exchanged, const std::string& where,
                        std::chrono::milliseconds wait) {
  switch (exchanged.silence) {
    case Silence::kRefused:
      return where + " refused the query at once: no server listens on that UDP port";
    case Silence::kFailed:
      return "cannot ask " + where + ": " + std::strerror(exchanged.error);
    case Silence::kNoAnswer:
      break;
  }
  return "no answer from " + where + " within " + WaitText(wait);
}

// The domain name the server serves, as far as `record` and the settings
// file tell it: the record's, unless its field is full and the name may
// go on; then the settings file's, when it begins with the record's.
std::optional<std::string> ServedDomain(const StatusRecord& record,
                                        const std::string& settingsPath, std::string& why) {
  const std::string kept = TextOf(record.domainName);
  if (kept.size() < record.domainName.size()) return kept;
  ServerSettings settings;
  LoadSettingsFrom(settingsPath.c_str(), settings);
  const std::string read = TextOf(settings.domainName);
  if (settings.exitStatus != kSettingsDefaults && read.starts_with(kept)) return read;
  why = "the status record keeps only the first " +
        std::to_string(record.domainName.size()) + " characters of the domain name, " +
        DisplayQuoted(kept) + ", and the settings file " + DisplayQuoted(settingsPath) +
        (settings.exitStatus == kSettingsDefaults ? " cannot be read"
                                                  : " holds another") +
        ": the name the server serves cannot be known";
  return std::nullopt;
}

}  // namespace

std::string SettingsBeside(const std::string& statusPath) {
  const std::size_t slash = statusPath.rfind('/');
  // "/lumafenDNSStatus" has the root's: "" before the slash.
  const std::string directory = slash == std::string::npos ? "." : statusPath.substr(0, slash);
  return directory + "/lumafendns.set";
}

ProbeResult ProbeServer(const StatusRecord& record, const std::string& settingsPath,
                        std::chrono::milliseconds wait) {
  ProbeResult result;
  std::string unknown;
  const std::optional<std::string> served = ServedDomain(record, settingsPath, unknown);
  if (!served) {
    result.name = DisplayEscaped(TextOf(record.domainName));
    result.failure = unknown;
    return result;
  }
  const std::string& domain = *served;
  const std::optional<Labels> labels = domain.empty() ? kStandInName : SplitName(domain);
  result.name = DisplayEscaped(domain.empty() ? kStandInName[0] + "." + kStandInName[1] : domain);
  if (!labels) {
    result.failure = "the domain name " + DisplayQuoted(domain) +
                     " of the status record cannot be asked";
    return result;
  }
  // The socket is bound to the setting's low-order 16 bits.
  const auto port = static_cast<std::uint16_t>(record.portNumber);
  if (port == 0) {
    result.failure = "the status record's port 0 is the one the system picked at start-up: "
                     "it cannot be probed";
    return result;
  }
  const std::string where = Printed("127.0.0.1:%u", static_cast<unsigned>(port));
  const LoopbackSocket socket(port);
  const auto start = Clock::now();
  const Exchanged exchanged =
      Exchange(socket.fd(), QueryFor(RandomId(), *labels, rrtype::kSOA), start + wait);
  result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  const std::optional<AnswerSeen>& answer = exchanged.answer;
  if (!answer) {
    result.failure = SilenceText(exchanged, where, wait);
  } else if (answer->rcode != kRcodeNoError || answer->data.empty()) {
    result.failure = result.name + " SOA gets " +
                     (answer->rcode != kRcodeNoError ? RcodeName(answer->rcode)
                                                     : std::string("no record")) +
                     " from " + where;
  } else {
    result.answered = true;
  }
  return result;
}

std::string ProbeLine(const ProbeResult& result) {
  if (!result.answered) return "CRITICAL: " + result.failure;
  return "OK: " + result.name + " SOA answered in " + Printed("%.1f ms", result.seconds * 1000);
}

}  // namespace lumafendns
