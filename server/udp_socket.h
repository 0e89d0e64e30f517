// The server's one UDP socket: its set-up, retried while no socket can be
// made, and its bind to the configured port on all local IPv4 addresses.
#pragma once

#include "server/settings.h"

namespace lumafendns {

enum class SocketSetUp { kNoSocket, kBound, kBindFailed };

// One attempt: creates the socket and binds it, then pauses.
SocketSetUp SetUpSocket(const ServerSettings& settings, int& serverSocket);

// The first step of every pass: while the socket is not bound, sets it up.
// False when the bind failed and the server stops.
bool KeepSocketSetUp(const ServerSettings& settings, int& serverSocket,
                     bool& bound);

}  // namespace lumafendns
