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

#include "server/opener_parts.h"

namespace lumafendns {

// The opener's parts; those the trusted opener builds on are declared in
// server/opener_parts.h.
namespace opener {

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

// Refused by the system, with its error number.
OpenedFile Failed(int error, int fd) {
  OpenedFile opened = Refused(std::strerror(error), false, fd);
  opened.error = error;
  return opened;
}

OpenedFile Untrusted(std::string problem, int fd) {
  OpenedFile opened = Refused(std::move(problem), false, fd);
  opened.untrusted = true;
  return opened;
}

std::string WritableBy(mode_t mode) {
  const bool group = (mode & S_IWGRP) != 0;
  const bool others = (mode & S_IWOTH) != 0;
  if (!group && !others) return "";
  char octal[16];
  std::snprintf(octal, sizeof octal, " (mode %04o)", static_cast<unsigned>(mode & 07777));
  const char* whom = group && others ? "its group and by others" : group ? "its group" : "others";
  return std::string("writable by ") + whom + octal;
}

// Why a file of root's or `user`'s choosing it may not be: owned by
// someone else, or writable by its group or by others. Empty when neither.
std::string OpenToOthers(const struct stat& info, uid_t user) {
  if (info.st_uid != 0 && info.st_uid != user) {
    return "is owned by uid " + std::to_string(info.st_uid) + ", not by root" +
           (user == 0 ? std::string() : " or uid " + std::to_string(user));
  }
  const std::string writable = WritableBy(info.st_mode);
  return writable.empty() ? "" : "is " + writable;
}

// The kernel's own file systems, by statfs magic.
struct KernelFileSystem {
  std::uint32_t magic;
  const char* name;
};
constexpr KernelFileSystem kKernelFileSystems[] = {
    {0x9fa0, "proc"},          {0x62656572, "sys"},      {0x74726163, "tracefs"},
    {0x64626720, "debugfs"},   {0x73636673, "securityfs"}, {0x27e0eb, "cgroup"},
    {0x63677270, "cgroup2"},   {0x62656570, "configfs"}, {0xcafe4a11, "bpf"},
    {0x6165676c, "pstore"},    {0xde5e81e4, "efivarfs"}, {0x65735543, "fusectl"},
    {0x1cd1, "devpts"},        {0x19800202, "mqueue"},   {0x958458f6, "hugetlbfs"},
    {0x42494e4d, "binfmt_misc"}, {0x0187, "autofs"},     {0xf97cff8c, "selinuxfs"},
    {0x43415d53, "smackfs"},   {0x5a3c69f0, "apparmorfs"}, {0x6e736673, "nsfs"},
    {0x07655821, "resctrl"},   {0x6c6f6f70, "binderfs"},
};

#if defined(O_PATH) && defined(__linux__)

constexpr char kNoProcText[] =
    "cannot be opened again through /proc/self/fd, which is not there: the proc file "
    "system is not mounted on /proc";

std::uint32_t FileSystemMagic(int fd, int& error) {
  struct statfs system {};
  if (::fstatfs(fd, &system) != 0) {
    error = errno;
    return 0;
  }
  error = 0;
  return static_cast<std::uint32_t>(system.f_type);
}

std::string OnKernelFileSystem(int fd) {
  int error = 0;
  const std::uint32_t magic = FileSystemMagic(fd, error);
  if (error != 0) return std::strerror(error);
  const char* name = KernelFileSystemName(magic);
  if (name == nullptr) return "";
  return std::string("is a file of the ") + name + " file system, not a regular file";
}

// A new file, made here: O_EXCL guarantees nothing stood in its place.
OpenedFile CreateNew(const char* path, int flags, mode_t mode) {
  const int fd = ::open(path, (flags & O_ACCMODE) | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK |
                                  O_CLOEXEC,
                        mode);
  if (fd < 0) return Failed(errno);
  OpenedFile opened;
  if (::fstat(fd, &opened.info) != 0) return Failed(errno, fd);
  opened.fd = fd;
  return opened;
}

// What `looked` (an O_PATH descriptor, closed here) shows must be a
// regular file of an ordinary file system (of one name with `singleLink`,
// owned and writable as OpenToOthers allows with `trusted`); then exactly
// that file is opened again, through /proc/self/fd.
OpenedFile OpenLooked(int looked, int flags, bool singleLink, const uid_t* trusted) {
  struct stat seen {};
  if (::fstat(looked, &seen) != 0) return Failed(errno, looked);
  if (!S_ISREG(seen.st_mode)) return Refused(NotRegular(seen.st_mode), true, looked);
  const std::string kernel = OnKernelFileSystem(looked);
  if (!kernel.empty()) return Refused(kernel, true, looked);
  if (singleLink && seen.st_nlink != 1) {
    return Refused("has " + std::to_string(seen.st_nlink) + " hard links, not 1", false, looked);
  }
  if (trusted != nullptr) {
    const std::string open = OpenToOthers(seen, *trusted);
    if (!open.empty()) return Untrusted(open, looked);
  }
  char again[32];
  std::snprintf(again, sizeof again, "/proc/self/fd/%d", looked);
  const int fd = ::open(again, (flags & O_ACCMODE) | O_NONBLOCK | O_CLOEXEC);
  const int error = errno;
  ::close(looked);
  // The file is there (it was just looked at): a name of /proc/self/fd that
  // is not means that /proc is not this process's proc file system, and is
  // never to be taken for a missing file.
  if (fd < 0 && error == ENOENT) return Refused(kNoProcText, false);
  if (fd < 0) return Failed(error);
  OpenedFile opened;
  if (::fstat(fd, &opened.info) != 0 || opened.info.st_dev != seen.st_dev ||
      opened.info.st_ino != seen.st_ino) {
    return Refused("changed while it was opened", false, fd);
  }
  opened.fd = fd;
  return opened;
}

// The file is looked at through a descriptor that cannot read or write
// (O_PATH: opening a device that way does nothing), and only once it is
// known to be a regular file is exactly that file opened again: a name
// swapped in between changes nothing.
OpenedFile OpenThroughPath(const char* path, int flags, mode_t mode, bool singleLink) {
  const bool noFollow = (flags & O_NOFOLLOW) != 0;
  const int looked = ::open(path, O_PATH | O_CLOEXEC | (noFollow ? O_NOFOLLOW : 0));
  if (looked < 0) {
    if (errno == ENOENT && (flags & O_CREAT) != 0) {
      OpenedFile made = CreateNew(path, flags, mode);
      // Made by someone else in between: look at what is there now.
      if (made.fd >= 0 || made.error != EEXIST) return made;
      return OpenThroughPath(path, flags & ~O_CREAT, mode, singleLink);
    }
    return Failed(errno);
  }
  return OpenLooked(looked, flags, singleLink, nullptr);
}

#else

// Without O_PATH: a look first, so that what is plainly not a regular file
// is never opened at all; what the descriptor's fstat shows decides.
OpenedFile LookThenOpen(const char* path, int flags, mode_t mode, bool singleLink,
                        const uid_t* trusted) {
  struct stat seen {};
  const int looked = (flags & O_NOFOLLOW) != 0 ? ::lstat(path, &seen) : ::stat(path, &seen);
  if (looked == 0 && !S_ISREG(seen.st_mode)) return Refused(NotRegular(seen.st_mode), true);
  const int fd = ::open(path, flags | O_NONBLOCK | O_CLOEXEC, mode);
  if (fd < 0) return Failed(errno);
  OpenedFile opened;
  if (::fstat(fd, &opened.info) != 0 || !S_ISREG(opened.info.st_mode)) {
    return Refused(NotRegular(opened.info.st_mode), true, fd);
  }
  if (singleLink && opened.info.st_nlink != 1) {
    return Refused("has " + std::to_string(opened.info.st_nlink) + " hard links, not 1", false,
                   fd);
  }
  if (trusted != nullptr) {
    const std::string open = OpenToOthers(opened.info, *trusted);
    if (!open.empty()) return Untrusted(open, fd);
  }
  opened.fd = fd;
  return opened;
}

#endif

}  // namespace opener

using namespace opener;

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

std::string OpenToOthersReason(const struct stat& info, uid_t user) {
  const std::string writable = WritableBy(info.st_mode);
  const std::string owned =
      info.st_uid == user || info.st_uid == 0
          ? ""
          : "owned by uid " + std::to_string(info.st_uid) + ", not by uid " + std::to_string(user);
  if (!writable.empty() && !owned.empty()) return writable + ", and " + owned;
  return writable + owned;
}

const char* KernelFileSystemName(std::uint32_t magic) {
  for (const KernelFileSystem& system : kKernelFileSystems) {
    if (system.magic == magic) return system.name;
  }
  return nullptr;
}

OpenedFile OpenRegularFile(const char* path, int flags, mode_t mode, bool singleLink) {
#if defined(O_PATH) && defined(__linux__)
  return OpenThroughPath(path, flags, mode, singleLink);
#else
  return LookThenOpen(path, flags, mode, singleLink);
#endif
}


}  // namespace lumafendns
