#include "server/directory_safety.h"

#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <cstdio>

#include "server/settings.h"
#include "server/system_log.h"

namespace lumafendns {

namespace {

std::string WritableBy(mode_t mode) {
  const bool group = (mode & S_IWGRP) != 0;
  const bool others = (mode & S_IWOTH) != 0;
  if (!group && !others) return "";
  char octal[16];
  std::snprintf(octal, sizeof octal, " (mode %04o)", static_cast<unsigned>(mode & 07777));
  const char* whom = group && others ? "its group and by others" : group ? "its group" : "others";
  return std::string("writable by ") + whom + octal;
}

std::string OwnedBy(uid_t owner, uid_t user) {
  if (owner == user || owner == 0) return "";
  return "owned by uid " + std::to_string(owner) + ", not by uid " + std::to_string(user);
}

}  // namespace

std::string UnsafeDirectoryReason(const char* path, uid_t user) {
  struct stat info {};
  if (::stat(path, &info) != 0) return "";
  const std::string writable = WritableBy(info.st_mode);
  const std::string owned = OwnedBy(info.st_uid, user);
  if (!writable.empty() && !owned.empty()) return writable + ", and " + owned;
  return writable + owned;
}

void WarnIfServerDirectoryIsUnsafe() {
  const std::string reason = UnsafeDirectoryReason(ServerDirectoryPath(), ::geteuid());
  if (reason.empty()) return;
  SystemLog(LOG_WARNING, "directory %s is %s: other users can plant files in it",
            ServerDirectoryPath(), reason.c_str());
}

}  // namespace lumafendns
