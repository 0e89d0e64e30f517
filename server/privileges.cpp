#include "server/privileges.h"

#include <grp.h>
#include <pwd.h>
#include <syslog.h>
#include <unistd.h>
#if defined(__linux__) && __has_include(<sys/prctl.h>)
#include <sys/prctl.h>
#endif

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "server/system_log.h"

namespace lumafendns {

namespace {

// The most a user's entry may take before the lookup counts as failed.
constexpr std::size_t kLargestEntry = 1 << 20;

RootDrop Failed(const char* user, const char* step, int error) {
  LogStopReason("cannot drop root to user %s: %s: %s; stopping", user, step,
                std::strerror(error));
  return RootDrop::kFailed;
}

// No set-user-ID program, nor file capabilities, can raise the process
// again, should anything ever make it run one.
void NoNewPrivileges() {
#if defined(__linux__) && defined(PR_SET_NO_NEW_PRIVS)
  ::prctl(PR_SET_NO_NEW_PRIVS, 1UL, 0UL, 0UL, 0UL);
#endif
}

bool IsRoot() { return ::geteuid() == 0 || ::getuid() == 0; }

// The user to run as, looked up; "no such user" is believed only of a user
// this process has never found. Asked again later, out of descriptors or
// memory, a database later in nsswitch.conf that could not look (systemd's,
// once loaded) answers "no such user" after the first one failed: that
// must not leave root in charge of a server whose user was found when its
// settings were loaded.
UserLookup LookUpServingUser(const char* user) {
  static std::string foundName;
  static UserLookup found;
  const UserLookup lookup = LookUpUser(user);
  if (lookup.result == UserLookup::Result::kFound) {
    foundName = user;
    found = lookup;
  }
  if (lookup.result == UserLookup::Result::kNone && found.result == UserLookup::Result::kFound &&
      foundName == user) {
    return found;
  }
  return lookup;
}

}  // namespace

UserLookup LookUpUser(const char* name) {
  UserLookup lookup;
  const long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 16384);
  for (;;) {
    passwd entry {};
    passwd* found = nullptr;
    const int error = ::getpwnam_r(name, &entry, buffer.data(), buffer.size(), &found);
    if (error == ERANGE && buffer.size() < kLargestEntry) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    if (error != 0) {
      lookup.result = UserLookup::Result::kFailed;
      lookup.error = error;
    } else if (found == nullptr) {
      lookup.result = UserLookup::Result::kNone;
    } else {
      lookup.result = UserLookup::Result::kFound;
      lookup.uid = found->pw_uid;
      lookup.gid = found->pw_gid;
    }
    return lookup;
  }
}

uid_t ServingUid(const char* user) {
  if (!IsRoot()) return ::geteuid();
  if (user == nullptr || *user == '\0') return 0;
  const UserLookup lookup = LookUpServingUser(user);
  return lookup.result == UserLookup::Result::kFound ? lookup.uid : 0;
}

std::string LookupFailure(const char* user, int error) {
  return std::string("cannot look up the user ") + user + ": " + std::strerror(error);
}

RootDrop DropRootTo(const char* user) {
  if (!IsRoot()) {
    NoNewPrivileges();
    return RootDrop::kNotRoot;
  }
  if (user == nullptr || *user == '\0') {
    NoNewPrivileges();
    return RootDrop::kNoUser;
  }
  const UserLookup lookup = LookUpServingUser(user);
  if (lookup.result == UserLookup::Result::kFailed) {
    LogStopReason("%s; stopping", LookupFailure(user, lookup.error).c_str());
    return RootDrop::kFailed;
  }
  if (lookup.result == UserLookup::Result::kNone || lookup.uid == 0) {  // or "root" by another name
    if (lookup.result == UserLookup::Result::kNone) {
      SystemLog(LOG_WARNING, "user %s does not exist; serving as root", user);
    }
    NoNewPrivileges();
    return RootDrop::kNoUser;
  }
  if (::initgroups(user, lookup.gid) != 0) return Failed(user, "setgroups", errno);
  if (::setgid(lookup.gid) != 0) return Failed(user, "setgid", errno);
  if (::setuid(lookup.uid) != 0) return Failed(user, "setuid", errno);
  // No way back: neither the user nor the group of root can be had again.
  if (::setuid(0) == 0 || ::seteuid(0) == 0 || ::setgid(0) == 0 || ::getuid() == 0 ||
      ::geteuid() == 0) {
    return Failed(user, "root could be regained", EPERM);
  }
  NoNewPrivileges();
  return RootDrop::kDropped;
}

}  // namespace lumafendns
