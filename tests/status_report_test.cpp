// lumafendns-status: the three formats over a table of record images, and
// every kind of bad input, through the program itself.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

#include "status/status_report.h"
#include "temp_dir.h"

namespace lumafendns::test {
namespace {

// Puts a text into a fixed-size field the way a record holds it: zero bytes after a short text,
// and no terminating zero at all when the text is N bytes or longer, because only the first N are
// copied.
template <std::size_t N>
void Put(std::array<char, N>& field, const std::string& text) {
  // The fill comes first so that nothing but zeros follows a short text; these bytes go into the
  // file image too.
  field.fill(0);
  std::memcpy(field.data(), text.data(), std::min(text.size(), N));
}

// Builds a record from its values in the order the reports list them. The total is taken as given
// and not checked against the sum of the six type counters, and seven neighbouring arguments share
// one type, so two swapped counts compile without a word.
StatusRecord Record(std::uint32_t total, std::uint32_t a, std::uint32_t soa, std::uint32_t mx,
                    std::uint32_t ns, std::uint32_t ptr, std::uint32_t other, std::int32_t port,
                    const std::string& server, const std::string& host,
                    const std::string& domain) {
  StatusRecord r;
  r.totalCount = total;
  r.addressCount = a;
  r.soaCount = soa;
  r.mxCount = mx;
  r.nsCount = ns;
  r.ptrCount = ptr;
  r.otherCount = other;
  r.portNumber = port;
  Put(r.serverAddress, server);
  Put(r.hostAddress, host);
  Put(r.domainName, domain);
  return r;
}

// One record with the exact output expected for it. The text and JSON pointers must be set, since
// both are compared for each case; a null prometheus pointer means that format is not compared for
// the case.
struct ReportCase {
  const char* label;
  StatusRecord record;
  const char* text;
  const char* json;
  const char* prometheus;
};

// 2026-12-18T19:20:32Z
constexpr std::int64_t kLastQuery = 1797621632;

// Wraps a record for the formatters with the fixed last-query time that the expected texts spell
// out, and without a probe result. Rates stay absent unless a test passes them, which keeps the
// per-second column out of the plain cases.
StatusShown Shown(const std::string& path, const StatusRecord& record,
                  std::optional<StatusRates> rates = std::nullopt) {
  return StatusShown{path, record, kLastQuery, rates, std::nullopt};
}

// The length is 24 letters, a dot and 23 letters. It has to be defined above kCases, which copies
// it while being initialised: objects in one source file are initialised in the order they are
// written.
const std::string k48 = "abcdefghijklmnopqrstuvwx.abcdefghijklmnopqrstuvw";  // 48 characters

const ReportCase kCases[] = {
    {"start-up record", Record(1, 0, 0, 0, 0, 0, 1, 53, "127.0.0.1", "127.0.0.1", "lumafen.example"),
     "lumafendns status: /s\n\n"
     "  counter           queries   share\n"
     "  totalCount              1  100.0%\n"
     "  addressCount            0    0.0%\n"
     "  soaCount                0    0.0%\n"
     "  mxCount                 0    0.0%\n"
     "  nsCount                 0    0.0%\n"
     "  ptrCount                0    0.0%\n"
     "  otherCount              1  100.0%\n\n"
     "  portNumber     53\n"
     "  serverAddress  \"127.0.0.1\"\n"
     "  hostAddress    \"127.0.0.1\"\n"
     "  domainName     \"lumafen.example\"\n"
     "  lastQuery      2026-12-18T19:20:32Z\n",
     "{\"file\":\"/s\",\"totalCount\":1,\"addressCount\":0,\"soaCount\":0,\"mxCount\":0,"
     "\"nsCount\":0,\"ptrCount\":0,\"otherCount\":1,\"portNumber\":53,\"serverAddress\":"
     "\"127.0.0.1\",\"hostAddress\":\"127.0.0.1\",\"domainName\":\"lumafen.example\",\"lastQuery\":\"2026-12-18T19:20:32Z\"}\n",
     "# HELP lumafendns_queries_total Queries handled, by the type they were counted as.\n"
     "# TYPE lumafendns_queries_total counter\n"
     "lumafendns_queries_total{port=\"53\",type=\"a\"} 0\n"
     "lumafendns_queries_total{port=\"53\",type=\"soa\"} 0\n"
     "lumafendns_queries_total{port=\"53\",type=\"mx\"} 0\n"
     "lumafendns_queries_total{port=\"53\",type=\"ns\"} 0\n"
     "lumafendns_queries_total{port=\"53\",type=\"ptr\"} 0\n"
     "lumafendns_queries_total{port=\"53\",type=\"other\"} 1\n"
     "# HELP lumafendns_status_total Datagrams handled, plus 1 for the start-up.\n"
     "# TYPE lumafendns_status_total counter\n"
     "lumafendns_status_total{port=\"53\"} 1\n"
     "# HELP lumafendns_port The UDP and TCP port setting.\n"
     "# TYPE lumafendns_port gauge\n"
     "lumafendns_port{port=\"53\"} 53\n"
     "# HELP lumafendns_info The settings the server runs with.\n"
     "# TYPE lumafendns_info gauge\n"
     "lumafendns_info{port=\"53\",server_address=\"127.0.0.1\",host_address=\"127.0.0.1\","
     "domain_name=\"lumafen.example\"} 1\n"},
    {"after mixed queries", Record(8, 3, 1, 1, 1, 1, 1, 5300, "10.0.0.1", "192.0.2.1", "example.com"),
     "lumafendns status: /s\n\n"
     "  counter           queries   share\n"
     "  totalCount              8  100.0%\n"
     "  addressCount            3   37.5%\n"
     "  soaCount                1   12.5%\n"
     "  mxCount                 1   12.5%\n"
     "  nsCount                 1   12.5%\n"
     "  ptrCount                1   12.5%\n"
     "  otherCount              1   12.5%\n\n"
     "  portNumber     5300\n"
     "  serverAddress  \"10.0.0.1\"\n"
     "  hostAddress    \"192.0.2.1\"\n"
     "  domainName     \"example.com\"\n"
     "  lastQuery      2026-12-18T19:20:32Z\n",
     "{\"file\":\"/s\",\"totalCount\":8,\"addressCount\":3,\"soaCount\":1,\"mxCount\":1,"
     "\"nsCount\":1,\"ptrCount\":1,\"otherCount\":1,\"portNumber\":5300,\"serverAddress\":"
     "\"10.0.0.1\",\"hostAddress\":\"192.0.2.1\",\"domainName\":\"example.com\",\"lastQuery\":\"2026-12-18T19:20:32Z\"}\n",
     nullptr},
    {"wrapped counters", Record(4294967295u, 4294967295u, 0, 0, 0, 0, 0, -1, "", "", ""),
     "lumafendns status: /s\n\n"
     "  counter           queries   share\n"
     "  totalCount     4294967295  100.0%\n"
     "  addressCount   4294967295  100.0%\n"
     "  soaCount                0    0.0%\n"
     "  mxCount                 0    0.0%\n"
     "  nsCount                 0    0.0%\n"
     "  ptrCount                0    0.0%\n"
     "  otherCount              0    0.0%\n\n"
     "  portNumber     -1\n"
     "  serverAddress  \"\"\n"
     "  hostAddress    \"\"\n"
     "  domainName     \"\"\n"
     "  lastQuery      2026-12-18T19:20:32Z\n",
     "{\"file\":\"/s\",\"totalCount\":4294967295,\"addressCount\":4294967295,\"soaCount\":0,"
     "\"mxCount\":0,\"nsCount\":0,\"ptrCount\":0,\"otherCount\":0,\"portNumber\":-1,"
     "\"serverAddress\":\"\",\"hostAddress\":\"\",\"domainName\":\"\",\"lastQuery\":\"2026-12-18T19:20:32Z\"}\n",
     nullptr},
    {"texts that fill their fields, CR and a quote",
     Record(0, 0, 0, 0, 0, 0, 0, 70000, "255.255.255.255\r", "1.2.3.4\"\\\x01\xff", k48),
     "lumafendns status: /s\n\n"
     "  counter           queries   share\n"
     "  totalCount              0       -\n"
     "  addressCount            0       -\n"
     "  soaCount                0       -\n"
     "  mxCount                 0       -\n"
     "  nsCount                 0       -\n"
     "  ptrCount                0       -\n"
     "  otherCount              0       -\n\n"
     "  portNumber     70000\n"
     "  serverAddress  \"255.255.255.255\\r\"\n"
     "  hostAddress    \"1.2.3.4\\\"\\\\\\x01\\xff\"\n"
     "  domainName     \"abcdefghijklmnopqrstuvwx.abcdefghijklmnopqrstuvw\"\n"
     "  lastQuery      2026-12-18T19:20:32Z\n",
     "{\"file\":\"/s\",\"totalCount\":0,\"addressCount\":0,\"soaCount\":0,\"mxCount\":0,"
     "\"nsCount\":0,\"ptrCount\":0,\"otherCount\":0,\"portNumber\":70000,\"serverAddress\":"
     "\"255.255.255.255\\u000d\",\"hostAddress\":\"1.2.3.4\\\"\\\\\\u0001\\u00ff\","
     "\"domainName\":\"abcdefghijklmnopqrstuvwx.abcdefghijklmnopqrstuvw\",\"lastQuery\":\"2026-12-18T19:20:32Z\"}\n",
     nullptr},
};

// Compares whole outputs, so a change of spacing, key order or a final newline in a formatter
// fails here and needs the table changed with it.
TEST(StatusReport, EachFormatOverRecordImages) {
  for (const ReportCase& c : kCases) {
    // Names the case in a failure message, as the comparisons below are the same lines for each
    // row.
    SCOPED_TRACE(c.label);
    // Through the file image, as the program reads it.
    const StatusRecord record = DecodeStatusRecord(EncodeStatusRecord(c.record));
    EXPECT_EQ(StatusText(Shown("/s", record)), c.text);
    EXPECT_EQ(StatusJson(Shown("/s", record)), c.json);
    // Comparing a string with a null pointer is undefined, so rows without Prometheus text have to
    // be skipped.
    if (c.prometheus != nullptr) {
      EXPECT_EQ(StatusPrometheus(Shown("/s", record)), c.prometheus);
    }
  }
}

TEST(StatusReport, PrometheusLabelsAreEscapedAsTheFormatRequires) {
  const StatusRecord record =
      Record(1, 0, 0, 0, 0, 0, 1, 53, "a\"b", "c\\d", std::string("e\nf\rg"));
  const std::string out = StatusPrometheus(Shown("/s", record));
  EXPECT_NE(out.find(R"(lumafendns_info{port="53",server_address="a\"b",host_address="c\\d",domain_name="e\nf\\x0dg"} 1)"),
            std::string::npos)
      << out;
}

TEST(StatusReport, ProbeResultBesideTheCounters) {
  const StatusRecord record = Record(1, 0, 0, 0, 0, 0, 1, 53, "", "", "lumafen.net");
  const struct {
    ProbeResult probe;
    const char* metrics;  // how the Prometheus text ends
    const char* json;     // how the JSON object ends
  } cases[] = {
      {{"lumafen.net", true, 0.000412, ""},
       "lumafendns_up{port=\"53\"} 1\n"
       "# HELP lumafendns_probe_seconds How long the SOA probe took, or waited in vain.\n"
       "# TYPE lumafendns_probe_seconds gauge\n"
       "lumafendns_probe_seconds{port=\"53\"} 0.000412\n",
       ",\"probe\":{\"up\":true,\"seconds\":0.000412,"
       "\"line\":\"OK: lumafen.net SOA answered in 0.4 ms\"}}\n"},
      {{"lumafen.net", false, 2.0005, "no answer from 127.0.0.1:53 within 2 s"},
       "lumafendns_up{port=\"53\"} 0\n"
       "# HELP lumafendns_probe_seconds How long the SOA probe took, or waited in vain.\n"
       "# TYPE lumafendns_probe_seconds gauge\n"
       "lumafendns_probe_seconds{port=\"53\"} 2.000500\n",
       ",\"probe\":{\"up\":false,\"seconds\":2.000500,"
       "\"line\":\"CRITICAL: no answer from 127.0.0.1:53 within 2 s\"}}\n"},
  };
  for (const auto& c : cases) {
    StatusShown shown = Shown("/s", record);
    shown.probe = c.probe;
    const std::string metrics = StatusPrometheus(shown);
    EXPECT_TRUE(metrics.starts_with(StatusPrometheus(Shown("/s", record)))) << metrics;
    EXPECT_TRUE(metrics.ends_with(c.metrics)) << metrics;
    const std::string json = StatusJson(shown);
    EXPECT_TRUE(json.ends_with(c.json)) << json;
  }
}

// A file name may hold control bytes. Printed raw, the escape sequence in this one would clear a
// terminal and its line feed would split the heading, so both the report and the error message
// have to show them as visible escapes.
TEST(StatusReport, PathIsShownEscaped) {
  const std::string path = "/tmp/odd\x1b[2J\nname";
  const StatusRecord record = Record(1, 0, 0, 0, 0, 0, 1, 53, "", "", "");
  // Ends with the blank line under the heading, so the comparison also proves that the name was
  // not cut short or continued.
  const std::string heading = "lumafendns status: /tmp/odd\\x1b[2J\\nname\n\n";
  EXPECT_EQ(StatusText(Shown(path, record)).substr(0, heading.size()), heading);
  TempDir dir;
  // The file is never created; the reading fails and the message has to carry the name. The
  // expected text escapes just the last byte and so relies on the temporary directory's own path
  // needing no escapes.
  const StatusRead read = ReadStatusFile(dir.File("gone\x07"));
  EXPECT_EQ(read.exitStatus, kStatusUnreadable);
  EXPECT_EQ(read.error, dir.File("gone") + "\\x07: No such file or directory");
}

// Over 2 seconds the total goes from 10 to 30, which is 10 a second, and the address count from 4
// to 14, which is 5 a second. The text report then gains a fourth column beside the share, here 14
// of 30 or 46.7%.
TEST(StatusReport, RatesSinceTheLastReading) {
  const StatusRecord before = Record(10, 4, 0, 0, 0, 0, 6, 53, "", "", "");
  const StatusRecord after = Record(30, 14, 0, 0, 0, 0, 16, 53, "", "", "");
  const auto rates = RatesBetween(before, after, 2.0);
  ASSERT_TRUE(rates.has_value());
  EXPECT_DOUBLE_EQ(rates->total, 10.0);
  EXPECT_DOUBLE_EQ(rates->address, 5.0);
  EXPECT_DOUBLE_EQ(rates->ptr, 0.0);
  const std::string text = StatusText(Shown("/s", after, rates));
  EXPECT_NE(text.find("per second"), std::string::npos);
  EXPECT_NE(text.find("  addressCount           14   46.7%       5.00\n"), std::string::npos) << text;
  // A total that went down (a restart, or the total wrapping) gives none.
  const StatusRecord wrapped = Record(4, 4, 0, 0, 0, 0, 0, 53, "", "", "");
  // Unsigned subtraction would make this step 4 - 4294967294 = 6, a believable but unfounded rate.
  // The total going down is what counts, so no rate may come out.
  const StatusRecord nearTop = Record(4294967294u, 4294967294u, 0, 0, 0, 0, 0, 53, "", "", "");
  EXPECT_FALSE(RatesBetween(nearTop, wrapped, 1.0).has_value());
  EXPECT_FALSE(RatesBetween(after, before, 1.0).has_value());
}

// What one run left behind: the exit status, or -1 when the shell did not end by exiting, and
// everything written to the two output streams.
struct Ran {
  int status;
  std::string out;
  std::string err;
};

// Runs the program with `arguments` (shell text), within 10 seconds when
// `bounded`: one that waits for ever shows as exit status 124.
Ran RunStatusProgram(const std::string& arguments, const TempDir& dir, bool bounded = true) {
  // popen's pipe carries standard output alone, so standard error goes through a file in the
  // test's directory. Each run overwrites it.
  const std::string err = dir.File("stderr");
  // The shell splits and interprets the arguments, so quotes, & and ; work in them, and a path
  // with a space would need quoting. The redirection comes last and thus belongs to the last
  // command when the arguments hold several.
  const std::string command = std::string(bounded ? "timeout 10 " : "") +
                              LUMAFENDNS_STATUS_PROGRAM + " " + arguments + " 2>" + err;
  Ran ran{-1, "", ""};
  std::FILE* pipe = ::popen(command.c_str(), "r");
  char chunk[512];
  // Reading goes on to the end of the output before pclose, otherwise the program could be cut off
  // while still writing. Appending by length keeps zero bytes.
  std::size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) ran.out.append(chunk, n);
  // pclose waits for the shell and returns a wait status, not an exit code, so it has to be
  // unpacked with the macros. The error file is complete only after this wait, which is why it is
  // read afterwards.
  const int status = ::pclose(pipe);
  ran.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::ifstream in(err);
  ran.err.assign(std::istreambuf_iterator<char>(in), {});
  return ran;
}

