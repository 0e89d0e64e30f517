#include "server/directory_safety.h"

#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <cstdio>

#include "server/regular_file.h"
#include "server/settings.h"
#include "server/system_log.h"

namespace lumafendns {

namespace {

// The directories from `path` up to the root: "/a/b/c", "/a/b", "/a", "/".
std::vector<std::string> UpToTheRoot(const std::string& path) {
  std::vector<std::string> dirs;
  std::string dir = path;
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  for (;;) {
    dirs.push_back(dir.empty() ? "/" : dir);
    const std::size_t slash = dir.find_last_of('/');
    if (slash == std::string::npos || dir == "/") break;
    // "/a/b" becomes "/a", then "/": a slash at index 0 would leave an empty name, so the root is
    // written out.
    dir = slash == 0 ? "/" : dir.substr(0, slash);
    if (dirs.back() == "/") break;
  }
  return dirs;
}

}  // namespace

std::string UnsafeDirectoryReason(const char* path, uid_t user) {
  struct stat info {};
  if (::stat(path, &info) != 0) return "";
  return OpenToOthersReason(info, user);
}

std::vector<UnsafeDirectory> UnsafeDirectoriesUpToTheRoot(const char* path, uid_t user) {
  std::vector<UnsafeDirectory> unsafe;
  bool first = true;
  for (const std::string& dir : UpToTheRoot(path)) {
    struct stat info {};
    const bool known = ::stat(dir.c_str(), &info) == 0;
    // Above the server's own directory, a sticky directory of root's (such
    // as /tmp) lets no one else rename or remove what lies in it.
    const bool stickyAbove = !first && (info.st_mode & S_ISVTX) != 0 && info.st_uid == 0;
    first = false;
    if (!known || stickyAbove) continue;
    const std::string reason = OpenToOthersReason(info, user);
    if (!reason.empty()) unsafe.push_back({dir, reason});
  }
  return unsafe;
}

void WarnIfServerDirectoryIsUnsafe() {
  for (const UnsafeDirectory& dir : UnsafeDirectoriesUpToTheRoot(ServerDirectoryPath(), ::geteuid())) {
    SystemLog(LOG_WARNING, "directory %s is %s: other users can plant files in it",
              dir.path.c_str(), dir.reason.c_str());
  }
}

}  // namespace lumafendns
