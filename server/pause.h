// The loop's fixed pause, set when the program is built: 0 builds the
// server without pauses, with the batched loop.
#pragma once

#include <unistd.h>

#include <cstdint>

#include "lumafendns_config.h"

namespace lumafendns {

// Built without pauses, the loop takes and answers datagrams in batches.
inline constexpr bool kBatched = LUMAFENDNS_PACE_US == 0;

// The loop's pause, in microseconds.
inline std::uint32_t PauseMicroseconds() { return LUMAFENDNS_PACE_US; }

inline void Pause() {
  if (PauseMicroseconds() > 0) ::usleep(PauseMicroseconds());
}

}  // namespace lumafendns
