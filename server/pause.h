// The loop's fixed pause, set when the program is built: 0 builds the
// server without pauses, with the batched loop.
#pragma once

#include <time.h>
#include <unistd.h>

#include <cerrno>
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

// The paced loop's two pauses after each answer, timed to a deadline
// rather than slept one after the other: the next answer goes out two
// pauses after the last one, however long the work in between took, so
// that the rate is one answer per two pauses.
class AnswerPace {
 public:
  // Sleeps until two pauses after the last answer; at once when that time
  // has passed (or before the first answer).
  void WaitForTurn() const {
    if (!answered_) return;
    while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next_, nullptr) == EINTR) {
    }
  }
  // An answer has just gone out: the next may go two pauses from now.
  void Answered() {
    ::clock_gettime(CLOCK_MONOTONIC, &next_);
    const std::int64_t nanoseconds =
        next_.tv_nsec + std::int64_t{2} * PauseMicroseconds() * 1000;
    next_.tv_sec += static_cast<time_t>(nanoseconds / kNanosecondsPerSecond);
    next_.tv_nsec = static_cast<long>(nanoseconds % kNanosecondsPerSecond);
    answered_ = true;
  }

 private:
  static constexpr std::int64_t kNanosecondsPerSecond = 1000 * 1000 * 1000;
  timespec next_{};
  bool answered_ = false;
};

}  // namespace lumafendns
