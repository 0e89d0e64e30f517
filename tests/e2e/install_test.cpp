// Installation into a staging directory, the installed programs, and the
// manual pages.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "../temp_dir.h"
#include "server_under_test.h"

namespace lumafendns::e2e {
namespace {

namespace fs = std::filesystem;

std::string Text(const fs::path& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Installs into `stage` with the file-creation mask `umask`.
CommandResult Install(const test::TempDir& stage, const std::string& umask = "022") {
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
        prefix / "lib/systemd/system/lumafendns.service", prefix / "etc/rc.d/lumafendns"}) {
    EXPECT_TRUE(fs::is_regular_file(file)) << file;
  }
  const std::string unit = Text(prefix / "lib/systemd/system/lumafendns.service");
  EXPECT_NE(unit.find("Type=forking\n"), std::string::npos) << unit;
  EXPECT_NE(unit.find("ExecStart=/usr/local/sbin/lumafendns -silent\n"), std::string::npos) << unit;
  EXPECT_NE(unit.find("ExecStartPre=-/usr/local/sbin/lumafendns-checkconf -q\n"),
            std::string::npos)
      << unit;
  const fs::path rc = prefix / "etc/rc.d/lumafendns";
  EXPECT_NE(Text(rc).find("command=\"/usr/local/sbin/lumafendns\""), std::string::npos);
  EXPECT_NE(fs::status(rc).permissions() & fs::perms::owner_exec, fs::perms::none);
  EXPECT_EQ(RunCommand("sh -n " + rc.string()).status, 0);

  const fs::path settings = root / (ServerDir().substr(1) + "/lumafendns.set");
  EXPECT_EQ(Text(settings), Text(prefix / "share/lumafendns/lumafendns.set.example"));
  std::ofstream(settings) << "10.0.0.1\n5353\nmine.example\n10.0.0.2\n";
  const CommandResult second = Install(stage);
  ASSERT_EQ(second.status, 0) << second.output;
  EXPECT_EQ(Text(settings), "10.0.0.1\n5353\nmine.example\n10.0.0.2\n");
}

// The rc.d script's start runs the checker first and goes on whatever it
// finds: run with a stand-in for rc.subr whose start calls start_precmd
// alone, and with the staged checker in place of the installed one.
TEST(Install, RcScriptChecksTheSettingsBeforeStart) {
  test::TempDir stage;
  ASSERT_EQ(Install(stage).status, 0);
  const fs::path prefix = stage.path() / "usr/local";
  const std::string subr = stage.Write(
      "rc.subr",
      "load_rc_config() { :; }\n"
      "run_rc_command() { eval \"$start_precmd\"; echo \"start_precmd: $?\"; }\n");
  const std::string script = stage.File("rc");
  const CommandResult edited = RunCommand(
      "sed -e 's|/etc/rc.subr|" + subr + "|' -e 's|/usr/local/sbin/lumafendns-checkconf|" +
      (prefix / "sbin/lumafendns-checkconf").string() + "|' " +
      (prefix / "etc/rc.d/lumafendns").string() + " > " + script);
  ASSERT_EQ(edited.status, 0) << edited.output;
  WriteSettings("127.0.0.1\n70000\nlumafen.net\n10.0.2.1\n");
  const CommandResult start = RunCommand("sh " + script + " start");
  EXPECT_EQ(start.status, 0) << start.output;
  EXPECT_EQ(start.output, ServerDir() + "/lumafendns.set:2: the port 70000 is outside 1 to "
                                        "65535: the server binds port 4464 (70000 modulo "
                                        "65536)\nstart_precmd: 0\n");
}

TEST(Install, UnderAnOpenUmaskDirectoriesAre0755AndFiles0644) {
  test::TempDir stage;
  const CommandResult result = Install(stage, "000");
  ASSERT_EQ(result.status, 0) << result.output;
  const fs::path prefix = stage.path() / "usr/local";
  const fs::path serverDir = stage.path() / ServerDir().substr(1);
  ASSERT_TRUE(fs::is_regular_file(serverDir / "lumafendns.set"));
  EXPECT_EQ(fs::status(serverDir).permissions(), fs::perms(0755));
  const std::set<fs::path> programs = {prefix / "sbin/lumafendns", prefix / "bin/lumafendns-status",
                                       prefix / "sbin/lumafendns-checkconf",
                                       prefix / "etc/rc.d/lumafendns"};
  int files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(stage.path())) {
    const fs::perms expected = entry.is_directory() || programs.count(entry.path()) != 0
                                   ? fs::perms(0755)
                                   : fs::perms(0644);
    EXPECT_EQ(entry.status().permissions(), expected) << entry.path();
    files += entry.is_regular_file() ? 1 : 0;
  }
  EXPECT_EQ(files, 10);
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
  WriteSettings(Settings(port));
  ServerUnderTest server((prefix / "sbin/lumafendns").string());
  ASSERT_TRUE(server.Start({}));
  EXPECT_NE(server.banner().find("Lumafen DNS Server"), std::string::npos);
  ASSERT_TRUE(server.WaitUntilServing(port));
  Client client;
  const auto answer = client.Ask(port, test::Query("example.com", 1));
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->size(), 81u);
  ASSERT_EQ(StatusOnceCounted(2).totalCount, 2u);  // written after the answer went out
  const CommandResult status = RunCommand((prefix / "bin/lumafendns-status").string() + " --json");
  EXPECT_EQ(status.status, 0) << status.output;
  EXPECT_NE(status.output.find("\"totalCount\":2,\"addressCount\":1"), std::string::npos)
      << status.output;
}

TEST(ManualPages, RenderWithoutWarnings) {
  for (const char* page : {"lumafendns.8", "lumafendns-status.8", "lumafendns-checkconf.8"}) {
    const std::string path = std::string(LUMAFENDNS_BUILD_DIR) + "/man/" + page;
    const CommandResult groff = RunCommand("groff -man -Tutf8 -ww -z " + path);
    EXPECT_EQ(groff.status, 0) << page;
    EXPECT_EQ(groff.output, "") << page;
    const CommandResult man = RunCommand("env MANWIDTH=80 man -l " + path + " 2>&1 >/dev/null");
    EXPECT_EQ(man.output, "") << page;
    const CommandResult text = RunCommand("env MANWIDTH=80 man -l " + path);
    EXPECT_NE(text.output.find("EXIT STATUS"), std::string::npos) << page;
  }
}

}  // namespace
}  // namespace lumafendns::e2e
