// The two service loops; the build's pause chooses which one runs.
#pragma once

#include "server/settings.h"
#include "server/status_writer.h"

namespace lumafendns {

// The paced loop, one datagram a pass: peek, receive, answer, count, status
// write, two pauses. Returns when the bind fails.
void ServeOneAtATime(const ServerSettings& settings, StatusRecord& status);

// The unpaced loop, a batch a pass: take what is queued, answer and count
// each datagram, send the answers, then one status write for the batch.
// Returns when the bind fails.
void ServeInBatches(const ServerSettings& settings, StatusRecord& status);

}  // namespace lumafendns
