// Whether users other than the server's own could plant files in a
// directory, such as a symbolic link where the server creates its status
// file.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace lumafendns {

// What makes the directory `path` open to users other than `user`: it is
// writable by its group or by others, or it is owned by someone who is
// neither `user` nor root. For example "writable by its group and by others
// (mode 0777)" or "owned by uid 1000, not by uid 0". Empty when none of these
// holds, or when `path` cannot be examined (stat fails).
std::string UnsafeDirectoryReason(const char* path, uid_t user);

struct UnsafeDirectory {
  std::string path;
  std::string reason;  // as UnsafeDirectoryReason gives it
};

// `path` and every directory above it up to the root that is open to
// users other than `user`, nearest first. Above `path`, a sticky directory
// of root's (such as /tmp) counts as closed: no one else can rename or
// remove what lies in it.
std::vector<UnsafeDirectory> UnsafeDirectoriesUpToTheRoot(const char* path, uid_t user);

// The start-up warning: one system-log line for each directory on the way
// to the server's directory that is open to other users than the one
// running the server. The server carries on either way.
void WarnIfServerDirectoryIsUnsafe();

}  // namespace lumafendns
