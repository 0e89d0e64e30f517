// Dropping root once the server holds what it needs of it: its sockets,
// bound, and its status file, open.
#pragma once

#include <sys/types.h>

#include <string>

namespace lumafendns {

// The user database's answer for one name.
struct UserLookup {
  enum class Result {
    kFound,
    kNone,    // the lookup worked and found no such user
    kFailed,  // the lookup itself failed (no descriptor left, a database away)
  };
  Result result = Result::kNone;
  uid_t uid = 0;
  gid_t gid = 0;
  int error = 0;  // with kFailed: the reason, as an errno value
};

// `name` looked up with getpwnam_r, which tells a user that does not
// exist from a lookup that failed.
UserLookup LookUpUser(const char* name);

// The uid the server runs as once it has started: `user`'s when it is
// started as root and drops to `user`, its own otherwise (root's when there
// is no such user, or when the lookup failed, for a server that then stops).
uid_t ServingUid(const char* user);

enum class RootDrop {
  kNotRoot,     // not running as root: nothing to drop
  kNoUser,      // no user to drop to (none set, or none of that name): serves on as root
  kDropped,     // now the user, with no way back
  kFailed,      // the lookup failed, or could not drop, or root could be had again: the server stops
};

// As root: `user` looked up, its groups, then its group, then the user
// itself, and a check that root cannot be regained. Every outcome but
// kNotRoot and an empty `user` is logged. A user that ServingUid or an
// earlier drop found in this process is never taken for one that does not
// exist, should the database say so now (a lookup out of descriptors can).
// Whatever it gives but kFailed, the process can gain no privilege again
// (PR_SET_NO_NEW_PRIVS: no set-user-ID program it could run would raise
// it).
RootDrop DropRootTo(const char* user);

// The reason for a failed lookup of `user` in a line: "cannot look up the
// user lumafendns: Too many open files".
std::string LookupFailure(const char* user, int error);

}  // namespace lumafendns
