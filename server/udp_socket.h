// The server's one UDP socket: its set-up, retried while no socket can be
// made, its bind to the configured port on all local IPv4 addresses, and
// the control data that sends each answer from the address its query was
// sent to.
#pragma once

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <array>
#include <cstddef>
#include <cstdint>

#include "server/request_path.h"
#include "server/settings.h"

namespace lumafendns {

// The receive buffer the unpaced build asks for: bursts of queries wait in
// the socket rather than being dropped.
inline constexpr int kBatchedReceiveBufferBytes = 2 * 1024 * 1024;

// How a socket holds its port. The unpaced build's workers each have a
// socket of their own on the one port (SO_REUSEPORT), the kernel spreading
// the datagrams and connections among them. The first socket is bound
// alone, and only then opened to the others: a second server started on
// the port finds it taken, as it would with one socket.
enum class PortSharing : std::uint8_t {
  kAlone,  // the port is this socket's
  kFirst,  // bound alone, then opened to the sockets that join it
  kJoin,   // joins the port a kFirst socket holds
};

// Creates the UDP socket, asks for each datagram's destination address
// (IP_PKTINFO) and binds it to the configured port (kAlone, kFirst). While
// no socket can be made it says so once and tries again after a pause.
// Returns the bound socket, or -1 when the bind failed (logged).
int BindUdpSocket(const ServerSettings& settings, PortSharing sharing = PortSharing::kAlone);
// The same for another worker's socket on `port`, which a kFirst socket
// holds.
int JoinUdpSocket(std::uint16_t port);

// Opens a socket bound with kFirst to the sockets that join its port.
void SharePort(int socket);

// The port a socket is bound to, in host order; 0 when unknown.
std::uint16_t LocalPort(int socket);

// A message of one vector to or from `peer`, with no control data.
msghdr MessageFor(sockaddr_in& peer, iovec& vector);

// Room for one datagram's IP_PKTINFO control data, received or sent.
struct PacketInfoSpace {
  alignas(cmsghdr) std::array<std::uint8_t, CMSG_SPACE(sizeof(in_pktinfo))> bytes{};
};

// Points `message`'s control data at `space`, for a receive.
void ExpectPacketInfo(msghdr& message, PacketInfoSpace& space);

// The local address a received datagram was sent to, from its control
// data; INADDR_ANY when it carries none.
in_addr DestinationOf(const msghdr& message);

// Makes `message` leave from `local` (through `space`); with INADDR_ANY it
// carries no control data and the system picks the source.
void SendFrom(msghdr& message, PacketInfoSpace& space, in_addr local);

// Throws std::system_error when the UDP socket has failed for good, so
// that the service loop ends (and the server with it) rather than spin on
// it: poll found no open descriptor there (POLLNVAL in `revents`).
void ThrowIfUdpSocketClosed(short revents);
// The same after a receive that took nothing and failed with `error`: one
// that no later receive on the socket can escape (EBADF, ENOTSOCK, EFAULT,
// EINVAL). EINTR, EAGAIN, ENOMEM and the like pass: the next pass tries
// again.
void ThrowIfUdpReceiveCannotRecover(int error);

// An answer sink that sends the answer to the job's client from the local
// address `place` points to (an in_addr).
void SendToClientFrom(void* place, const RequestJob& job,
                      const std::uint8_t* answer, std::size_t length);

}  // namespace lumafendns
