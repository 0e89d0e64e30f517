// DNS over TCP on the server's port: the listener, the connections and
// their framing (a 2-byte length, then the message), and the limits that
// keep them from taking the server: a fixed number of connections, the one
// idle longest closed for a new one, an idle timeout, and a cap on output
// waiting for a client that does not read.
#pragma once

#include <netinet/in.h>
#include <poll.h>

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "server/request_path.h"
#include "server/settings.h"
#include "server/status_writer.h"
#include "server/udp_socket.h"
#include "wire/receive_buffer.h"

namespace lumafendns {

using TcpClock = std::chrono::steady_clock;

inline constexpr std::size_t kMaxTcpConnections = 100;
// A connection with no whole message for this long is closed (the time a
// whole one waits to be answered does not count).
inline constexpr std::chrono::seconds kTcpIdleTimeout{10};
// Answers waiting for a client that does not read, at most.
inline constexpr std::size_t kTcpOutputCap = 64 * 1024;
// After accept finds no descriptor free, the listener rests this long.
inline constexpr std::chrono::milliseconds kTcpAcceptRest{100};
// The 2-byte length before each message and answer.
inline constexpr std::size_t kTcpLengthSize = 2;

struct TcpConnection {
  int fd = -1;  // -1: the slot is free
  sockaddr_in peer{};
  // The client the connection speaks for: the peer, or once its PROXY
  // header is read, the header's.
  sockaddr_in client{};
  bool awaitingHeader = false;       // from a listed proxy, before its header
  std::vector<std::uint8_t> input;   // received, not yet served
  std::vector<std::uint8_t> output;  // framed answers not yet sent
  // Accepted, or its last message answered; the idle clock stops while a
  // whole message waits to be answered.
  TcpClock::time_point lastMessage;
  bool peerDone = false;             // the client sends no more
  bool outOfMemory = false;          // an answer could not be kept: closed
};

// Where a connection's next message stands in its input.
enum class Framing { kPartial, kWhole, kBadLength };
Framing FramingOf(const std::vector<std::uint8_t>& input);

class TcpConnections {
 public:
  // The most poll entries Watch fills: the listener and every connection.
  static constexpr std::size_t kMaxWatched = 1 + kMaxTcpConnections;

  TcpConnections() = default;
  TcpConnections(const TcpConnections&) = delete;
  TcpConnections& operator=(const TcpConnections&) = delete;
  ~TcpConnections();

  // Listens on `port` of every local IPv4 address, the port shared with
  // other workers' listeners as `sharing` says. When that fails it logs
  // one line and the server serves UDP alone.
  bool Listen(std::uint16_t port, PortSharing sharing = PortSharing::kAlone);

  // Fills `entries` with what poll should wait for; returns how many.
  std::size_t Watch(std::span<pollfd> entries, TcpClock::time_point now);
  // The longest poll may wait, in milliseconds (-1: no limit), for the
  // idle timeouts and the listener's rest.
  int PollTimeout(TcpClock::time_point now) const;
  // After poll: accepts, reads, writes and closes what poll reported in
  // the entries Watch filled, and every connection idle too long.
  void Service(std::span<const pollfd> entries, TcpClock::time_point now);

  // Whether some connection holds a whole message.
  bool HasMessage() const;
  // Serves the next whole message, taking the connections in turn: into
  // `buffer`, through ServeDatagram, which counts it; its answer goes to
  // the connection's output. False when none was waiting.
  bool ServeNext(const ServerSettings& settings, StatusRecord& status,
                 ReceiveBuffer& buffer, TcpClock::time_point now);

  // Whether connection `slot` (below kMaxTcpConnections) holds a whole
  // message waiting to be answered.
  bool HasMessageIn(std::size_t slot) const;
  // Serves the whole message of connection `slot`, as ServeNext does;
  // false when it holds none.
  bool ServeMessageOf(std::size_t slot, const ServerSettings& settings, StatusRecord& status,
                      ReceiveBuffer& buffer, TcpClock::time_point now);

  std::size_t open() const;
  int listener() const { return listener_; }

 private:
  void Accept(TcpClock::time_point now);
  void Read(TcpConnection& connection);
  // A connection from a listed proxy begins with a PROXY header: once it is
  // whole it is taken off the input and names the client. False when the
  // input cannot begin with one.
  static bool TakeProxyHeader(TcpConnection& connection);
  void Write(TcpConnection& connection);
  void Close(TcpConnection& connection);
  // Closes a connection that has nothing more to do or may do no more.
  void CloseIfDone(TcpConnection& connection);
  TcpConnection* FreeSlot();
  void Serve(TcpConnection& connection, const ServerSettings& settings, StatusRecord& status,
             ReceiveBuffer& buffer, TcpClock::time_point now);
  static void Keep(void* connection, const RequestJob& job,
                   const std::uint8_t* answer, std::size_t length);

  int listener_ = -1;
  TcpClock::time_point listenerRestsUntil_{};
  std::array<TcpConnection, kMaxTcpConnections> connections_{};
  // Which connection each poll entry after the listener's is for.
  std::array<std::size_t, kMaxTcpConnections> watched_{};
  bool listenerWatched_ = false;
  // What one read of a connection takes at most.
  std::array<std::uint8_t, 16 * 1024> scratch_{};
  std::size_t nextToServe_ = 0;
};

}  // namespace lumafendns
