// Opening a file by a name that another user may have planted: only a
// regular file is used, the open never waits (a FIFO, a device, a file of
// the kernel's own file systems), and nothing else is ever opened, even
// for a moment.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <string>

namespace lumafendns {

// What a file of mode `mode` is, for messages: "a regular file",
// "a directory", "a FIFO", "a socket", "a character device",
// "a block device", "a symbolic link", or "an unknown kind of file".
const char* FileKindName(mode_t mode);

// The name of the kernel's own file system whose statfs magic is `magic`
// ("proc", "sys", "tracefs", "cgroup2", ...): its "regular files" are no
// files at all, and reading one can wait for ever (trace_pipe) or do
// something. nullptr for a file system that holds files (ext4, xfs,
// btrfs, tmpfs, overlay, nfs, ...).
const char* KernelFileSystemName(std::uint32_t magic);

// What makes a directory looked at with stat open to users other than
// `user`: it is writable by its group or by others, or owned by someone
// who is neither `user` nor root. For example "writable by its group and
// by others (mode 0777)" or "owned by uid 1000, not by uid 0"; empty when
// none of these holds.
std::string OpenToOthersReason(const struct stat& info, uid_t user);

struct OpenedFile {
  int fd = -1;            // open, with O_NONBLOCK; -1 when refused
  struct stat info {};    // as fstat gave it, when open
  std::string problem;    // when refused: why, as "is a FIFO, not a regular
                          // file" or the system's error text
  int error = 0;          // when the system refused: its errno (ENOENT for
                          // a missing file); 0 when the opener refused
  bool notRegular = false;  // refused for being no regular file
  bool untrusted = false;   // refused by OpenTrustedFile's rules
};

// Opens `path` with the access mode of `flags` and keeps it only if it is a
// regular file, never opening anything else: the name is first opened
// with O_PATH (which does nothing to a device), looked at with fstat and
// fstatfs (the files of the kernel's own file systems are refused), and
// only then exactly that file is opened again through /proc/self/fd, so a
// name swapped in between changes nothing (where /proc is not this
// process's proc file system, a file that is there is refused, and never
// given ENOENT as if it were missing). With O_NOFOLLOW a symbolic
// link is refused; with `singleLink` a file of more than one name; with
// O_CREAT a missing file is made (exclusively, mode `mode`). The
// descriptor stays O_NONBLOCK, and its reader reads a bounded size.
// Without O_PATH (FreeBSD before 14) the name is looked at with stat, then
// opened, and the descriptor's fstat decides.
OpenedFile OpenRegularFile(const char* path, int flags, mode_t mode = 0,
                           bool singleLink = false);


}  // namespace lumafendns
