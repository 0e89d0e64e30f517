// The parts of the regular-file opener that the trusted opener builds on:
// refusals, the file system's magic, and the last open of what a walk
// found. Only the two openers include this.
#pragma once

#include <fcntl.h>
#include <sys/types.h>

#include <cstdint>
#include <string>

#include "server/regular_file.h"

namespace lumafendns::opener {

// Refused by the system, with its error number; `fd` is closed if open.
OpenedFile Failed(int error, int fd = -1);
// Refused by OpenTrustedFile's rules; `fd` is closed if open.
OpenedFile Untrusted(std::string problem, int fd = -1);

#if defined(O_PATH) && defined(__linux__)
// The statfs magic of the file system `fd` lies on; 0 with `error` set
// when fstatfs fails.
std::uint32_t FileSystemMagic(int fd, int& error);
// What `looked` (an O_PATH descriptor, closed here) shows must be a
// regular file of an ordinary file system (of one name with `singleLink`,
// owned and writable as OpenToOthersReason allows with `trusted`); then
// exactly that file is opened again, through /proc/self/fd.
OpenedFile OpenLooked(int looked, int flags, bool singleLink, const uid_t* trusted);
#else
// Without O_PATH: a look first, then the open; the descriptor's fstat
// decides.
OpenedFile LookThenOpen(const char* path, int flags, mode_t mode, bool singleLink,
                        const uid_t* trusted = nullptr);
#endif

}  // namespace lumafendns::opener
