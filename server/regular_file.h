// Opening a file by a name that another user may have planted: only a
// regular file is used, the open never waits (a FIFO, a device), and
// nothing else is ever opened, even for a moment.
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

// Opens `path` with the access mode of `flags` and keeps it only if it is a
// regular file, never opening anything else: the name is first opened
// with O_PATH (which does nothing to a device), looked at with fstat and
// fstatfs (the proc and sys file systems' files are refused), and only
// then exactly that file is opened again through /proc/self/fd, so a name
// swapped in between changes nothing. With O_NOFOLLOW a symbolic link is
// refused; with `singleLink` a file of more than one name; with O_CREAT a
// missing file is made (exclusively, mode `mode`). O_NONBLOCK is cleared
// once it is open. Without O_PATH (FreeBSD before 14) the name is looked
// at with stat, then opened, and the descriptor's fstat decides.
OpenedFile OpenRegularFile(const char* path, int flags, mode_t mode = 0,
                           bool singleLink = false);

}  // namespace lumafendns
