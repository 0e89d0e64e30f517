// Installation into a staging directory, the installed programs, and the
// manual pages.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "../temp_dir.h"
#include "lumafendns_config.h"
#include "server/directory_safety.h"
#include "server_under_test.h"

namespace lumafendns::e2e {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as empty text, so a test that needs the file to exist has to
// check that separately.
std::string Text(const fs::path& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Installs into `stage` with the file-creation mask `umask`.
CommandResult Install(const test::TempDir& stage, const std::string& umask = "022") {
  // The mask has to be set in the shell that then becomes cmake, which inherits it. Paths are
  // quoted for this inner shell, and the whole command is quoted once more for the shell that
  // starts it. DESTDIR goes in front of the prefix, so /usr/local/sbin lands in
  // STAGE/usr/local/sbin.
  const std::string install = "umask " + umask + " && exec env DESTDIR=" +
                              ShellQuoted(stage.path().string()) + " " +
                              ShellQuoted(LUMAFENDNS_CMAKE) + " --install " +
                              ShellQuoted(LUMAFENDNS_BUILD_DIR) + " --prefix /usr/local";
  return RunCommand("sh -c " + ShellQuoted(install), 60);
}

TEST(Install, PlacesEveryFileAndKeepsExistingSettings) {
  test::TempDir stage;
  const CommandResult first = Install(stage);
  ASSERT_EQ(first.status, 0) << first.output;
  const fs::path root = stage.path();
  const fs::path prefix = root / "usr/local";
  for (const fs::path& file :
       {prefix / "sbin/lumafendns", prefix / "bin/lumafendns-status",
        prefix / "sbin/lumafendns-checkconf", prefix / "share/man/man8/lumafendns.8",
        prefix / "share/man/man8/lumafendns-status.8",
        prefix / "share/man/man8/lumafendns-checkconf.8",
        prefix / "share/lumafendns/lumafendns.set.example",
        prefix / "lib/systemd/system/lumafendns.service", prefix / "lib/sysusers.d/lumafendns.conf",
        prefix / "lib/tmpfiles.d/lumafendns.conf"}) {
    EXPECT_TRUE(fs::is_regular_file(file)) << file;
  }
  // FreeBSD's rc.d script is for FreeBSD alone.
  EXPECT_FALSE(fs::exists(prefix / "etc/rc.d")) << first.output;
  const std::string unit = Text(prefix / "lib/systemd/system/lumafendns.service");
  for (const std::string& line : std::vector<std::string>{
           "Type=forking", "ExecStart=/usr/local/sbin/lumafendns -silent",
        "ExecStartPre=-/usr/local/sbin/lumafendns-checkconf -q", "Restart=on-failure",
        "RestartForceExitStatus=SIGHUP SIGPIPE", "RestartSec=5", "User=lumafendns",
        "Documentation=man:lumafendns(8) man:lumafendns-checkconf(8) man:lumafendns-status(8)",
        "ReadWritePaths=-" + ServerDir() + "/lumafenDNSStatus"}) {
    EXPECT_NE(unit.find("\n" + line + "\n"), std::string::npos) << line;
  }

  const fs::path settings = root / (ServerDir().substr(1) + "/lumafendns.set");
  EXPECT_EQ(Text(settings), Text(prefix / "share/lumafendns/lumafendns.set.example"));
  std::ofstream(settings) << "10.0.0.1\n5353\nmine.example\n10.0.0.2\n";
  const CommandResult second = Install(stage);
  ASSERT_EQ(second.status, 0) << second.output;
  EXPECT_EQ(Text(settings), "10.0.0.1\n5353\nmine.example\n10.0.0.2\n");
}

// The rc.d script's start runs the checker first and goes on whatever it
// finds: the script as the build makes it, run with a stand-in for rc.subr
// whose start calls start_precmd alone, and with the built checker in place
// of the installed one.
TEST(Install, RcScriptChecksTheSettingsBeforeStart) {
  test::TempDir stage;
  const std::string rc = std::string(LUMAFENDNS_BUILD_DIR) + "/dist/lumafendns.rc";
  EXPECT_NE(Text(rc).find("command=\"/usr/local/sbin/lumafendns\""), std::string::npos);
  EXPECT_EQ(RunCommand("sh -n " + rc).status, 0);
  const std::string subr = stage.Write(
      "rc.subr",
      "load_rc_config() { :; }\n"
      "run_rc_command() { eval \"$start_precmd\"; echo \"start_precmd: $?\"; }\n");
  const std::string script = stage.File("rc");
  const CommandResult edited =
      RunCommand("sed -e 's|/etc/rc.subr|" + subr + "|' -e 's|/usr/local/sbin/lumafendns-checkconf|" +
                 std::string(LUMAFENDNS_CHECKCONF_PROGRAM) + "|' " + rc + " > " + script);
  ASSERT_EQ(edited.status, 0) << edited.output;
  WriteSettings("127.0.0.1\n70000\nlumafen.net\n10.0.2.1\n");
  const CommandResult start = RunCommand(WithServiceUser("sh") + " " + script + " start");
  EXPECT_EQ(start.status, 0) << start.output;
  EXPECT_EQ(start.output, ServerDir() + "/lumafendns.set:2: the port 70000 is outside 1 to "
                                        "65535: the server binds port 4464 (70000 modulo "
                                        "65536)\nstart_precmd: 0\n");
}

// The lines of the user database file `path` that are `user`'s.
std::vector<std::string> EntriesOf(const fs::path& path, const std::string& user) {
  std::vector<std::string> entries;
  std::istringstream lines(Text(path));
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind(user + ":", 0) == 0) entries.push_back(line);
  }
  return entries;
}

