/*
 * Asks a DNS server on this machine for one SOA record and turns the outcome into a verdict with a
 * reason. ProbeServer settles the name and the port first, and gives up before sending when either
 * cannot be used. Otherwise it opens a LoopbackSocket and passes it to Exchange, which sends once
 * and then listens until a fixed deadline. ProbeLine needs only the ProbeResult, so it can be
 * called at any later time.
 */
#include "status/probe.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <random>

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

Wire16 RandomId() {
  std::random_device random;
  const auto id = static_cast<std::uint16_t>(random());
  return ToWire16(id);
}

// The first answer to `query` that comes back before `deadline`: a
// response with the query's ID. Nothing when the time runs out or the port
// is closed (the system reports the refusal to a connected socket).
std::optional<AnswerSeen> Exchange(int fd, const std::vector<std::uint8_t>& query,
                                   Clock::time_point deadline) {
  if (::send(fd, query.data(), query.size(), 0) < 0) return std::nullopt;
  std::array<std::uint8_t, 4096> buffer{};
  for (;;) {
    // Rounded up, so that 0.4 ms left still waits 1 ms; cut to 0, it would end the wait early. The
    // time left is worked out anew each round, so interruptions and stray datagrams do not extend
    // the deadline.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd waiting{fd, POLLIN, 0};
    const int ready = ::poll(&waiting, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return std::nullopt;
    const ssize_t got = ::recv(fd, buffer.data(), buffer.size(), 0);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::nullopt;  // refused, or another error
    const auto seen = ReadAnswer({buffer.data(), static_cast<std::size_t>(got)}, rrtype::kSOA);
    // A datagram that is no readable response, or that bears another ID, is dropped and the wait
    // goes on.
    if (seen && seen->response && seen->id == Wire16{query[0], query[1]}) return seen;
  }
}

// %g drops trailing zeros: 2000 ms gives "2 s" and 1500 ms gives "1.5 s".
std::string WaitText(std::chrono::milliseconds wait) {
  return Printed("%g s", std::chrono::duration<double>(wait).count());
}

}  // namespace

ProbeResult ProbeServer(const StatusRecord& record, std::chrono::milliseconds wait) {
  ProbeResult result;
  const std::string domain = TextOf(record.domainName);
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
  // A socket that could not be opened or connected counts as no answer. The deadline runs from
  // `start`, so building the query uses up part of the wait.
  const std::optional<AnswerSeen> answer =
      socket.fd() < 0 ? std::nullopt
                      : Exchange(socket.fd(), QueryFor(RandomId(), *labels, rrtype::kSOA),
                                 start + wait);
  result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (!answer) {
    result.failure = "no answer from " + where + " within " + WaitText(wait);
  } else if (answer->rcode != kRcodeNoError || answer->data.empty()) {
    // An error code is named ahead of missing data; "no record" is left for a response without
    // error that holds no data.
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
