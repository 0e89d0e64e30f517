// The body of the server: detaching, start-up and the UDP service loop.
#pragma once

#include <netinet/in.h>

#include <cstdint>

#include "wire/receive_buffer.h"
#include "server/request_job.h"
#include "server/status_record.h"

namespace lumafendns {

// Detaches, loads the settings, writes the start-up status record, binds the
// UDP port and serves for ever; returns only when the bind fails or an
// exception reaches it.
void RunServer();

// The detaching steps alone: close descriptors 0 to 39 (reopening 0, 1 and
// 2 on /dev/null), fork, setsid, fork, umask 0. Only the detached process
// returns.
void DetachFromTerminal();

// One handled datagram as the loop drives it, after its receive: the request
// job, the answer, the count and the status file write.
// `sink` takes the answer (by default, sends it).
void ServeDatagram(StatusRecord& status, const ReceiveBuffer& buffer,
                   std::int32_t requestLength, const sockaddr_in& client,
                   int serverSocket, AnswerSink sink = SendToClient);

// The loop's pause, in microseconds.
std::uint32_t PauseMicroseconds();

}  // namespace lumafendns
