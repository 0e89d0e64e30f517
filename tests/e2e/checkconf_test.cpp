// lumafendns-checkconf as a program: its options and exit statuses, as
// another user, and what it says the server serves against what dig gets
// from the real server for the same settings file.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "../temp_dir.h"
#include "lumafendns_config.h"
#include "server_under_test.h"

namespace lumafendns::e2e {
namespace {

namespace fs = std::filesystem;

// Run by root, the checker warns when the user the server drops to does
// not exist: it runs where that user does.
std::string Checker() { return WithServiceUser(LUMAFENDNS_CHECKCONF_PROGRAM); }

CommandResult Check(const std::string& arguments) {
  return RunCommand(Checker() + " " + arguments);
}

using Leaves = std::map<std::string, std::string>;

// The checker's --json output for the configured settings file, read by
// Python's JSON parser.
Leaves CheckedJson(const std::string& arguments = "") {
  const CommandResult result =
      RunCommand(Checker() + " --json " + arguments + " | /usr/bin/python3 " +
                 LUMAFENDNS_JSON_LEAVES);
  EXPECT_EQ(result.status, 0) << result.output;
  Leaves leaves;
  std::istringstream lines(result.output);
  std::string line;
  while (std::getline(lines, line)) {
    const std::size_t equals = line.find('=');
    if (equals != std::string::npos) leaves[line.substr(0, equals)] = line.substr(equals + 1);
  }
  return leaves;
}

// A missing path gives a text instead of an exception, so a comparison fails with a readable
// message, and a test can also expect the absence itself.
std::string At(const Leaves& leaves, const std::string& path) {
  const auto found = leaves.find(path);
  return found == leaves.end() ? "(absent)" : found->second;
}

TEST(Checkconf, OptionsAndExitStatuses) {
  test::TempDir dir;
  const std::string clean = dir.Write("clean.set", "127.0.0.1\n5300\nlumafen.net\n10.0.2.1\n");
  const std::string odd = dir.Write("odd.set", "127.0.0.1\n70000\nlumafen.net\n10.0.2.1\n");
  const std::string warning = odd + ":2: the port 70000 is outside 1 to 65535: the server binds "
                                    "port 4464 (70000 modulo 65536)\n";
  struct Case {
    std::string arguments;
    int status;
    std::string output;  // exact, or a part of it when `part`
    bool part;
  } cases[] = {
      {clean, 0, "\nNo warnings.\n", true},
      {"-q " + clean, 0, "", false},
      {odd, 1, "\n1 warning:\n  " + warning, true},
      {"-q " + odd, 1, warning, false},
      {odd + " -q", 1, warning, false},
      {"-q " + dir.File("absent.set"), 2,
       dir.File("absent.set") + ": cannot be read (No such file or directory): the server runs "
                                "with the defaults and records exit status 2\n" +
           dir.File("absent.set") + ": the domain name lumafen.example lies in .example, a "
                                    "top-level domain kept for examples: resolvers on the "
                                    "internet never ask this server for it\n",
       false},
      {"--version", 0, "lumafendns-checkconf 1.2.0\n", false},
      {"--help", 0, "usage: lumafendns-checkconf [-q | --json] [FILE]\n", true},
      {"-x", 64, "lumafendns-checkconf: unknown option -x\n", true},
      {clean + " " + odd, 64, "give at most one settings file", true},
      {"-q --json " + clean, 64, "choose one of -q and --json", true},
  };
  for (const Case& c : cases) {
    const CommandResult result = Check(c.arguments);
    EXPECT_EQ(result.status, c.status) << c.arguments;
    if (c.part) {
      EXPECT_NE(result.output.find(c.output), std::string::npos) << c.arguments << "\n"
                                                                 << result.output;
    } else {
      EXPECT_EQ(result.output, c.output) << c.arguments;
    }
  }
  const Leaves json = CheckedJson(odd);
  EXPECT_EQ(At(json, "checkStatus"), "1");
  EXPECT_EQ(At(json, "served.udpPort"), "4464");
  EXPECT_EQ(At(json, "warnings.0.line"), "2");
  EXPECT_EQ(At(json, "warnings.1.text"), "(absent)");
}

// The checker speaks for the user it runs as: a port below the system's
// lowest unprivileged one, and a file that user cannot read.
TEST(Checkconf, AsAnotherUser) {
  test::TempDir dir;
  ::chmod(dir.path().c_str(), 0755);
  const std::string checker = dir.File("lumafendns-checkconf");
  fs::copy_file(LUMAFENDNS_CHECKCONF_PROGRAM, checker);
  const std::string low = dir.Write("low.set", "127.0.0.1\n53\nlumafen.net\n10.0.2.1\n");
  const std::string secret = dir.Write("secret.set", "127.0.0.1\n5300\nlumafen.net\n10.0.2.1\n");
  ::chmod(low.c_str(), 0644);
  ::chmod(secret.c_str(), 0600);
  const std::string asNobody = "setpriv --reuid=65534 --regid=65534 --clear-groups " + checker;

  unsigned lowest = 1024;
  std::ifstream("/proc/sys/net/ipv4/ip_unprivileged_port_start") >> lowest;
  const CommandResult lowPort = RunCommand(asNobody + " -q " + low);
  if (lowest > 53) {
    EXPECT_EQ(lowPort.status, 1) << lowPort.output;
    EXPECT_EQ(lowPort.output, low + ":2: the port 53 is below " + std::to_string(lowest) +
                                  ", which this user may not bind: started by this user, "
                                  "the server stops at once\n");
  } else {
    EXPECT_EQ(lowPort.status, 0) << lowPort.output;
  }
  EXPECT_EQ(RunCommand(WithServiceUser(checker) + " -q " + low).output, "");  // as root
  // As root where the user the server drops to does not exist.
  if (getpwnam(LUMAFENDNS_USER) == nullptr && *LUMAFENDNS_USER != '\0') {
    const CommandResult noUser = RunCommand(checker + " -q " + low);
    EXPECT_EQ(noUser.status, 1) << noUser.output;
    EXPECT_EQ(noUser.output, low + ": the user " LUMAFENDNS_USER " does not exist: started as "
                                   "root, the server serves as root (create it as a system "
                                   "user)\n");
  }

  const CommandResult unreadable = RunCommand(asNobody + " -q " + secret);
  EXPECT_EQ(unreadable.status, 2) << unreadable.output;
  EXPECT_NE(unreadable.output.find(secret + ": cannot be read (Permission denied): the server "
                                            "runs with the defaults"),
            std::string::npos)
      << unreadable.output;
}

// One question as dig asks it: the status, and the data of each answer
// record.
struct DigAnswer {
  std::string status;
  std::vector<std::string> data;
  std::string output;
};

// Reads dig's printed text line by line. The status stays empty if no header line was printed, as
// when no reply came, and only the records of the answer section are kept.
DigAnswer Dig(std::uint16_t port, const std::string& name, const std::string& type) {
  DigAnswer answer;
  answer.output = RunCommand("dig @127.0.0.1 -p " + std::to_string(port) +
                             " +norecurse +noedns +tries=2 +time=2 " + name + " " + type)
                      .output;
  std::istringstream lines(answer.output);
  std::string line;
  bool inAnswer = false;
  while (std::getline(lines, line)) {
    const std::size_t status = line.find("status: ");
    if (status != std::string::npos) {
      // The 8 is the length of "status: ". From "status: NOERROR, id: 7" this cuts out "NOERROR",
      // up to the comma that follows.
      answer.status = line.substr(status + 8, line.find(',', status) - status - 8);
    }
    // The heading itself starts with a semicolon, so it must be tested before the branch that ends
    // a section at such a line.
    if (line.find(";; ANSWER SECTION:") == 0) {
      inAnswer = true;
    } else if (line.empty() || line[0] == ';') {
      inAnswer = false;
    } else if (inAnswer) {
      // The first four fields are dropped and the rest joined by single blanks, so data of several
      // words, as in MX or SOA records, compares equal whatever dig's spacing.
      std::istringstream fields(line);
      std::string owner, ttl, klass, recordType, word, data;
      fields >> owner >> ttl >> klass >> recordType;
      while (fields >> word) data += (data.empty() ? "" : " ") + word;
      answer.data.push_back(data);
    }
  }
  return answer;
}

// What the checker said of one question, against what dig got.
void ExpectDigAgrees(const Leaves& checked, const std::string& key, std::uint16_t port,
                     const std::string& name, const std::string& type) {
  SCOPED_TRACE(name + " " + type);
  const DigAnswer dig = Dig(port, name, type);
  // The outcome is "answer", "no record" (NOERROR with an empty answer section), or else the very
  // status that dig must print, such as NXDOMAIN.
  const std::string outcome = At(checked, "served." + key + ".outcome");
  const std::string data = At(checked, "served." + key + ".data");
  if (outcome == "answer") {
    EXPECT_EQ(dig.status, "NOERROR") << dig.output;
    // The record is read by index next, so a wrong count must end this helper here; the calling
    // test goes on.
    ASSERT_EQ(dig.data.size(), 1u) << dig.output;
    EXPECT_EQ(dig.data[0], data) << dig.output;
  } else if (outcome == "no record") {
    EXPECT_EQ(dig.status, "NOERROR") << dig.output;
    EXPECT_TRUE(dig.data.empty()) << dig.output;
  } else {
    EXPECT_EQ(dig.status, outcome) << dig.output;
    EXPECT_TRUE(dig.data.empty()) << dig.output;
  }
}

// A free port below 34464, so that the port 65536 above it still fits the
// five characters a port line holds before its line feed.
std::uint16_t FreeLowPort() {
  // The largest port allowed, 34463, gives 99999 with 65536 added, still five digits. A result of
  // 0 means that every port tried was taken, so callers must check for it.
  for (std::uint16_t port = 20000; port < 34464; port += 97) {
    if (!UdpPortIsBound(port)) return port;
  }
  return 0;
}

TEST(Checkconf, SaysWhatTheServerAnswers) {
  const std::uint16_t port = FreeLowPort();
  ASSERT_NE(port, 0);
  const std::string p = std::to_string(port);
  struct Case {
    const char* label;
    std::string settings;
    // The expected value as JSON text, compared before it is used. In the two cases with 28 and 5
    // for a plain domain, label and domain make 39 characters together: 28 + 11 for example.com, 5
    // + 34 for the long one.
    const char* longestFirstLabel;
  } cases[] = {
      {"clean", "127.0.0.1\n" + p + "\nexample.com\n192.0.2.1\n", "28"},
      {"a host part above 255, the port beyond 65535",
       "127.0.0.1\n" + std::to_string(port + 65536) + "\nexample.com\n999.1.1.1\n", "28"},
      {"a domain without a dot", "127.0.0.1\n" + p + "\nlocalhost\n192.0.2.1\n", "0"},
      {"a domain with a final dot", "127.0.0.1\n" + p + "\nexample.com.\n192.0.2.1\n", "null"},
      {"a long first label", "127.0.0.1\n" + p + "\n" + std::string(30, 'x') + ".net\n192.0.2.1\n",
       "5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Written before both programs run, so that the checker and the server read the same settings.
    WriteSettings(c.settings);
    const Leaves checked = CheckedJson();  // the configured settings file
    ASSERT_EQ(At(checked, "file"), ServerDir() + "/lumafendns.set");
    // In the case beyond 65535 the file holds the port plus 65536, and the checker must report the
    // port that remains after the reduction.
    ASSERT_EQ(At(checked, "served.udpPort"), p);
    ServerUnderTest server;
    ASSERT_TRUE(server.Start());
    ASSERT_TRUE(server.WaitUntilServing(port));
    // The domain as the checker names it, without the root's dot.
    std::string domain = At(checked, "served.domain");
    // Without this check the next line would cut a letter from the word "null" and the queries
    // would go out for a wrong name.
    ASSERT_NE(domain, "null");
    domain.pop_back();
    for (const char* type : {"A", "NS", "MX", "SOA"}) {
      ExpectDigAgrees(checked, type, port, domain, type);
    }
    // The name comes from the checker, so its reverse name is tested too, including the one it
    // makes from a host part above 255.
    ExpectDigAgrees(checked, "PTR", port, At(checked, "served.PTR.name"), "PTR");
    // A name under the domain with the longest first label served is
    // answered, one with a character more lies below the domain.
    const std::string longest = At(checked, "served.longestFirstLabel");
    ASSERT_EQ(longest, c.longestFirstLabel);
    // The word "null" is no number, and converting it would throw.
    if (longest == "null") continue;
    const std::size_t length = std::stoul(longest);
    // With length 0 there is no label to put before the dot, and the name would start with an
    // empty one. The query below then uses a single character, which must already fail; with 28,
    // it uses 29.
    if (length > 0) {
      EXPECT_EQ(Dig(port, std::string(length, 'w') + "." + domain, "A").status, "NOERROR");
    }
    EXPECT_EQ(Dig(port, std::string(length + 1, 'w') + "." + domain, "A").status, "NXDOMAIN");
  }
}

}  // namespace
}  // namespace lumafendns::e2e