// Three exit statuses are told apart: the file cannot be read, it is no record, or the arguments
// are wrong. A FIFO without a writer would block a plain open, and /dev/zero never ends; the time
// limit of the runner turns such a hang into a failed status comparison.
TEST(StatusProgram, BadInputGetsAMessageAndItsExitStatus) {
  TempDir dir;
  dir.Write("empty", "");
  // This file and the next are one byte either side of the 120 bytes of a record, so an off-by-one
  // in the length check shows.
  dir.Write("short", std::string(119, '\0'));
  dir.Write("long", std::string(121, '\0'));
  std::filesystem::create_directory(dir.File("directory"));
  ::mkfifo(dir.File("fifo").c_str(), 0644);
  // Two links that point at each other, so that resolving either one never reaches a file. The
  // targets are relative and are looked up in the links' own directory.
  std::filesystem::create_symlink("loop-b", dir.File("loop-a"));
  std::filesystem::create_symlink("loop-a", dir.File("loop-b"));
  struct Case {
    std::string arguments;
    int status;
    // A part of the message is enough, since it is searched for in standard error and the paths
    // before it vary from run to run.
    const char* message;
  } cases[] = {
      {dir.File("missing"), kStatusUnreadable, "No such file or directory"},
      {dir.File("directory"), kStatusUnreadable, "is a directory, not a regular file"},
      {dir.File("fifo"), kStatusUnreadable, "is a FIFO, not a regular file"},
      {"/dev/zero", kStatusUnreadable, "/dev/zero: is a character device, not a regular file"},
      {dir.File("loop-a"), kStatusUnreadable, "Too many levels of symbolic links"},
      {"/proc/self/mem", kStatusUnreadable,
       "/proc/self/mem: is a file of the proc file system, not a regular file"},
      {dir.File("empty"), kStatusNotARecord, "is empty"},
      {dir.File("short"), kStatusNotARecord, "is 119 bytes, not 120 bytes"},
      {dir.File("long"), kStatusNotARecord, "is longer than 120 bytes"},
      {"--frobnicate", kStatusUsage, "unknown option --frobnicate\nusage: lumafendns-status"},
      {"--json --prometheus x", kStatusUsage, "choose one"},
      {"--watch", kStatusUsage, "--watch needs"},
      {"--watch 0 x", kStatusUsage, "above 0"},
      {"--watch soon x", kStatusUsage, "above 0"},
      {"--prometheus --watch 1 x", kStatusUsage, "not --prometheus"},
      {"--probe --watch 1 x", kStatusUsage, "--watch does not go with --probe"},
      {"''", kStatusUsage, "the status file name is empty"},
      {"a b", kStatusUsage, "at most one"},
  };
  // The file x in the usage rows does not exist in the test's directory and is never looked at:
  // those rows expect the usage status, not the one for an unreadable file. The row '' reaches the
  // program as one empty argument once the shell has removed the quotes.
  for (const Case& c : cases) {
    const Ran ran = RunStatusProgram(c.arguments, dir);
    EXPECT_EQ(ran.status, c.status) << c.arguments;
    // Standard output stays empty on an error, so a script reading it never takes a message for a
    // report.
    EXPECT_EQ(ran.out, "") << c.arguments;
    EXPECT_NE(ran.err.find(c.message), std::string::npos) << c.arguments << ": " << ran.err;
  }
}

