// Opening the settings file: a regular file that no user but root and the
// one the server runs as could have planted or changed.
#pragma once

#include <sys/types.h>

#include "server/regular_file.h"

namespace lumafendns {

// Opens `path` for reading as OpenRegularFile does, and keeps it only if
// nobody but root and `user` can have put it there or changed it: it is
// owned by root or `user`, not writable by its group or by others, and
// reached through no symbolic link that lies in a directory open to other
// users (OpenToOthersReason's, for `user`), or below one; there, it is also
// no second name (a hard link) of a file elsewhere. The name is
// walked one name at a time (O_PATH, O_NOFOLLOW) and each link followed by
// hand; those of the proc file system, the kernel's own (/proc/self/fd/N),
// are followed by the kernel. Without O_PATH only the last name is held to
// the rule on links, with the directories up to the root as they stand.
OpenedFile OpenTrustedFile(const char* path, uid_t user);

}  // namespace lumafendns
