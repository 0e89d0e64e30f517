// Reading the four-line settings file.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "server/settings.h"
#include "temp_dir.h"

namespace lumafendns::test {
namespace {

// Writes small settings files into temporary directories, loads them and compares the resulting
// fields, exit status, port numbers and read positions with tables of expected values. Two helpers
// look at the fixed-size fields: one takes the text up to the first NUL, the other checks that
// only zeros follow it. The last two tests need no file: they set the port text directly, or strip
// line feeds from a string in memory.
template <std::size_t N>
std::string Field(const std::array<char, N>& field) {
  // The bound N keeps the read inside the array when the text fills it and leaves no NUL.
  return std::string(field.data(), strnlen(field.data(), N));
}

template <std::size_t N>
bool ZeroAfterText(const std::array<char, N>& field) {
  // Starts at the first NUL, so a field filled to its last byte has nothing to check and passes.
  for (std::size_t i = strnlen(field.data(), N); i < N; ++i) {
    if (field[i] != 0) return false;
  }
  return true;
}

struct SettingsCase {
  const char* label;
  std::string content;
  const char* serverAddress;
  const char* port;
  std::string domainName;
  const char* hostAddress;
  std::int32_t exitStatus;
  std::int32_t portNumber;
};

// Kept as an array so that sizeof gives the full length. A plain C string would end at the first
// NUL, after "10.0".
constexpr char kWithNul[] = "10.0\0.1\n53\nex\0ample\n1.2.3.4\n";
const std::string k60(60, 'd');
const std::string k49(49, 'e');

// An overlong first line spills into the next field: of 20 characters, 16 go to the server address
// and "7890" becomes the port, so the fourth line of that file is never loaded. An overlong domain
// line does not spill: 49 of 60 characters are kept and the host address still comes from the next
// line. Exit status 1 goes with the files that end before the fourth line; an empty second line
// still gives 0.
TEST(LoadSettings, ReadsTheFourLinesAsFgetsWould) {
  const SettingsCase cases[] = {
      {"complete", "10.0.0.1\n5353\nexample.com\n192.0.2.1\n", "10.0.0.1", "5353",
       "example.com", "192.0.2.1", 0, 5353},
      {"no final line feed", "10.0.0.1\n5353\nexample.com\n192.0.2.1", "10.0.0.1",
       "5353", "example.com", "192.0.2.1", 0, 5353},
      {"empty file", "", "", "", "", "", 1, 0},
      {"three lines", "10.0.0.1\n53\nexample.com\n", "10.0.0.1", "53",
       "example.com", "", 1, 53},
      {"empty second line", "10.0.0.1\n\nexample.com\n192.0.2.1\n", "10.0.0.1", "",
       "example.com", "192.0.2.1", 0, 0},
      {"first line of 20 characters",
       "12345678901234567890\nexample.com\n192.0.2.1\nrest\n", "1234567890123456",
       "7890", "example.com", "192.0.2.1", 0, 7890},
      {"domain line of 60 characters", "10.0.0.1\n53\n" + k60 + "\n192.0.2.1\n",
       "10.0.0.1", "53", std::string(49, 'd'), "192.0.2.1", 0, 53},
      {"domain line of 49 characters", "10.0.0.1\n53\n" + k49 + "\n192.0.2.1\n",
       "10.0.0.1", "53", k49, "192.0.2.1", 0, 53},
      {"CR LF line ends", "10.0.0.1\r\n53\r\nexample.com\r\n192.0.2.1\r\n",
       "10.0.0.1\r", "53\r", "example.com\r", "192.0.2.1\r", 0, 53},
      {"port 70000", "10.0.0.1\n70000\nexample.com\n192.0.2.1\n", "10.0.0.1",
       "70000", "example.com", "192.0.2.1", 0, 70000},
      {"a NUL byte ends a value", std::string(kWithNul, sizeof kWithNul - 1),
       "10.0", "53", "ex", "1.2.3.4", 0, 53},
  };
  for (const SettingsCase& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    ServerSettings settings;
    // 99 is none of the expected values, so a load that left the status alone would fail.
    settings.exitStatus = 99;
    settings.domainName.fill('X');  // cleared before the reads
    LoadSettingsFrom(dir.Write("lumafendns.set", c.content).c_str(), settings);
    EXPECT_EQ(Field(settings.serverAddress), c.serverAddress);
    EXPECT_EQ(Field(settings.port), c.port);
    EXPECT_EQ(Field(settings.domainName), c.domainName);
    EXPECT_EQ(Field(settings.hostAddress), c.hostAddress);
    EXPECT_EQ(settings.exitStatus, c.exitStatus);
    EXPECT_EQ(PortNumber(settings), c.portNumber);
    EXPECT_TRUE(ZeroAfterText(settings.serverAddress));
    EXPECT_TRUE(ZeroAfterText(settings.port));
    EXPECT_TRUE(ZeroAfterText(settings.domainName));
    EXPECT_TRUE(ZeroAfterText(settings.hostAddress));
  }
}

// The ends are byte offsets into the file, line feeds included: 9, then 9 + 5 = 14, 14 + 12 = 26
// and 26 + 10 = 36. Once the file runs out the offset stays put, hence 12 three times for two
// lines.
TEST(LoadSettings, NotesWhereEachReadEnded) {
  struct Case {
    const char* label;
    std::string content;
    SettingsReadEnds ends;
  } cases[] = {
      {"four lines", "10.0.0.1\n5353\nexample.com\n192.0.2.1\n", {9, 14, 26, 36}},
      {"a first line of 20 characters", "12345678901234567890\nexample.com\n192.0.2.1\n",
       {16, 21, 33, 43}},
      {"two lines", "10.0.0.1\n53\n", {9, 12, 12, 12}},
  };
  for (const Case& c : cases) {
    TempDir dir;
    ServerSettings settings;
    SettingsReadEnds ends{-1, -1, -1, -1};
    LoadSettingsFrom(dir.Write("lumafendns.set", c.content).c_str(), settings, &ends);
    EXPECT_EQ(ends, c.ends) << c.label;
  }
  // With no file to read, the -1 marks must come back untouched.
  TempDir dir;
  ServerSettings settings;
  SettingsReadEnds ends{-1, -1, -1, -1};
  LoadSettingsFrom(dir.File("absent.set").c_str(), settings, &ends);
  EXPECT_EQ(ends, (SettingsReadEnds{-1, -1, -1, -1}));
}

TEST(LoadSettings, MissingFileGivesTheDefaults) {
  TempDir dir;
  ServerSettings settings;
  const SettingsRefusal refusal = LoadSettingsFrom(dir.File("absent.set").c_str(), settings);
  EXPECT_TRUE(refusal.missing);
  EXPECT_EQ(refusal.problem, "No such file or directory");
  EXPECT_EQ(Field(settings.serverAddress), "127.0.0.1");
  EXPECT_EQ(Field(settings.port), "53");
  EXPECT_EQ(Field(settings.domainName), kDefaultDomainName);
  EXPECT_EQ(Field(settings.hostAddress), "127.0.0.1");
  EXPECT_EQ(settings.exitStatus, kSettingsDefaults);
}

TEST(LoadSettings, OnlyARegularFileIsRead) {
  TempDir dir;
  dir.Write("real.set", "10.0.0.1\n5353\nexample.com\n192.0.2.1\n");
  std::filesystem::create_symlink(dir.File("real.set"), dir.File("link.set"));
  ::mkfifo(dir.File("fifo.set").c_str(), 0644);
  std::filesystem::create_directory(dir.File("directory.set"));
  const struct {
    std::string path;
    std::int32_t exitStatus;
    const char* port;
  } cases[] = {
      {dir.File("link.set"), kSettingsComplete, "5353"},  // a link to a regular file
      {dir.File("fifo.set"), kSettingsDefaults, "53"},    // would wait for a writer
      {dir.File("directory.set"), kSettingsDefaults, "53"},
      {"/dev/zero", kSettingsDefaults, "53"},
  };
  for (const auto& c : cases) {
    ServerSettings settings;
    const SettingsRefusal refusal = LoadSettingsFrom(c.path.c_str(), settings);
    EXPECT_EQ(settings.exitStatus, c.exitStatus) << c.path;
    EXPECT_EQ(Field(settings.port), c.port) << c.path;
    EXPECT_EQ(refusal.problem.empty(), c.exitStatus == kSettingsComplete) << c.path;
    EXPECT_FALSE(refusal.missing) << c.path;
  }
}

// Who may have put the file there: root and the user the server runs as.
TEST(LoadSettings, OnlyAFileOfRootOrTheServersUserNoOneElseMayWriteIsRead) {
  ASSERT_EQ(::geteuid(), 0u) << "gives the file to other users: needs root";
  TempDir dir;
  const std::string path = dir.Write("lumafendns.set", "10.0.0.1\n5353\nexample.com\n192.0.2.1\n");
  const struct {
    uid_t owner;
    unsigned mode;
    uid_t user;
    const char* problem;
  } cases[] = {
      {0, 0644, 0, ""},
      {64999, 0600, 64999, ""},
      {64999, 0600, 0, "is owned by uid 64999, not by root"},
      {0, 0620, 64999, "is writable by its group (mode 0620)"},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(::chown(path.c_str(), c.owner, c.owner), 0);
    ::chmod(path.c_str(), c.mode);
    ServerSettings settings;
    const SettingsRefusal refusal = LoadSettingsAs(c.user, path.c_str(), settings);
    EXPECT_EQ(refusal.problem, c.problem);
    EXPECT_EQ(Field(settings.port), *c.problem == '\0' ? "5353" : "53") << c.problem;
  }
}

// The reads take at most a few hundred bytes: what follows changes nothing.
TEST(LoadSettings, ALongFileReadsAsItsStart) {
  TempDir dir;
  const std::string start = "10.0.0.1\n5353\n" + std::string(300, 'd') + "\n192.0.2.1\n";
  ServerSettings settings;
  SettingsReadEnds ends{};
  LoadSettingsFrom(dir.Write("lumafendns.set", start + std::string(1 << 20, 'x')).c_str(), settings,
                   &ends);
  EXPECT_EQ(Field(settings.domainName), std::string(49, 'd'));
  EXPECT_EQ(Field(settings.hostAddress), std::string(16, 'd'));
  EXPECT_EQ(ends, (SettingsReadEnds{9, 14, 269, 285}));
}

// The number is read as far as it makes sense: leading blank and sign count, "x" or a carriage
// return ends it, and no digits give 0. Only binding cuts it to 16 bits: 70000 - 65536 = 4464, and
// -1 becomes 65535.
TEST(LoadSettings, PortIsBoundByItsLowSixteenBits) {
  struct Case {
    const char* port;
    std::int32_t number;
    std::uint16_t bound;
  } cases[] = {{"53", 53, 53},       {"70000", 70000, 4464}, {"53\r", 53, 53},
               {"", 0, 0},           {"abc", 0, 0},          {" +99x", 99, 99},
               {"-1", -1, 65535}};
  for (const Case& c : cases) {
    ServerSettings settings;
    std::strncpy(settings.port.data(), c.port, settings.port.size() - 1);
    EXPECT_EQ(PortNumber(settings), c.number) << c.port;
    EXPECT_EQ(BoundPort(settings), c.bound) << c.port;
  }
}

// The length, not a NUL, sets how far the function looks: "ab\n" with length 2 keeps its line feed
// at index 2. Carriage returns stay.
TEST(StripNewlines, ReplacesLineFeedsWithinTheLengthOnly) {
  struct Case {
    std::string in;
    std::size_t length;
    std::string out;
  } cases[] = {
      {"abc\n", 4, std::string("abc\0", 4)},
      {"a\nb\nc", 5, std::string("a\0b\0c", 5)},
      {"a\r\n", 3, std::string("a\r\0", 3)},
      {"ab\n", 2, "ab\n"},
      {"\n\n", 0, "\n\n"},
  };
  for (const Case& c : cases) {
    std::string text = c.in;
    StripNewlines(text.data(), c.length);
    EXPECT_EQ(text, c.out);
  }
}

}  // namespace
}  // namespace lumafendns::test