// The expected output comes from the same formatters called in this process, so what is tested
// here is the program around them: reading the file, taking its time and choosing the format.
TEST(StatusProgram, ShowsAGoodFileAndAnswersHelpAndVersion) {
  TempDir dir;
  const StatusImage image = EncodeStatusRecord(
      Record(8, 3, 1, 1, 1, 1, 1, 5300, "10.0.0.1", "192.0.2.1", "example.com"));
  // Built from an iterator pair because the image contains zero bytes, at which a string made from
  // a plain pointer would stop.
  dir.Write("status", std::string(image.begin(), image.end()));
  // The file's modification time is shown as the last query's.
  const timespec times[2] = {{0, UTIME_OMIT}, {kLastQuery, 0}};
  // UTIME_OMIT leaves the access time alone; only the modification time is set. Without this the
  // file would carry the time of the test run and no fixed date could be expected.
  ASSERT_EQ(::utimensat(AT_FDCWD, dir.File("status").c_str(), times, 0), 0);
  const StatusShown shown{dir.File("status"), DecodeStatusRecord(image), kLastQuery, {}, {}};
  const Ran text = RunStatusProgram(dir.File("status"), dir);
  EXPECT_EQ(text.status, 0);
  EXPECT_EQ(text.out, StatusText(shown));
  // Written out as a literal because the comparison above would also pass if the formatter and the
  // program shared a wrong date.
  EXPECT_NE(text.out.find("  lastQuery      2026-12-18T19:20:32Z\n"), std::string::npos);
  EXPECT_EQ(text.err, "");
  const Ran json = RunStatusProgram("--json " + dir.File("status"), dir);
  EXPECT_EQ(json.out, StatusJson(shown));
  const Ran help = RunStatusProgram("--help", dir);
  EXPECT_EQ(help.status, 0);
  // Help that was asked for goes to standard output with status 0, unlike the usage text after a
  // wrong option, which goes to standard error.
  EXPECT_NE(help.out.find("usage: lumafendns-status"), std::string::npos);
  const Ran version = RunStatusProgram("--version", dir);
  EXPECT_EQ(version.out, "lumafendns-status 1.2.0\n");
}