// Whether the last install's manifest lists `file`.
bool ManifestLists(const std::string& file) {
  std::istringstream lines(Text(std::string(LUMAFENDNS_BUILD_DIR) + "/install_manifest.txt"));
  for (std::string line; std::getline(lines, line);) {
    if (line == file) return true;
  }
  return false;
}

// Where nothing makes the service's user at boot (no systemd), the install
// makes it, and gives it the status file. The install goes into a staged
// system tree with a user database of its own, which useradd --root
// changes alone: the machine's own database is never touched. The note
// that the install made the user goes into the manifest, for the
// uninstall; a user that was there before gets no note.
TEST(Install, WithoutSystemdTheInstallMakesTheUserAndGivesItTheStatusFile) {
  if (std::string(LUMAFENDNS_USER).empty()) GTEST_SKIP() << "built with no service user";
  const std::string user = LUMAFENDNS_USER;
  const std::string machinePasswd = Text("/etc/passwd");
  const std::string machineGroup = Text("/etc/group");
  const std::string note = "/usr/local/share/lumafendns/user-made-by-install";
  test::TempDir stage;
  const fs::path etc = stage.path() / "etc";
  fs::create_directories(etc);
  std::ofstream(etc / "passwd") << "root:x:0:0:root:/root:/bin/sh\n";
  std::ofstream(etc / "group") << "root:x:0:\n";

  const CommandResult first = Install(stage);
  ASSERT_EQ(first.status, 0) << first.output;
  EXPECT_NE(first.output.find("-- Creating the system group " + user + ": groupadd --root " +
                              stage.path().string() + " --system " + user + "\n"),
            std::string::npos)
      << first.output;
  EXPECT_NE(first.output.find("-- Creating the system user " + user + ": useradd --root " +
                              stage.path().string() +
                              " --system --no-create-home --home-dir / --shell /usr/sbin/nologin "
                              "--comment \"lumafendns DNS server\" --gid " + user + " " + user +
                              "\n"),
            std::string::npos)
      << first.output;
  const std::vector<std::string> users = EntriesOf(etc / "passwd", user);
  ASSERT_EQ(users.size(), 1u) << Text(etc / "passwd");
  std::smatch fields;
  ASSERT_TRUE(std::regex_match(users[0], fields,
                               std::regex(user + R"(:[^:]*:([0-9]+):([0-9]+):lumafendns DNS server:/:/usr/sbin/nologin)")))
      << users[0];
  const uid_t uid = static_cast<uid_t>(std::stoul(fields[1]));
  const gid_t gid = static_cast<gid_t>(std::stoul(fields[2]));
  EXPECT_LT(uid, 1000u);  // a system user
  ASSERT_EQ(EntriesOf(etc / "group", user).size(), 1u) << Text(etc / "group");
  EXPECT_EQ(EntriesOf(etc / "group", user)[0].rfind(user + ":x:" + std::to_string(gid) + ":", 0), 0u);

  const fs::path dir = stage.path() / ServerDir().substr(1);
  struct stat info {};
  ASSERT_EQ(::lstat((dir / "lumafenDNSStatus").c_str(), &info), 0);
  EXPECT_TRUE(S_ISREG(info.st_mode));
  EXPECT_EQ(info.st_mode & 07777, 0644u);
  EXPECT_EQ(info.st_uid, uid);
  EXPECT_EQ(info.st_gid, gid);
  EXPECT_NE(first.output.find("-- Status file " + (dir / "lumafenDNSStatus").string() +
                              ": owned by " + user + " (uid " + std::to_string(uid) +
                              "), mode 0644\n"),
            std::string::npos)
      << first.output;
  for (const fs::path& owned : {dir, dir / "lumafendns.set"}) {
    ASSERT_EQ(::stat(owned.c_str(), &info), 0) << owned;
    EXPECT_EQ(info.st_uid, 0u) << owned;
  }
  EXPECT_EQ(UnsafeDirectoryReason(dir.c_str(), uid), "");
  EXPECT_TRUE(fs::is_regular_file(stage.path() / note.substr(1)));
  EXPECT_TRUE(ManifestLists(note));

  // Installed again: the user is kept, and so is the note.
  const CommandResult second = Install(stage);
  ASSERT_EQ(second.status, 0) << second.output;
  EXPECT_NE(second.output.find("-- Keeping the existing user " + user + "\n"), std::string::npos)
      << second.output;
  EXPECT_EQ(EntriesOf(etc / "passwd", user), users);
  EXPECT_TRUE(ManifestLists(note));

  // A tree where the user was there before the install: no note.
  test::TempDir before;
  fs::create_directories(before.path() / "etc");
  std::ofstream(before.path() / "etc/passwd")
      << "root:x:0:0:root:/root:/bin/sh\n" << user << ":x:120:130::/:/usr/sbin/nologin\n";
  std::ofstream(before.path() / "etc/group") << "root:x:0:\n" << user << ":x:130:\n";
  const CommandResult kept = Install(before);
  ASSERT_EQ(kept.status, 0) << kept.output;
  EXPECT_EQ(kept.output.find("Creating"), std::string::npos) << kept.output;
  EXPECT_FALSE(ManifestLists(note));
  ASSERT_EQ(::stat((before.path() / ServerDir().substr(1) / "lumafenDNSStatus").c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, 120u);
  EXPECT_EQ(info.st_gid, 130u);

  EXPECT_EQ(Text("/etc/passwd"), machinePasswd);
  EXPECT_EQ(Text("/etc/group"), machineGroup);
}

TEST(Install, UnderAnOpenUmaskDirectoriesAre0755AndFiles0644) {
  test::TempDir stage;
  // A mask of 000 takes no bits away, so a directory or file whose mode the install does not set
  // itself would come out as 0777 or 0666.
  const CommandResult result = Install(stage, "000");
  ASSERT_EQ(result.status, 0) << result.output;
  const fs::path prefix = stage.path() / "usr/local";
  const fs::path serverDir = stage.path() / ServerDir().substr(1);
  ASSERT_TRUE(fs::is_regular_file(serverDir / "lumafendns.set"));
  EXPECT_EQ(fs::status(serverDir).permissions(), fs::perms(0755));
  // The regular files that must be executable; other files are expected to be 0644.
  const std::set<fs::path> programs = {prefix / "sbin/lumafendns", prefix / "bin/lumafendns-status",
                                       prefix / "sbin/lumafendns-checkconf"};
  int files = 0;
  // The walk covers what lies below the stage directory but not that directory itself, whose mode
  // comes from TempDir and not from the install.
  for (const auto& entry : fs::recursive_directory_iterator(stage.path())) {
    const fs::perms expected = entry.is_directory() || programs.count(entry.path()) != 0
                                   ? fs::perms(0755)
                                   : fs::perms(0644);
    EXPECT_EQ(entry.status().permissions(), expected) << entry.path();
    files += entry.is_regular_file() ? 1 : 0;
  }
  // Ten files under the prefix and the settings file. The count also keeps the loop from passing
  // on a nearly empty tree.
  EXPECT_EQ(files, 11);
}

// The README's own build tree, build/, with the test script's stage trees
// under build/tests/ as it makes them (build/tests/NAME): installing the
// README's tree puts each file down once, and only its own. (Its programs
// are stand-ins: only the layout of the install is at stake.)
TEST(Install, ReadmeTreeBesideTheTestStagesInstallsEachFileOnce) {
  test::TempDir work;
  const fs::path build = work.path() / "build";
  const std::string cmake = ShellQuoted(LUMAFENDNS_CMAKE);
  const std::string source = ShellQuoted(LUMAFENDNS_SOURCE_DIR);
  // Configures without building. No LUMAFENDNS_DIR is given here, so the settings go to the
  // default /usr/local/lumafendns expected below, while each stage tree gets a directory of its
  // own.
  const CommandResult readme =
      RunCommand(cmake + " -S " + source + " -B " + build.string() + " -DCMAKE_BUILD_TYPE=Release", 60);
  ASSERT_EQ(readme.status, 0) << readme.output;
  for (const std::string stage : {"plain", "plain-unpaced", "fuzz"}) {
    const fs::path tree = build / "tests" / stage;
    const CommandResult configured = RunCommand(
        cmake + " -S " + source + " -B " + tree.string() + " -DLUMAFENDNS_DIR=" + (tree / "var").string(),
        60);
    ASSERT_EQ(configured.status, 0) << configured.output;
  }
  // cmake --install stops at a program that does not exist, so each needs a file in its place.
  for (const char* program : {"lumafendns", "lumafendns-status", "lumafendns-checkconf"}) {
    std::ofstream(build / program) << "#!/bin/sh\n";
  }
  const CommandResult installed =
      RunCommand("env DESTDIR=" + (work.path() / "stage").string() + " " + cmake + " --install " +
                     build.string() + " --prefix /usr/local",
                 60);
  ASSERT_EQ(installed.status, 0) << installed.output;
  std::map<std::string, int> times;
  std::istringstream lines(installed.output);
  // CMake prints "Installing" for a file it writes and "Up-to-date" for one that is already there
  // unchanged. Both have to count, since a second copy of the same file would come out as the
  // latter.
  const std::regex installing(R"(-- (Installing|Up-to-date): (.*))");
  for (std::string line; std::getline(lines, line);) {
    std::smatch match;
    // Other lines, such as the one naming the configuration, do not match and are passed over.
    if (std::regex_match(line, match, installing)) ++times[match[2]];
  }
  const std::string stage = (work.path() / "stage").string();
  std::set<std::string> expected;
  for (const char* file :
       {"/usr/local/sbin/lumafendns", "/usr/local/sbin/lumafendns-checkconf",
        "/usr/local/bin/lumafendns-status", "/usr/local/share/man/man8/lumafendns.8",
        "/usr/local/share/man/man8/lumafendns-status.8",
        "/usr/local/share/man/man8/lumafendns-checkconf.8",
        "/usr/local/share/lumafendns/lumafendns.set.example",
        "/usr/local/lib/systemd/system/lumafendns.service",
        "/usr/local/lib/sysusers.d/lumafendns.conf", "/usr/local/lib/tmpfiles.d/lumafendns.conf",
        "/usr/local/lumafendns", "/usr/local/lumafendns/lumafendns.set"}) {
    // Twelve paths: the eleven files and the server directory, for which CMake prints a line of
    // its own.
    expected.insert(stage + file);
  }
  std::set<std::string> seen;
  for (const auto& [path, count] : times) {
    // The count finds a path put down twice; the comparison of the sets below finds one that is
    // missing or does not belong.
    EXPECT_EQ(count, 1) << path;
    seen.insert(path);
  }
  EXPECT_EQ(seen, expected) << installed.output;
}

// The installed unit as systemd itself reads it, in the staged tree with
// systemd's own units beside it: every directive parses, the programs it
// starts are there, and so are the manual pages it names.
TEST(ServiceUnit, SystemdReadsItWithoutComplaint) {
  test::TempDir stage;
  ASSERT_EQ(Install(stage).status, 0);
  // The recursive copy makes its target directory but not the parents. Links among the units stay
  // links, as following them would lead out to the machine's own files.
  fs::create_directories(stage.path() / "usr/lib/systemd");
  fs::copy("/usr/lib/systemd/system", stage.path() / "usr/lib/systemd/system",
           fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  // With --root, the unit and the programs it names are looked up inside the stage. The manual
  // pages are found through MANPATH instead.
  const CommandResult verify = RunCommand(
      "env MANPATH=" + (stage.path() / "usr/local/share/man").string() +
      " systemd-analyze verify --root=" + stage.path().string() +
      " /usr/local/lib/systemd/system/lumafendns.service");
  EXPECT_EQ(verify.status, 0) << verify.output;
  // A complaint that leaves the exit status at 0 still fails the test.
  EXPECT_EQ(verify.output, "");
}

// systemd's own measure of how exposed the service is, from 0 (locked
// down) to 10 (unprotected): 2.0 at most.
TEST(ServiceUnit, SecurityExposureIsAtMostTwo) {
  const std::string unit = std::string(LUMAFENDNS_BUILD_DIR) + "/dist/lumafendns.service";
  // Offline mode rates the unit file itself, so the service need not be installed or known to a
  // running systemd. The score is taken from the text, and the exit status is not looked at.
  const CommandResult security =
      RunCommand("systemd-analyze security --offline=true --no-pager " + unit + " 2>&1");
  std::smatch match;
  // The match refers into security.output, which therefore has to outlive the uses of match[1]
  // below.
  ASSERT_TRUE(std::regex_search(security.output, match,
                                std::regex(R"(Overall exposure level for lumafendns\.service: ([0-9.]+))")))
      << security.output;
  const double exposure = std::stod(match[1]);
  EXPECT_LE(exposure, 2.0) << security.output;
  // Puts the score into the test report, where a slow rise shows before it reaches the limit.
  RecordProperty("exposure", match[1].str());
}

// systemd-sysusers and systemd-tmpfiles, run on the staged tree with the
// installed entries, make the service's user and its status file: the
// file is the user's, 0644, while the directory and the settings stay
// root's, so the server's start-up check finds nothing to warn about.
TEST(ServiceUnit, UserAndStatusFileComeFromSysusersAndTmpfiles) {
  test::TempDir stage;
  ASSERT_EQ(Install(stage).status, 0);
  fs::create_directories(stage.path() / "etc");
  const std::string root = " --root=" + stage.path().string();
  // Has to come before systemd-tmpfiles, which looks up the owner of the status file in the user
  // database of the staged tree.
  const CommandResult sysusers = RunCommand("systemd-sysusers" + root);
  ASSERT_EQ(sysusers.status, 0) << sysusers.output;
  std::smatch user;
  const std::string passwd = Text(stage.path() / "etc/passwd");
  // Group 1 is only the start of the line, so the uid is group 2 and the gid group 3. The pattern
  // also demands / as the home directory and nologin as the shell.
  ASSERT_TRUE(std::regex_search(passwd, user, std::regex(R"((^|\n)lumafendns:x:([0-9]+):([0-9]+):[^:]*:/:/usr/sbin/nologin\n)")))
      << passwd;
  const uid_t uid = static_cast<uid_t>(std::stoul(user[2]));
  EXPECT_LT(uid, 1000u);  // a system user
  // Naming the one configuration file keeps other entries from being applied.
  const CommandResult tmpfiles = RunCommand("systemd-tmpfiles --create" + root + " lumafendns.conf");
  ASSERT_EQ(tmpfiles.status, 0) << tmpfiles.output;

  const fs::path dir = stage.path() / ServerDir().substr(1);
  struct stat info {};
  ASSERT_EQ(::stat((dir / "lumafenDNSStatus").c_str(), &info), 0);
  EXPECT_TRUE(S_ISREG(info.st_mode));
  // The mask 07777 takes in the set-user-ID, set-group-ID and sticky bits, so none of them may be
  // set either.
  EXPECT_EQ(info.st_mode & 07777, 0644u);
  EXPECT_EQ(info.st_uid, uid);
  EXPECT_EQ(info.st_gid, static_cast<gid_t>(std::stoul(user[3])));
  for (const fs::path& owned : {dir, dir / "lumafendns.set"}) {
    ASSERT_EQ(::stat(owned.c_str(), &info), 0) << owned;
    EXPECT_EQ(info.st_uid, 0u) << owned;
    // 022 is the write bit of the group and of others.
    EXPECT_EQ(info.st_mode & 022, 0u) << owned;
  }
  // Called directly with the uid found in the staged passwd file, so the ownership that the two
  // tools produced is judged by the server's own rule.
  EXPECT_EQ(UnsafeDirectoryReason(dir.c_str(), uid), "");
}

TEST(Install, InstalledProgramsRun) {
  test::TempDir stage;
  ASSERT_EQ(Install(stage).status, 0);
  const fs::path prefix = stage.path() / "usr/local";
  const CommandResult version = RunCommand((prefix / "bin/lumafendns-status").string() + " --version");
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.output, "lumafendns-status 1.2.0\n");
  const CommandResult checkconf =
      RunCommand((prefix / "sbin/lumafendns-checkconf").string() + " --version");
  EXPECT_EQ(checkconf.status, 0);
  EXPECT_EQ(checkconf.output, "lumafendns-checkconf 1.2.0\n");

  const std::uint16_t port = FreeUdpPort();
  // Goes into ServerDir() itself and not into its staged copy: the installed server reads the
  // settings from there, wherever the program file lies.
  WriteSettings(Settings(port));
  ServerUnderTest server((prefix / "sbin/lumafendns").string());
  // Started without -silent, as the banner is checked next.
  ASSERT_TRUE(server.Start({}));
  EXPECT_NE(server.banner().find("Lumafen DNS Server"), std::string::npos);
  ASSERT_TRUE(server.WaitUntilServing(port));
  Client client;
  const auto answer = client.Ask(port, test::Query("example.com", 1));
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->size(), 81u);
  // Waiting for the count here keeps the status program below from reading the file before the
  // last query is in it.
  ASSERT_EQ(StatusOnceCounted(2).totalCount, 2u);  // written after the answer went out
  const CommandResult status = RunCommand((prefix / "bin/lumafendns-status").string() + " --json");
  EXPECT_EQ(status.status, 0) << status.output;
  // The total is one above the single query asked here, while the address query itself is counted
  // once.
  EXPECT_NE(status.output.find("\"totalCount\":2,\"addressCount\":1"), std::string::npos)
      << status.output;
}

