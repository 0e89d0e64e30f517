// Dropping root once the server holds what it needs of it: its sockets,
// bound, and its status file, open.
#pragma once

namespace lumafendns {

enum class RootDrop {
  kNotRoot,     // not running as root: nothing to drop
  kNoUser,      // no user to drop to (none set, or none of that name): serves on as root
  kDropped,     // now the user, with no way back
  kFailed,      // could not drop, or root could be had again: the server stops
};

// As root: the groups of `user`, then its group, then the user itself, and
// a check that root cannot be regained. Every outcome but kNotRoot and an
// empty `user` is logged.
RootDrop DropRootTo(const char* user);

}  // namespace lumafendns
