#include "server/regular_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace lumafendns {

namespace {

std::string NotRegular(mode_t mode) {
  return std::string("is ") + FileKindName(mode) + ", not a regular file";
}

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

OpenedFile OpenRegularFile(const char* path, int flags, mode_t mode) {
  OpenedFile opened;
  // A look first, so that what is plainly not a regular file is never
  // opened at all: opening a device can do things of its own. What the
  // descriptor's fstat shows decides, should the name change in between.
  struct stat seen {};
  const int looked = (flags & O_NOFOLLOW) != 0 ? ::lstat(path, &seen) : ::stat(path, &seen);
  if (looked == 0 && !S_ISREG(seen.st_mode)) {
    opened.problem = NotRegular(seen.st_mode);
    opened.notRegular = true;
    return opened;
  }
  const int fd = ::open(path, flags | O_NONBLOCK | O_CLOEXEC, mode);
  if (fd < 0) {
    opened.problem = std::strerror(errno);
    return opened;
  }
  if (::fstat(fd, &opened.info) != 0 || !S_ISREG(opened.info.st_mode)) {
    opened.problem = NotRegular(opened.info.st_mode);
    opened.notRegular = true;
    ::close(fd);
    return opened;
  }
  const int status = ::fcntl(fd, F_GETFL);
  if (status != -1) ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
  opened.fd = fd;
  return opened;
}

}  // namespace lumafendns