TEST(ManualPages, RenderWithoutWarnings) {
  for (const char* page : {"lumafendns.8", "lumafendns-status.8", "lumafendns-checkconf.8"}) {
    const std::string path = std::string(LUMAFENDNS_BUILD_DIR) + "/man/" + page;
    // -ww turns on all of groff's warnings and -z drops the formatted page, so whatever is printed
    // is a complaint.
    const CommandResult groff = RunCommand("groff -man -Tutf8 -ww -z " + path);
    EXPECT_EQ(groff.status, 0) << page;
    EXPECT_EQ(groff.output, "") << page;
    // The order of the redirections matters: stderr first goes to where stdout points, the
    // captured output, and then stdout is thrown away. The other way round, both would be lost.
    const CommandResult man = RunCommand("env MANWIDTH=80 man -l " + path + " 2>&1 >/dev/null");
    EXPECT_EQ(man.output, "") << page;
    // Run again with the page itself captured, to see that its text really comes out. A fixed
    // width keeps the result independent of the terminal.
    const CommandResult text = RunCommand("env MANWIDTH=80 man -l " + path);
    EXPECT_NE(text.output.find("EXIT STATUS"), std::string::npos) << page;
  }
}

// The server's manual page tells the pace of the build it comes with.
TEST(ManualPages, ServerPageTellsThisBuildsPace) {
  const std::string page = Text(std::string(LUMAFENDNS_BUILD_DIR) + "/man/lumafendns.8");
  // Two pauses are reckoned for each query: a pace of 100 us gives 1000000 / 200 = 5000 a second,
  // and 300 us gives 1666, rounded down. The sentence is put together even when the pace is 0, and
  // max() then keeps the divisor from being 0.
  const std::string paced = "It answers at most about " +
                            std::to_string(1000000 / (2 * std::max(LUMAFENDNS_PACE_US, 1u))) +
                            " queries a second, by design.\n";
  const std::string unpaced = "It answers without pauses, as fast as the machine allows.\n";
  // The sentence that fits the build must be on the page and the other must not, so a page
  // carrying both fails as well.
  EXPECT_NE(page.find(LUMAFENDNS_PACE_US == 0 ? unpaced : paced), std::string::npos) << page;
  EXPECT_EQ(page.find(LUMAFENDNS_PACE_US == 0 ? paced : unpaced), std::string::npos);
}

}  // namespace
}  // namespace lumafendns::e2e
