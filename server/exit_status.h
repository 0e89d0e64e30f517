// The detached server's exit statuses past the settings' own (0 whole,
// 1 incomplete, 2 defaults): each failed start and each failure while
// serving has one of its own, and none ends with 0.
#pragma once

#include <cstdint>

namespace lumafendns {

// The UDP or TCP port cannot be bound.
inline constexpr std::int32_t kExitBindFailed = 3;
// The user to drop root to could not be looked up, or the drop failed.
inline constexpr std::int32_t kExitPrivilegesFailed = 4;
// Serving failed: an exception escaped the loop (memory ran out), or a
// worker ended.
inline constexpr std::int32_t kExitServingFailed = 5;
// The process could not fork to detach.
inline constexpr std::int32_t kExitForkFailed = 6;
// The kernel gave no random secret for the keyed hashes.
inline constexpr std::int32_t kExitNoRandomSecret = 7;

}  // namespace lumafendns
