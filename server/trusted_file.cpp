#include "server/trusted_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <deque>
#include <string>

#include "server/opener_parts.h"

namespace lumafendns {

namespace {

using namespace opener;

#if defined(O_PATH) && defined(__linux__)

constexpr std::uint32_t kProcMagic = 0x9fa0;
// As many symbolic links as the kernel follows for one name.
constexpr int kMostLinks = 40;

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
    const auto whyOpen = [&] {
      return dirOpen.empty() ? std::string("a directory above it is open to other users")
                             : where_ + " is " + dirOpen;
    };
    if (names_.empty() && S_ISREG(info.st_mode) && info.st_nlink > 1 &&
        (!dirOpen.empty() || openAbove_)) {
      // The file found, with another name elsewhere, where another user
      // could have made this one: a hard link to a file of root's that
      // the user may not read (where the system lets anyone link any file).
      refusal = Untrusted(
          "has " + std::to_string(info.st_nlink) + " hard links, and " + whyOpen(), next);
      return false;
    }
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
      refusal = Untrusted("is reached through the symbolic link " + named + ", and " + whyOpen(),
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

#endif

}  // namespace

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
  // Where another user could have made the name, neither a symbolic link
  // nor a second name of a file elsewhere.
  return LookThenOpen(path, O_RDONLY | (open ? O_NOFOLLOW : 0), 0, open, &user);
#endif
}

}  // namespace lumafendns
