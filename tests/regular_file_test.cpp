// The opener of the settings and status files: the kernel's own file
// systems refused by their magic, descriptors that never block, and the
// rules for a settings file that another user could have planted.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "server/regular_file.h"
#include "server/settings.h"
#include "server/trusted_file.h"
#include "temp_dir.h"

namespace lumafendns::test {
namespace {

namespace fs = std::filesystem;

// The magics go straight to KernelFileSystemName, so none of these file systems has to be mounted.
// Near neighbours stand on both sides: 0x65735543 must give fusectl while 0x65735546 must give no
// name.
TEST(KernelFileSystemName, EveryPseudoFileSystemIsKnownAndNoOrdinaryOne) {
  const struct {
    // Unsigned, because some magics, such as 0xf97cff8c, have the top bit set and would not fit a
    // signed 32-bit integer.
    std::uint32_t magic;
    const char* name;  // nullptr: a file system that holds files
  } cases[] = {
      {0x9fa0, "proc"},          {0x62656572, "sys"},         {0x74726163, "tracefs"},
      {0x64626720, "debugfs"},   {0x73636673, "securityfs"},  {0x0027e0eb, "cgroup"},
      {0x63677270, "cgroup2"},   {0x62656570, "configfs"},    {0xcafe4a11, "bpf"},
      {0x6165676c, "pstore"},    {0xde5e81e4, "efivarfs"},    {0x65735543, "fusectl"},
      {0x00001cd1, "devpts"},    {0x19800202, "mqueue"},      {0x958458f6, "hugetlbfs"},
      {0x42494e4d, "binfmt_misc"}, {0x00000187, "autofs"},    {0xf97cff8c, "selinuxfs"},
      {0x43415d53, "smackfs"},   {0x5a3c69f0, "apparmorfs"},  {0x6e736673, "nsfs"},
      {0x0000ef53, nullptr},     // ext2, ext3, ext4
      {0x01021994, nullptr},     // tmpfs
      {0x794c7630, nullptr},     // overlay
      {0x58465342, nullptr},     // xfs
      {0x9123683e, nullptr},     // btrfs
      {0x00006969, nullptr},     // nfs
      {0x858458f6, nullptr},     // ramfs
      {0x65735546, nullptr},     // fuse
      {0x00000000, nullptr},
  };
  for (const auto& c : cases) {
    const char* name = KernelFileSystemName(c.magic);
    // EXPECT_STREQ takes two null pointers as equal and a null against a string as different, so
    // one line covers both kinds of row. A failing magic is printed in hex, as the table writes
    // it.
    EXPECT_STREQ(name, c.name) << std::hex << c.magic;
  }
}

// A descriptor of the opener stays non-blocking.
bool NonBlocking(int fd) { return (::fcntl(fd, F_GETFL) & O_NONBLOCK) != 0; }

TEST(OpenRegularFile, FilesOfTheKernelsFileSystemsAreRefusedOrdinaryOnesKeptNonBlocking) {
  TempDir dir;
  const std::string onDisk = dir.Write("plain", "plain\n");
  // A file outside the TempDir, so that a tmpfs is tried as well as the disk. The process id keeps
  // two runs at the same time from sharing the name.
  const std::string onTmpfs = "/dev/shm/lumafendns-test-" + std::to_string(::getpid());
  // The unnamed stream is destroyed at the end of the statement, which flushes and closes the file
  // before the table opens it.
  std::ofstream(onTmpfs) << "tmpfs\n";
  const struct {
    std::string path;
    const char* problem;  // empty: opened
  } cases[] = {
      {"/proc/self/status", "is a file of the proc file system, not a regular file"},
      {"/sys/kernel/address_bits", "is a file of the sys file system, not a regular file"},
      {"/sys/fs/cgroup/cpu/cgroup.procs", "is a file of the cgroup file system, not a regular file"},
      {"/sys/fs/cgroup/unified/cgroup.procs",
       "is a file of the cgroup2 file system, not a regular file"},
      {onDisk, ""},
      {onTmpfs, ""},
  };
  for (const auto& c : cases) {
    if (!fs::exists(c.path)) continue;  // cgroup mounts differ from system to system
    SCOPED_TRACE(c.path);
    const OpenedFile opened = OpenRegularFile(c.path.c_str(), O_RDONLY);
    EXPECT_EQ(opened.problem, c.problem);
    // The flag must agree with the text in both directions: set for each row with a problem, clear
    // for each row that opens.
    EXPECT_EQ(opened.notRegular, *c.problem != '\0');
    if (opened.fd >= 0) {
      EXPECT_TRUE(NonBlocking(opened.fd));
      ::close(opened.fd);
    }
  }
  // A new status file, too.
  const OpenedFile made =
      OpenRegularFile(dir.File("status").c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW, 0644, true);
  // ASSERT rather than EXPECT: the fcntl below needs a real descriptor to look at.
  ASSERT_GE(made.fd, 0) << made.problem;
  EXPECT_TRUE(NonBlocking(made.fd));
  ::close(made.fd);
  fs::remove(onTmpfs);
}

// What `look` says in a child of a mount namespace of its own, with an
// empty tmpfs on /proc.
std::string WithoutProc(const std::function<std::string()>& look) {
  // The pipe is the child's only way to report: after the fork its memory is a copy, so a string
  // it builds never reaches the parent. Failures come back as text too, and then differ from what
  // the caller expects.
  int report[2];
  if (::pipe(report) != 0) return "no pipe";
  // The namespace is changed in a child because unshare acts on the calling process: the test
  // process keeps its own /proc.
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(report[0]);
    // The order matters: first a namespace of its own, then every mount made private, so that the
    // tmpfs over /proc does not spread back to the system's mounts. The && chain stops at the
    // first failure, and `look` runs only when all three steps worked.
    const std::string seen =
        ::unshare(CLONE_NEWNS) == 0 &&
                ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
                ::mount("tmpfs", "/proc", "tmpfs", 0, "mode=0755") == 0
            ? look()
            : "no mount namespace of its own";
    static_cast<void>(::write(report[1], seen.data(), seen.size()));
    ::_exit(0);
  }
  ::close(report[1]);
  std::string seen;
  char chunk[512];
  ssize_t n = 0;
  // The read gives 0 only when every write end is closed. The parent closed its copy just above;
  // the child's goes when it exits. With the parent's still open, this loop would never end.
  while ((n = ::read(report[0], chunk, sizeof chunk)) > 0) {
    seen.append(chunk, static_cast<std::size_t>(n));
  }
  ::close(report[0]);
  // After a failed fork `child` is -1, and waitpid(-1) would wait for any child at all.
  if (child > 0) ::waitpid(child, nullptr, 0);
  return seen;
}

// The opener opens again, through /proc/self/fd, what it looked at: with
// no proc file system there, a file that is there is refused, and saying
// why, never taken for a missing one (a missing settings file gives the
// defaults without a word in the log).
TEST(OpenRegularFile, WithoutTheProcFileSystemAFileThatIsThereIsNeverMissing) {
  ASSERT_EQ(::geteuid(), 0u) << "mounts on /proc in a namespace of its own: needs root";
  TempDir dir;
  // A complete file of four values, so that a refusal can only come from the opening and not from
  // the content.
  const std::string settings =
      dir.Write("lumafendns.set", "127.0.0.1\n5300\nlumafen.net\n10.0.2.1\n");
  const std::string status = dir.Write("status", "");
  // The lambda runs in the forked child, where a failed EXPECT would be lost to the parent. It
  // therefore collects plain text, which is compared once the child has ended.
  const std::string seen = WithoutProc([&] {
    std::string out;
    // One file that is there and one that is not: the first must give the refusal, the second must
    // still count as missing.
    for (const std::string& path : {settings, dir.File("absent.set")}) {
      ServerSettings loaded;
      const SettingsRefusal refusal = LoadSettingsAs(0, path.c_str(), loaded);
      out += fs::path(path).filename().string() + ": " +
             (refusal.missing ? "missing" : refusal.problem) + "\n";
    }
    const OpenedFile opened =
        OpenRegularFile(status.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW, 0644, true);
    out += "status: " + opened.problem + " (error " + std::to_string(opened.error) + ")\n";
    return out;
  });
  const std::string refused =
      "cannot be opened again through /proc/self/fd, which is not there: the proc file system "
      "is not mounted on /proc";
  // The status file's error is 0: this refusal is told by its text, not by an errno value.
  EXPECT_EQ(seen, "lumafendns.set: " + refused + "\nabsent.set: missing\nstatus: " + refused +
                      " (error 0)\n");
}

// Three parties besides root take part: the user the server runs as, nobody, and uid 1000. They
// must differ, since the expected texts name them by number.
constexpr uid_t kServiceUser = 64999;
constexpr uid_t kNobody = 65534;

TEST(OpenTrustedFile, OnlyAFileNoOtherUserCouldHavePlantedOrChanged) {
  ASSERT_EQ(::geteuid(), 0u) << "gives files to other users: needs root";
  TempDir dir;  // root's, 0700, in the sticky /tmp
  const std::string d = dir.path().string();
  const std::string content = "127.0.0.1\n5300\nlumafen.net\n10.0.2.1\n";
  // The mode is set by chmod because the umask can cut bits from the mode given at creation. The
  // ASSERT leaves only the lambda, which must return void for it to compile.
  const auto makeDir = [&](const std::string& name, unsigned mode, uid_t owner) {
    fs::create_directory(dir.File(name));
    ::chmod(dir.File(name).c_str(), mode);
    ASSERT_EQ(::chown(dir.File(name).c_str(), owner, owner), 0);
  };
  const auto file = [&](const std::string& name, unsigned mode, uid_t owner) {
    dir.Write(name, content);
    ::chmod(dir.File(name).c_str(), mode);
    ASSERT_EQ(::chown(dir.File(name).c_str(), owner, owner), 0);
  };
  file("root.set", 0600, 0);
  file("mine.set", 0644, kServiceUser);
  file("others-write.set", 0646, 0);
  file("group-writes.set", 0664, 0);
  file("another.set", 0644, 1000);
  fs::create_symlink(dir.File("root.set"), dir.File("link.set"));
  // Mode 0755 looks closed, but the owner can replace any entry, so a link in here is refused for
  // the owner's sake.
  makeDir("nobody", 0755, kNobody);
  fs::create_symlink(dir.File("root.set"), dir.File("nobody/lumafendns.set"));
  // Root's own directory, yet nobody owns the one above and could swap it whole. Links below are
  // refused; plain.set, reached without a link, opens.
  makeDir("nobody/closed", 0755, 0);
  fs::create_symlink(dir.File("root.set"), dir.File("nobody/closed/lumafendns.set"));
  dir.Write("nobody/closed/plain.set", content);
  makeDir("open", 0777, 0);
  makeDir("settings", 0755, 0);
  dir.Write("settings/lumafendns.set", content);
  // Here the link is a directory in the middle of the path, not the last name: every component has
  // to be looked at.
  fs::create_symlink(dir.File("settings"), dir.File("open/sub"));
  // In a sticky directory others can add names but not rename or remove root's. So a link directly
  // in it is refused, while one in sticky/closed is accepted.
  makeDir("sticky", 01777, 0);
  fs::create_symlink(dir.File("root.set"), dir.File("sticky/lumafendns.set"));
  makeDir("sticky/closed", 0755, 0);
  fs::create_symlink(dir.File("root.set"), dir.File("sticky/closed/lumafendns.set"));
  // Second names of root's file, as a user who may write the directory
  // can make them where the system lets anyone link any file
  // (fs.protected_hardlinks 0, FreeBSD's default).
  fs::create_hard_link(dir.File("root.set"), dir.File("nobody/hard.set"));
  fs::create_hard_link(dir.File("root.set"), dir.File("nobody/closed/hard.set"));
  fs::create_hard_link(dir.File("root.set"), dir.File("sticky/hard.set"));
  // The fifth name of one file, after root.set and the three above, hence "has 5 hard links" in
  // the rows. Another link to root.set would change those texts.
  fs::create_hard_link(dir.File("root.set"), dir.File("hard.set"));
  // Each link names the other relative to its own directory. A link needs no existing target, so
  // loop-a can be made first.
  fs::create_symlink("loop-b", dir.File("loop-a"));
  fs::create_symlink("loop-a", dir.File("loop-b"));
  // Kept open through the whole table, because one row opens it again by its number under
  // /proc/self/fd.
  const int held = ::open(dir.File("root.set").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);

  const struct {
    const char* label;
    std::string path;
    std::string problem;  // empty: opened
    // Looked at only in rows with a problem. The last two rows clear it: a missing file and a loop
    // are plain errors, not a matter of trust.
    bool untrusted = true;
  } cases[] = {
      {"a file of root's", dir.File("root.set"), ""},
      {"a file of the server's user", dir.File("mine.set"), ""},
      {"a file others may write", dir.File("others-write.set"),
       "is writable by others (mode 0646)"},
      {"a file its group may write", dir.File("group-writes.set"),
       "is writable by its group (mode 0664)"},
      {"a file of another user's", dir.File("another.set"),
       "is owned by uid 1000, not by root or uid 64999"},
      {"a link in a closed directory", dir.File("link.set"), ""},
      {"a link in a directory of nobody's", dir.File("nobody/lumafendns.set"),
       "is reached through the symbolic link " + d + "/nobody/lumafendns.set, and " + d +
           "/nobody is owned by uid 65534, not by uid 64999"},
      {"a link below a directory of nobody's", dir.File("nobody/closed/lumafendns.set"),
       "is reached through the symbolic link " + d +
           "/nobody/closed/lumafendns.set, and a directory above it is open to other users"},
      {"no link below a directory of nobody's", dir.File("nobody/closed/plain.set"), ""},
      {"a link to a directory, in a directory others may write",
       dir.File("open/sub/lumafendns.set"),
       "is reached through the symbolic link " + d + "/open/sub, and " + d +
           "/open is writable by its group and by others (mode 0777)"},
      {"a link in a sticky directory of root's", dir.File("sticky/lumafendns.set"),
       "is reached through the symbolic link " + d + "/sticky/lumafendns.set, and " + d +
           "/sticky is writable by its group and by others (mode 1777)"},
      {"a link below a sticky directory of root's", dir.File("sticky/closed/lumafendns.set"), ""},
      {"a descriptor's link of the proc file system", "/proc/self/fd/" + std::to_string(held), ""},
      {"a second name in a directory of nobody's", dir.File("nobody/hard.set"),
       "has 5 hard links, and " + d + "/nobody is owned by uid 65534, not by uid 64999"},
      {"a second name below a directory of nobody's", dir.File("nobody/closed/hard.set"),
       "has 5 hard links, and a directory above it is open to other users"},
      {"a second name in a sticky directory of root's", dir.File("sticky/hard.set"),
       "has 5 hard links, and " + d +
           "/sticky is writable by its group and by others (mode 1777)"},
      {"a second name in a closed directory", dir.File("hard.set"), ""},
      {"a missing file", dir.File("absent.set"), std::strerror(ENOENT), false},
      {"a loop of links", dir.File("loop-a"), std::strerror(ELOOP), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const OpenedFile opened = OpenTrustedFile(c.path.c_str(), kServiceUser);
    EXPECT_EQ(opened.problem, c.problem);
    if (c.problem.empty()) {
      ASSERT_GE(opened.fd, 0);
      EXPECT_TRUE(NonBlocking(opened.fd));
      char bytes[64] = {};
      // The content is 36 bytes, so it fits the 64 with zeros left over, and those zeros end the
      // string compared next.
      EXPECT_EQ(::read(opened.fd, bytes, sizeof bytes), static_cast<ssize_t>(content.size()));
      EXPECT_EQ(std::string(bytes), content);
      ::close(opened.fd);
    } else {
      EXPECT_EQ(opened.fd, -1);
      EXPECT_EQ(opened.untrusted, c.untrusted);
    }
  }
  EXPECT_EQ(OpenTrustedFile(dir.File("absent.set").c_str(), kServiceUser).error, ENOENT);
  // Root alone: the service user's file is another user's.
  EXPECT_EQ(OpenTrustedFile(dir.File("mine.set").c_str(), 0).problem,
            "is owned by uid 64999, not by root");
  ::close(held);
}

}  // namespace
}  // namespace lumafendns::test
