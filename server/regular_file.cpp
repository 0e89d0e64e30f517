#include "server/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/vfs.h>
#endif

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace lumafendns {

namespace {

std::string NotRegular(mode_t mode) {
  return std::string("is ") + FileKindName(mode) + ", not a regular file";
}

OpenedFile Refused(std::string problem, bool notRegular, int fd = -1) {
  if (fd >= 0) ::close(fd);
  OpenedFile opened;
  opened.problem = std::move(problem);
  opened.notRegular = notRegular;
  return opened;
}

// Leaves the descriptor blocking once it is known to be a regular file.
void ClearNonBlocking(int fd) {
  const int status = ::fcntl(fd, F_GETFL);
  if (status != -1) ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
}

#if defined(O_PATH) && defined(__linux__)

// The kernel's own file systems, whose "regular files" (/proc/kmsg, the
// files of /sys) are no files at all: reading one can wait for ever.
constexpr long kProcSuperMagic = 0x9fa0;
constexpr long kSysfsMagic = 0x62656572;

std::string KernelFileSystem(int fd) {
  struct statfs system {};
  if (::fstatfs(fd, &system) != 0) return std::strerror(errno);
  const long type = static_cast<long>(system.f_type);
  if (type == kProcSuperMagic) return "is a file of the proc file system, not a regular file";
  if (type == kSysfsMagic) return "is a file of the sys file system, not a regular file";
  return "";
}

// A new file, made here: O_EXCL guarantees nothing stood in its place.
OpenedFile CreateNew(const char* path, int flags, mode_t mode) {
  const int fd = ::open(path, (flags & O_ACCMODE) | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK |
                                  O_CLOEXEC,
                        mode);
  if (fd < 0) return Refused(std::strerror(errno), false);
  OpenedFile opened;
  if (::fstat(fd, &opened.info) != 0) return Refused(std::strerror(errno), false, fd);
  ClearNonBlocking(fd);
  opened.fd = fd;
  return opened;
}

// The file is looked at through a descriptor that cannot read or write
// (O_PATH: opening a device that way does nothing), and only once it is
// known to be a regular file is exactly that file opened again, through
// /proc/self/fd: a name swapped in between changes nothing.
OpenedFile OpenThroughPath(const char* path, int flags, mode_t mode, bool singleLink) {
  const bool noFollow = (flags & O_NOFOLLOW) != 0;
  const int looked = ::open(path, O_PATH | O_CLOEXEC | (noFollow ? O_NOFOLLOW : 0));
  if (looked < 0) {
    if (errno == ENOENT && (flags & O_CREAT) != 0) {
      OpenedFile made = CreateNew(path, flags, mode);
      // Made by someone else in between: look at what is there now.
      if (made.fd >= 0 || errno != EEXIST) return made;
      return OpenThroughPath(path, flags & ~O_CREAT, mode, singleLink);
    }
    return Refused(std::strerror(errno), false);
  }
  struct stat seen {};
  if (::fstat(looked, &seen) != 0) return Refused(std::strerror(errno), false, looked);
  if (!S_ISREG(seen.st_mode)) return Refused(NotRegular(seen.st_mode), true, looked);
  const std::string kernel = KernelFileSystem(looked);
  if (!kernel.empty()) return Refused(kernel, true, looked);
  if (singleLink && seen.st_nlink != 1) {
    return Refused("has " + std::to_string(seen.st_nlink) + " hard links, not 1", false, looked);
  }
  char again[32];
  std::snprintf(again, sizeof again, "/proc/self/fd/%d", looked);
  const int fd = ::open(again, (flags & O_ACCMODE) | O_NONBLOCK | O_CLOEXEC);
  const int error = errno;
  ::close(looked);
  if (fd < 0) return Refused(std::strerror(error), false);
  OpenedFile opened;
  if (::fstat(fd, &opened.info) != 0 || opened.info.st_dev != seen.st_dev ||
      opened.info.st_ino != seen.st_ino) {
    return Refused("changed while it was opened", false, fd);
  }
  ClearNonBlocking(fd);
  opened.fd = fd;
  return opened;
}

#else

// Without O_PATH: a look first, so that what is plainly not a regular file
// is never opened at all; what the descriptor's fstat shows decides.
OpenedFile LookThenOpen(const char* path, int flags, mode_t mode, bool singleLink) {
  struct stat seen {};
  const int looked = (flags & O_NOFOLLOW) != 0 ? ::lstat(path, &seen) : ::stat(path, &seen);
  if (looked == 0 && !S_ISREG(seen.st_mode)) return Refused(NotRegular(seen.st_mode), true);
  const int fd = ::open(path, flags | O_NONBLOCK | O_CLOEXEC, mode);
  if (fd < 0) return Refused(std::strerror(errno), false);
  OpenedFile opened;
  if (::fstat(fd, &opened.info) != 0 || !S_ISREG(opened.info.st_mode)) {
    return Refused(NotRegular(opened.info.st_mode), true, fd);
  }
  if (singleLink && opened.info.st_nlink != 1) {
    return Refused("has " + std::to_string(opened.info.st_nlink) + " hard links, not 1", false,
                   fd);
  }
  ClearNonBlocking(fd);
  opened.fd = fd;
  return opened;
}

#endif

}  // namespace

const char* FileKindName(mode_t mode) {
  if (S_ISREG(mode)) return "a regular file";
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISLNK(mode)) return "a symbolic link";
  return "an unknown kind of file";
}

OpenedFile OpenRegularFile(const char* path, int flags, mode_t mode, bool singleLink) {
#if defined(O_PATH) && defined(__linux__)
  return OpenThroughPath(path, flags, mode, singleLink);
#else
  return LookThenOpen(path, flags, mode, singleLink);
#endif
}

}  // namespace lumafendns