// Without a record there is no port to ask: the probe is critical, in the
// plugin's line or as lumafendns_up 0.
TEST(StatusProgram, ProbeWithoutARecordIsCritical) {
  TempDir dir;
  // One byte is enough for a file that exists and can be read but is too short to be a record, the
  // second way to have no port.
  dir.Write("short", "x");
  const std::string missing = dir.File("missing");
  // Here out is the whole of standard output, not a part of it. With --prometheus only
  // lumafendns_up appears, since no probe ran that could have a duration; with --json nothing is
  // printed.
  const struct {
    std::string arguments;
    std::string out;
  } cases[] = {
      {"--probe " + missing, "CRITICAL: " + missing + ": No such file or directory\n"},
      {"--probe " + dir.File("short"),
       "CRITICAL: " + dir.File("short") + ": is 1 bytes, not 120 bytes: not a status record\n"},
      {"--probe --prometheus " + missing,
       "# HELP lumafendns_up 1 when the server answered the SOA probe, else 0.\n"
       "# TYPE lumafendns_up gauge\n"
       "lumafendns_up 0\n"},
      {"--probe --json " + missing, ""},
  };
  for (const auto& c : cases) {
    const Ran ran = RunStatusProgram(c.arguments, dir);
    // The same missing file without --probe gives kStatusUnreadable. With it the status has to be
    // the critical one, in each output format.
    EXPECT_EQ(ran.status, kProbeCritical) << c.arguments;
    EXPECT_EQ(ran.out, c.out) << c.arguments;
  }
}

