// The body of the server: detaching, start-up and the UDP service loop.
#pragma once

#include <netinet/in.h>

#include <cstddef>
#include <cstdint>

#include "wire/constants.h"
#include "wire/receive_buffer.h"
#include "server/request_job.h"
#include "server/status_record.h"

namespace lumafendns {

// Detaches, connects to the system log, warns of a directory open to other
// users, loads the settings, writes the start-up status record, binds the
// UDP port and serves for ever; returns only when the bind fails or an
// exception reaches it.
void RunServer();

// The detaching steps alone: close every descriptor, up to the highest
// that may be open (reopening 0, 1 and 2 on /dev/null), fork, setsid, fork,
// umask 0. Only the detached process returns.
void DetachFromTerminal();

// Datagrams shorter than a DNS header are dropped: not answered, not
// counted.
inline constexpr std::size_t kShortestHandled = kHeaderSize;

// One handled datagram as either loop drives it, after its receive: the
// request job, the answer and the count. The loop writes the status file
// after it. `sink` takes the answer (by default, sends it).
void ServeDatagram(const ServerSettings& settings, StatusRecord& status,
                   const ReceiveBuffer& buffer, std::int32_t requestLength,
                   const sockaddr_in& client, int serverSocket,
                   AnswerSink sink = kSendToClient);

// The loop's pause, in microseconds.
std::uint32_t PauseMicroseconds();

}  // namespace lumafendns
