// Telling whether users other than the server's own could plant files in
// its directory.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "server/directory_safety.h"
#include "temp_dir.h"

namespace lumafendns::test {
namespace {

namespace fs = std::filesystem;

// The user the server would run as is a plain argument; the test process itself stays root. An
// empty reason means there is nothing to report, which holds for a directory owned by root or by
// that user and closed to group and others.
TEST(UnsafeDirectoryReason, GroupOrOthersMayWriteOrSomeoneElseOwnsIt) {
  // Giving a directory away with chown takes root. ASSERT makes a run as another user fail
  // outright instead of passing with the checks left out.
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
    // Owner and mode are both set anew for each row, so no row depends on the one before it.
    ASSERT_EQ(::chown(path.c_str(), c.owner, c.owner), 0);
    fs::permissions(path, fs::perms(c.mode));
    EXPECT_EQ(UnsafeDirectoryReason(path.c_str(), c.user), c.reason)
        << std::oct << c.mode << std::dec << " owner " << c.owner << " user " << c.user;
  }
  // A directory that does not exist gives an empty reason, not an error text.
  EXPECT_EQ(UnsafeDirectoryReason(dir.File("missing").c_str(), 0), "");
}

// The expected pairs run from the server's directory upwards, and the order is compared too: with
// two open parents, middle comes before top.
TEST(UnsafeDirectoriesUpToTheRoot, EveryDirectoryOnTheWayIsLookedAt) {
  ASSERT_EQ(::geteuid(), 0u) << "gives directories to another user: needs root";
  TempDir dir;
  const fs::path top = dir.path();
  const fs::path middle = top / "middle";
  const fs::path server = middle / "server";
  fs::create_directories(server);
  const struct {
    const char* label;
    unsigned topMode, middleMode, serverMode;
    std::vector<std::pair<std::string, std::string>> unsafe;
  } cases[] = {
      {"all closed", 0755, 0755, 0755, {}},
      {"a parent open to all", 0755, 0777, 0755,
       {{middle.string(), "writable by its group and by others (mode 0777)"}}},
      {"two parents open", 0775, 0757, 0755,
       {{middle.string(), "writable by others (mode 0757)"},
        {top.string(), "writable by its group (mode 0775)"}}},
      // A sticky parent of root's lets no one rename what lies in it; the
      // server's own directory, sticky or not, still takes planted files.
      {"a sticky parent", 0755, 01777, 0755, {}},
      {"the server's directory sticky", 0755, 0755, 01777,
       {{server.string(), "writable by its group and by others (mode 1777)"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // The three directories are shared by all rows, so each row sets all three modes; otherwise
    // those of the row before would linger.
    fs::permissions(top, fs::perms(c.topMode));
    fs::permissions(middle, fs::perms(c.middleMode));
    fs::permissions(server, fs::perms(c.serverMode));
    std::vector<std::pair<std::string, std::string>> found;
    for (const UnsafeDirectory& d : UnsafeDirectoriesUpToTheRoot(server.c_str(), 0)) {
      // Above the temporary directory lies the machine's own tree.
      if (d.path.rfind(top.string(), 0) == 0) found.emplace_back(d.path, d.reason);
    }
    EXPECT_EQ(found, c.unsafe);
  }
  ASSERT_EQ(::chown(middle.c_str(), 65534, 65534), 0);
  // The last row left the server's directory at 01777. Both modes go back to 0755 so that the
  // owner of middle is the one thing left to report.
  fs::permissions(middle, fs::perms(0755));
  fs::permissions(server, fs::perms(0755));
  // The empty last component puts a slash at the end of the path. The first entry must still be
  // middle, so the slash may neither be reported as a level of its own nor stop the walk.
  const auto owned = UnsafeDirectoriesUpToTheRoot((server / "").c_str(), 0);
  // Calling front() on an empty vector is undefined, so the test stops here if nothing was found.
  ASSERT_FALSE(owned.empty());
  EXPECT_EQ(owned.front().path, middle.string());
  EXPECT_EQ(owned.front().reason, "owned by uid 65534, not by uid 0");
}

}  // namespace
}  // namespace lumafendns::test
