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

// The paced loop's two pauses after each answer, timed to a schedule
// rather than slept one after the other: each answer is due two pauses
// after the one before it was due, however long the work in between took
// and however late the sleep woke, so that the rate is one answer per two
// pauses. An answer that finds its time passed (nothing was waiting then)
// goes out at once, and the next is due two pauses after it.
class AnswerPace {
 public:
  // Sleeps until the next answer is due; at once when it is due already.
  void WaitForTurn() {
    onSchedule_ = false;
    if (!answered_) return;
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    if (now.tv_sec > due_.tv_sec || (now.tv_sec == due_.tv_sec && now.tv_nsec >= due_.tv_nsec)) {
      return;
    }
    onSchedule_ = true;
    while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due_, nullptr) == EINTR) {
    }
  }
  // An answer has just gone out: the next is due two pauses after this
  // one was.
  void Answered() {
    if (!onSchedule_) ::clock_gettime(CLOCK_MONOTONIC, &due_);
    const std::int64_t nanoseconds =
        due_.tv_nsec + std::int64_t{2} * PauseMicroseconds() * 1000;
    due_.tv_sec += static_cast<time_t>(nanoseconds / kNanosecondsPerSecond);
    due_.tv_nsec = static_cast<long>(nanoseconds % kNanosecondsPerSecond);
    answered_ = true;
  }

 private:
  static constexpr std::int64_t kNanosecondsPerSecond = 1000 * 1000 * 1000;
  timespec due_{};
  bool answered_ = false;
  bool onSchedule_ = false;
};

}  // namespace lumafendns
