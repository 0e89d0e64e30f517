// Opening a file by a name that another user may have planted: only a
// regular file is used, and the open never waits (a FIFO, a device).
#pragma once

#include <sys/stat.h>

#include <string>

namespace lumafendns {

// What a file of mode `mode` is, for messages: "a regular file",
// "a directory", "a FIFO", "a socket", "a character device",
// "a block device", "a symbolic link", or "an unknown kind of file".
const char* FileKindName(mode_t mode);

struct OpenedFile {
  int fd = -1;            // open, without O_NONBLOCK; -1 when refused
  struct stat info {};    // as fstat gave it, when open
  std::string problem;    // when refused: why, as "is a FIFO, not a regular
                          // file" or the system's error text
  bool notRegular = false;  // refused for being no regular file
};

// Opens `path` with `flags` (plus O_NONBLOCK and O_CLOEXEC) and keeps it only
// if fstat shows a regular file; O_NONBLOCK is cleared once it is open.
// A name that is plainly something else is refused without being opened.
// `mode` is the creation mode when `flags` holds O_CREAT. With O_NOFOLLOW a
// symbolic link is refused.
OpenedFile OpenRegularFile(const char* path, int flags, mode_t mode = 0);

}  // namespace lumafendns
