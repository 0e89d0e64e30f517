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

// Errors of open that come of the kind of file: a symbolic link under
// O_NOFOLLOW (ELOOP; EMLINK on FreeBSD), a FIFO without a reader or a socket
// (ENXIO; EOPNOTSUPP on FreeBSD), a directory opened for writing, a device
// without its driver.
bool KindMayBeTheReason(int error) {
  return error == ELOOP || error == EMLINK || error == ENXIO || error == EOPNOTSUPP ||
         error == EISDIR || error == ENODEV;
}

// Why opening failed: the kind of file, when that is the reason, or else the
// system's error text.
std::string OpenProblem(const char* path, int flags, int error) {
  if (!KindMayBeTheReason(error)) return std::strerror(error);
  struct stat info {};
  if ((flags & O_NOFOLLOW) != 0 && ::lstat(path, &info) == 0 && S_ISLNK(info.st_mode)) {
    return NotRegular(info.st_mode);
  }
  if (::stat(path, &info) == 0 && !S_ISREG(info.st_mode)) return NotRegular(info.st_mode);
  return std::strerror(error);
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
  const int fd = ::open(path, flags | O_NONBLOCK | O_CLOEXEC, mode);
  if (fd < 0) {
    opened.problem = OpenProblem(path, flags, errno);
    return opened;
  }
  if (::fstat(fd, &opened.info) != 0) {
    opened.problem = std::strerror(errno);
    ::close(fd);
    return opened;
  }
  if (!S_ISREG(opened.info.st_mode)) {
    opened.problem = NotRegular(opened.info.st_mode);
    ::close(fd);
    return opened;
  }
  const int status = ::fcntl(fd, F_GETFL);
  if (status != -1) ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
  opened.fd = fd;
  return opened;
}

}  // namespace lumafendns
