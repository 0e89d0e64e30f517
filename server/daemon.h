// The body of the server: detaching, start-up and handing over to the
// service loop.
#pragma once

#include <cstdint>

#include "server/exit_status.h"
#include "server/pause.h"

namespace lumafendns {

// Detaches, connects to the system log, warns of a directory open to other
// users, loads the settings, binds the UDP port, writes the start-up status
// record, listens on the same TCP port and serves for ever; returns only
// when the bind fails or an exception reaches it.
void RunServer();

// The detaching steps alone: close every descriptor, up to the highest
// that may be open (reopening 0, 1 and 2 on /dev/null), fork, setsid, fork,
// umask 0, and the working directory "/". Only the detached process
// returns.
void DetachFromTerminal();

}  // namespace lumafendns
