// The body of the server: detaching, start-up and handing over to the
// service loop.
#pragma once

#include <cstdint>

#include "server/pause.h"

namespace lumafendns {

// The detached server's exit status when its UDP port cannot be bound and
// the settings were read whole (otherwise it keeps theirs, 1 or 2): a
// failed start never ends with 0.
inline constexpr std::int32_t kExitBindFailed = 3;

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
