#include "server/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/vfs.h>
#endif

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <deque>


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

// Refused by the system, with its error number.
OpenedFile Failed(int error, int fd = -1) {
  OpenedFile opened = Refused(std::strerror(error), false, fd);
  opened.error = error;
  return opened;
}

OpenedFile Untrusted(std::string problem, int fd = -1) {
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

constexpr std::uint32_t kProcMagic = 0x9fa0;
// As many symbolic links as the kernel follows for one name.
constexpr int kMostLinks = 40;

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

// The names of `path` from the root down, without empty ones and ".".
std::deque<std::string> NamesOf(const std::string& path) {
  std::deque<std::string> names;
  std::size_t from = 0;
  while (from <= path.size()) {
    std::size_t slash = path.find('/', from);
    if (slash == std::string::npos) slash = path.size();
    const std::string name = path.substr(from, slash - from);
    if (!name.empty() && name != ".") names.push_back(name);
    from = slash + 1;
  }
  return names;
}

std::string Below(const std::string& dir, const std::string& name) {
  return dir == "/" ? "/" + name : dir + "/" + name;
}

// A walk down a name, one name at a time, with the directory it stands in.
class TrustedWalk {
 public:
  explicit TrustedWalk(uid_t user) : user_(user) {}
  ~TrustedWalk() {
    if (dir_ >= 0) ::close(dir_);
  }
  TrustedWalk(const TrustedWalk&) = delete;
  TrustedWalk& operator=(const TrustedWalk&) = delete;

  // An O_PATH descriptor of what `path` names, or -1 with `refusal` set.
  int Walk(const char* path, OpenedFile& refusal) {
    std::string whole = path;
    if (whole.empty()) return Fail(ENOENT, refusal);
    if (whole[0] != '/') {
      char cwd[PATH_MAX];
      if (::getcwd(cwd, sizeof cwd) == nullptr) return Fail(errno, refusal);
      whole = std::string(cwd) + "/" + whole;
    }
    names_ = NamesOf(whole);
    if (!StartAtTheRoot()) return Fail(errno, refusal);
    while (!names_.empty()) {
      const std::string name = names_.front();
      names_.pop_front();
      if (!Step(name, refusal)) return -1;
    }
    const int found = dir_;
    dir_ = -1;
    return found;
  }

 private:
  bool StartAtTheRoot() {
    if (dir_ >= 0) ::close(dir_);
    dir_ = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
    where_.assign(1, '/');  // not = "/": GCC 12 warns falsely of it at -O3 (-Wrestrict)
    return dir_ >= 0;
  }

  static int Fail(int error, OpenedFile& refusal) {
    refusal = Failed(error);
    return -1;
  }
  // The same for a step, closing `fd` if it is open.
  static bool Stop(int error, OpenedFile& refusal, int fd = -1) {
    refusal = Failed(error, fd);
    return false;
  }

  // Into `name` of the directory the walk stands in; a symbolic link is
  // followed when the rule allows.
  bool Step(const std::string& name, OpenedFile& refusal) {
    struct stat dir {};
    if (::fstat(dir_, &dir) != 0) return Stop(errno, refusal);
    const int next = ::openat(dir_, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0) return Stop(errno, refusal);
    struct stat info {};
    if (::fstat(next, &info) != 0) return Stop(errno, refusal, next);
    const std::string named = Below(where_, name);
    const std::string dirOpen = OpenToOthersReason(dir, user_);
    if (!S_ISLNK(info.st_mode)) {
      // Passed: a sticky directory of root's (/tmp) lets no one else
      // rename or remove what lies in it.
      const bool rootsSticky = (dir.st_mode & S_ISVTX) != 0 && dir.st_uid == 0;
      openAbove_ = openAbove_ || (!dirOpen.empty() && !rootsSticky);
      ::close(dir_);
      dir_ = next;
      where_ = named;
      return true;
    }
    if (!dirOpen.empty() || openAbove_) {
      refusal = Untrusted("is reached through the symbolic link " + named + ", and " +
                              (dirOpen.empty() ? "a directory above it is open to other users"
                                               : where_ + " is " + dirOpen),
                          next);
      return false;
    }
    if (++links_ > kMostLinks) return Stop(ELOOP, refusal, next);
    return Follow(next, name, named, refusal);
  }

  // The link `link` (an O_PATH descriptor, closed here), named `name` in
  // the directory the walk stands in.
  bool Follow(int link, const std::string& name, const std::string& named, OpenedFile& refusal) {
    int error = 0;
    const std::uint32_t magic = FileSystemMagic(dir_, error);
    if (error != 0) return Stop(error, refusal, link);
    if (magic == kProcMagic) {
      // The kernel's own links, such as /proc/self/fd/N, that no text
      // names: the kernel follows them.
      ::close(link);
      const int followed = ::openat(dir_, name.c_str(), O_PATH | O_CLOEXEC);
      if (followed < 0) return Stop(errno, refusal);
      ::close(dir_);
      dir_ = followed;
      where_ = named;
      return true;
    }
    char target[PATH_MAX];
    const ssize_t length = ::readlinkat(link, "", target, sizeof target);
    error = errno;
    ::close(link);
    if (length < 0) return Stop(error, refusal);
    if (length == 0 || static_cast<std::size_t>(length) >= sizeof target) {
      return Stop(length == 0 ? ENOENT : ENAMETOOLONG, refusal);
    }
    const std::string text(target, static_cast<std::size_t>(length));
    const std::deque<std::string> more = NamesOf(text);
    names_.insert(names_.begin(), more.begin(), more.end());
    if (text[0] == '/' && !StartAtTheRoot()) return Stop(errno, refusal);
    return true;
  }

  uid_t user_;
  int dir_ = -1;
  std::string where_;
  std::deque<std::string> names_;
  bool openAbove_ = false;  // a directory passed on the way is open to others
  int links_ = 0;
};

OpenedFile WalkThenOpen(const char* path, uid_t user) {
  OpenedFile refusal;
  TrustedWalk walk(user);
  const int looked = walk.Walk(path, refusal);
  if (looked < 0) return refusal;
  return OpenLooked(looked, O_RDONLY, false, &user);
}

#else

// Without O_PATH: a look first, so that what is plainly not a regular file
// is never opened at all; what the descriptor's fstat shows decides.
OpenedFile LookThenOpen(const char* path, int flags, mode_t mode, bool singleLink,
                        const uid_t* trusted = nullptr) {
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

OpenedFile OpenTrustedFile(const char* path, uid_t user) {
#if defined(O_PATH) && defined(__linux__)
  return WalkThenOpen(path, user);
#else
  // The directories up to the root as they stand; above the file's own, a
  // sticky directory of root's counts as closed.
  std::string dir = path;
  bool open = false;
  for (bool first = true; !open; first = false) {
    const std::size_t slash = dir.find_last_of('/');
    dir = slash == std::string::npos ? "." : slash == 0 ? "/" : dir.substr(0, slash);
    struct stat info {};
    if (::stat(dir.c_str(), &info) != 0) {
      open = true;
      break;
    }
    const bool rootsSticky = (info.st_mode & S_ISVTX) != 0 && info.st_uid == 0;
    open = !OpenToOthersReason(info, user).empty() && (first || !rootsSticky);
    if (dir == "/" || dir == ".") break;
  }
  return LookThenOpen(path, O_RDONLY | (open ? O_NOFOLLOW : 0), 0, false, &user);
#endif
}

}  // namespace lumafendns
