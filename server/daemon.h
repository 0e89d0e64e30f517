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
// when a step of the start fails or an exception reaches it, and then
// never with exitStatus 0. The process that started it waits meanwhile: it
// exits 0 once the server serves (ReportServing), or, when the server stops
// before that, with the server's exit status and one line on standard
// error saying why (the last LogStopReason of system_log.h).
void RunServer();

// Tells the process that started the server that the server now serves:
// its sockets are bound and its status file is open. Called once, where
// serving begins; a later call does nothing.
void ReportServing();

// Tells the process that started the server that the start failed, with
// exit status `status` (5 when it is not one) and the reason the last
// LogStopReason gave. Does nothing once the start was reported.
void ReportFailedStart(std::int32_t status);

// The detaching steps alone: a pipe for the start report, fork; in the
// child, close every descriptor but the pipe's write end, up to the highest
// that may be open (reopening 0, 1 and 2 on /dev/null), setsid, fork, umask
// 0, and the working directory "/". Only the detached process returns; the
// process that called it waits for the report, and the first child exits.
// A fork that fails is logged and ends the process with kExitForkFailed.
void DetachFromTerminal();

}  // namespace lumafendns
