#include "server/privileges.h"

#include <grp.h>
#include <pwd.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "server/system_log.h"

namespace lumafendns {

namespace {

RootDrop Failed(const char* user, const char* step, int error) {
  LogStopReason("cannot drop root to user %s: %s: %s; stopping", user, step,
                std::strerror(error));
  return RootDrop::kFailed;
}

}  // namespace

RootDrop DropRootTo(const char* user) {
  if (::geteuid() != 0 && ::getuid() != 0) return RootDrop::kNotRoot;
  if (user == nullptr || *user == '\0') return RootDrop::kNoUser;
  errno = 0;
  const passwd* entry = ::getpwnam(user);
  if (entry == nullptr) {
    SystemLog(LOG_WARNING, "user %s does not exist; serving as root", user);
    return RootDrop::kNoUser;
  }
  const uid_t uid = entry->pw_uid;
  const gid_t gid = entry->pw_gid;
  if (uid == 0) return RootDrop::kNoUser;  // "root" by another name
  if (::initgroups(user, gid) != 0) return Failed(user, "setgroups", errno);
  if (::setgid(gid) != 0) return Failed(user, "setgid", errno);
  if (::setuid(uid) != 0) return Failed(user, "setuid", errno);
  // No way back: neither the user nor the group of root can be had again.
  if (::setuid(0) == 0 || ::seteuid(0) == 0 || ::setgid(0) == 0 || ::getuid() == 0 ||
      ::geteuid() == 0) {
    return Failed(user, "root could be regained", EPERM);
  }
  return RootDrop::kDropped;
}

}  // namespace lumafendns
