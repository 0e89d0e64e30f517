// Telling whether users other than the server's own could plant files in
// its directory.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "server/directory_safety.h"
#include "temp_dir.h"

namespace lumafendns::test {
namespace {

namespace fs = std::filesystem;

TEST(UnsafeDirectoryReason, GroupOrOthersMayWriteOrSomeoneElseOwnsIt) {
  ASSERT_EQ(::geteuid(), 0u) << "gives the directory to another user: needs root";
  TempDir dir;
  const std::string path = dir.path().string();
  const struct {
    unsigned mode;
    uid_t owner;
    uid_t user;
    const char* reason;
  } cases[] = {
      {0755, 0, 0, ""},
      {0700, 0, 0, ""},
      {0775, 0, 0, "writable by its group (mode 0775)"},
      {0757, 0, 0, "writable by others (mode 0757)"},
      {0777, 0, 0, "writable by its group and by others (mode 0777)"},
      {01777, 0, 0, "writable by its group and by others (mode 1777)"},
      {0755, 0, 65534, ""},  // root's: nobody else can plant files there
      {0755, 65534, 65534, ""},
      {0755, 65534, 0, "owned by uid 65534, not by uid 0"},
      {0777, 65534, 0,
       "writable by its group and by others (mode 0777), and owned by uid 65534, not by uid 0"},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(::chown(path.c_str(), c.owner, c.owner), 0);
    fs::permissions(path, fs::perms(c.mode));
    EXPECT_EQ(UnsafeDirectoryReason(path.c_str(), c.user), c.reason)
        << std::oct << c.mode << std::dec << " owner " << c.owner << " user " << c.user;
  }
  EXPECT_EQ(UnsafeDirectoryReason(dir.File("missing").c_str(), 0), "");
}

}  // namespace
}  // namespace lumafendns::test