// Runs unbounded so that $! is the program's own process and not that of timeout. A shell without
// job control starts background commands with SIGINT ignored, so the program has to install its
// own handling for the kill to end it.
TEST(StatusProgram, WatchShowsRatesUntilInterrupted) {
  TempDir dir;
  const StatusImage image = EncodeStatusRecord(Record(2, 1, 0, 0, 0, 0, 1, 53, "", "", ""));
  // The file is not touched again, so each later reading equals the first and the rates must be
  // zero.
  dir.Write("status", std::string(image.begin(), image.end()));
  // Interrupted after about three readings.
  const Ran ran = RunStatusProgram(
      "--json --watch 0.2 " + dir.File("status") + " & pid=$!; sleep 0.5; kill -INT $pid; wait $pid",
      dir, false);
  // This is the status of wait, the last command, which passes on the program's own: an interrupt
  // is a normal end and gives 0.
  EXPECT_EQ(ran.status, 0);
  std::vector<std::string> lines;
  std::istringstream in(ran.out);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  // Readings at 0, 0.2 and 0.4 seconds fit before the interrupt, but a busy machine may delay one,
  // so two are enough. An ASSERT is needed because the lines are indexed below.
  ASSERT_GE(lines.size(), 2u) << ran.out;
  EXPECT_EQ(lines[0].find("rates"), std::string::npos) << lines[0];  // nothing to compare yet
  EXPECT_NE(lines[1].find("\"rates\":{\"totalCount\":0.000"), std::string::npos) << lines[1];
}

}  // namespace
}  // namespace lumafendns::test
