// lumafendns-checkconf's findings: one table of settings files against the
// exact text and exit status, and the same findings read back from the JSON
// output by Python's own JSON parser.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <sstream>
#include <string>

#include "answer/soa_answer.h"
#include "checkconf/settings_check.h"
#include "temp_dir.h"
#include "wire/constants.h"

namespace lumafendns::test {
namespace {

// A user who may bind ports from 1024 only.
CheckEnvironment Unprivileged() {
  // The other members keep their defaults; a row that needs a user to drop to sets it on its own
  // copy.
  CheckEnvironment environment;
  // A fixed limit makes the expected text independent of who runs the tests and of how the system
  // is set up. With 1024, ports 53 and 5 give the warning about binding, while 5300 and 4464 do
  // not.
  environment.lowestUnprivilegedPort = 1024;
  return environment;
}
// Shared by several tests and const for that reason: the table's test copies it for each row, so
// what one row sets cannot reach the next.
const CheckEnvironment kUnprivileged = Unprivileged();

// One case of the table. Rows fill the members by position, so a row that sets a late member
// spells out those before it: nullptr, 0700, false, 0644, 1000 means no text, the usual directory
// mode, no directory in place, file mode 0644 and owner 1000. New members belong at the end, with
// a default; one put in the middle would shift the values of such rows.
struct Row {
  // Given to SCOPED_TRACE, so that a failure deep in the JSON comparison still tells which row it
  // came from.
  const char* label;
  // An absent value and an empty string are different cases. Without a file the server runs with
  // its defaults and the row expects status 2; a file of no bytes leaves all four values empty and
  // the row expects status 1.
  std::optional<std::string> content;  // none: there is no file
  // Compared whole, so the wording, the order of the warnings and the line feed after each one all
  // count. A line number follows the file name only where a warning belongs to a line:
  // "lumafendns.set:2:" for the port, but plain "lumafendns.set:" when the file as a whole cannot
  // be read. An empty string asks for no warnings at all.
  std::string warnings;                // the -q output, the directory left out
  // The checker's own status, not the one the server would record. In these rows it is 0 without
  // warnings, 1 with warnings, and 2 when the file is not read. The CR LF row shows the
  // difference: it expects 1 here, while its text says the server holds exitStatus 0.
  int exitStatus;
  // The word SERIAL in it stands where the SOA serial belongs, since that changes with the clock.
  // With nullptr the text is not compared; the warnings, the status and the JSON still are.
  const char* text = nullptr;  // the whole text output, where it is given
  // The default, 0700, lets nobody but the owner write, so it adds no warning of its own. The rows
  // with 0777 and 0770 show the two wordings, with and without "by others".
  unsigned directoryMode = 0700;
  // Such a row leaves `content` without a value: a file already written under that name would make
  // the mkdir fail.
  bool directoryInPlace = false;  // a directory stands where the file would
  // Zero means the mode is left as TempDir wrote it, so a row cannot ask for mode 0000.
  unsigned fileMode = 0;          // the file's mode, when given
  // Zero is root's uid and here also means that no chown is done. The row with 1000 can pass only
  // where the test runs as root, since giving a file away needs that.
  uid_t fileOwner = 0;
  // With nullptr the environment keeps its default for the user, and the row is not about dropping
  // root.
  const char* dropsTo = nullptr;  // the user a server started as root drops to
  // The lookup's result is given, not asked of the system, so the rows do not depend on which
  // users exist there. The last member is an errno value: EMFILE in the failing row is what
  // appears as "Too many open files" in its warning.
  UserLookup dropUser{};          // and what the user database says of it
};

// Replaces every occurrence, working on its own copy of the text; a text without `from` comes back
// unchanged. `from` must not be empty, because find would then match at every position and the
// loop would not end.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
  // The search goes on behind the text just put in, so a replacement that itself contains `from`
  // is not replaced again. Replacing "a" by "aa" in "bab" gives "baab" and stops.
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// The output with the test directory's path taken out of the file's name,
// and shown as DIR elsewhere.
std::string WithoutDirectory(const std::string& output, const TempDir& dir) {
  // The longer pattern has to go first. "/tmp/x/lumafendns.set: its directory /tmp/x is writable"
  // first loses "/tmp/x/" and then has the bare "/tmp/x" turned into DIR, giving "lumafendns.set:
  // its directory DIR is writable". The other way round, the file's name would come out as
  // "DIR/lumafendns.set" and match no row.
  return Replace(Replace(output, dir.path().string() + "/", ""), dir.path().string(), "DIR");
}

const std::string kClean = "127.0.0.1\n5300\nlumafen.net\n10.0.2.1\n";
// An array, because a std::string made from a plain literal would stop at the NUL. The row passes
// sizeof less 1, which keeps the inner NUL and drops only the one that ends the literal. The
// escape ends before the "p", as that is no octal digit. The server then holds "exam", 4
// characters.
constexpr char kNulInDomain[] = "127.0.0.1\n5300\nexam\0ple.com\n10.0.2.1\n";
// 30 + 1 + 29 = 60 characters. The server keeps 49 of them: the 30 x, the dot and 18 y. The row
// builds its expected text with substr(0, 49) for that reason.
const std::string kDomain60 = std::string(30, 'x') + "." + std::string(29, 'y');
// A first label of 31 leaves room for only 4 characters in front. So ns111, with 5, and
// _acme-challenge, with 15, are expected to fail, while mail, with exactly 4, is still served and
// has no warning in the row.
const std::string kLabel31(31, 'd');

// Builds a file of exactly four lines. The port is text, so that a row can give "5x3", "" or
// "70000"; the last is expected to bind port 4464, as 70000 - 65536 = 4464. An empty argument
// still gives its line, which is a different case from a file that ends early: an empty host here
// draws one warning, a missing fourth line draws two.
std::string With(const char* server, const char* port, const std::string& domain,
                 const char* host) {
  // The first operand is made a std::string because two C strings cannot be added; from there on
  // each + appends to a string.
  return std::string(server) + "\n" + port + "\n" + domain + "\n" + host + "\n";
}

// These rows are built when the program starts and use kClean, kDomain60 and kLabel31, so they
// must stand after them: within one source file such objects are initialized in the order of their
// definitions. Where a line runs on, the next read takes up its rest: of "12345678901234567890"
// the first 16 characters become the server address and "7890" the port, which is why that row has
// only three lines. Address parts wrap at 256: 999 - 3 * 256 = 231, hence 231.1.1.1.
const Row kRows[] = {
    {"clean", kClean, "", 0,
     "lumafendns-checkconf: lumafendns.set\n"
     "\n"
     "The server will hold:\n"
     "  serverAddress  \"127.0.0.1\"\n"
     "  port           \"5300\"\n"
     "  domainName     \"lumafen.net\"\n"
     "  hostAddress    \"10.0.2.1\"\n"
     "  exitStatus     0\n"
     "\n"
     "It will serve:\n"
     "  UDP and TCP    port 5300\n"
     "  domain         lumafen.net.\n"
     "  A              10.0.2.1\n"
     "  NS             ns111.lumafen.net.\n"
     "  MX             10 mail.lumafen.net.\n"
     "  SOA            ns111.lumafen.net. hm.lumafen.net. SERIAL 14400 7200 1200000 86400\n"
     "  PTR            1.2.0.10.in-addr.arpa. -> lumafen.net.\n"
     "  reverse SOA    ns111.lumafen.net. hm.lumafen.net. SERIAL 14400 7200 1200000 86400\n"
     "  reverse NS     ns111.lumafen.net.\n"
     "  names under lumafen.net are served up to a first label of 28 characters\n"
     "\n"
     "No warnings.\n"},
    {"no settings file", std::nullopt,
     "lumafendns.set: cannot be read (No such file or directory): the server runs with the "
     "defaults and records exit status 2\n"
     "lumafendns.set: the port 53 is below 1024, which this user may not bind: started by "
     "this user, the server stops at once\n"
     "lumafendns.set: the domain name lumafen.example lies in .example, a top-level domain "
     "kept for examples: resolvers on the internet never ask this server for it\n",
     2,
     "lumafendns-checkconf: lumafendns.set\n"
     "\n"
     "The server will hold:\n"
     "  serverAddress  \"127.0.0.1\"\n"
     "  port           \"53\"\n"
     "  domainName     \"lumafen.example\"\n"
     "  hostAddress    \"127.0.0.1\"\n"
     "  exitStatus     2\n"
     "\n"
     "It will serve:\n"
     "  UDP and TCP    port 53\n"
     "  domain         lumafen.example.\n"
     "  A              127.0.0.1\n"
     "  NS             ns111.lumafen.example.\n"
     "  MX             10 mail.lumafen.example.\n"
     "  SOA            ns111.lumafen.example. hm.lumafen.example. SERIAL 14400 7200 1200000 86400\n"
     "  PTR            1.0.0.127.in-addr.arpa. -> lumafen.example.\n"
     "  reverse SOA    ns111.lumafen.example. hm.lumafen.example. SERIAL 14400 7200 1200000 86400\n"
     "  reverse NS     ns111.lumafen.example.\n"
     "  names under lumafen.example are served up to a first label of 28 characters\n"
     "\n"
     "3 warnings:\n"
     "  lumafendns.set: cannot be read (No such file or directory): the server runs with "
     "the defaults and records exit status 2\n"
     "  lumafendns.set: the port 53 is below 1024, which this user may not bind: started by "
     "this user, the server stops at once\n"
     "  lumafendns.set: the domain name lumafen.example lies in .example, a top-level domain "
     "kept for examples: resolvers on the internet never ask this server for it\n"},
    {"CR LF line ends", "127.0.0.1\r\n5300\r\nlumafen.net\r\n10.0.2.1\r\n",
     "lumafendns.set:1: the server address keeps the CR of a CR LF line end\n"
     "lumafendns.set:2: the port keeps the CR of a CR LF line end (it still reads as 5300)\n"
     "lumafendns.set:3: the domain name keeps the CR of a CR LF line end\n"
     "lumafendns.set:3: a query for lumafen.net. gets REFUSED: the server does not answer "
     "for its own domain\n"
     "lumafendns.set:4: the host address keeps the CR of a CR LF line end\n"
     "lumafendns.set:4: a PTR query for 1.2.0.10.in-addr.arpa., the reverse name of the A "
     "record's address, gets REFUSED\n",
     1,
     "lumafendns-checkconf: lumafendns.set\n"
     "\n"
     "The server will hold:\n"
     "  serverAddress  \"127.0.0.1\\r\"\n"
     "  port           \"5300\\r\"\n"
     "  domainName     \"lumafen.net\\r\"\n"
     "  hostAddress    \"10.0.2.1\\r\"\n"
     "  exitStatus     0\n"
     "\n"
     "It will serve:\n"
     "  UDP and TCP    port 5300\n"
     "  domain         lumafen.net.\n"
     "  A              none: lumafen.net. gets REFUSED\n"
     "  NS             none: lumafen.net. gets REFUSED\n"
     "  MX             none: lumafen.net. gets REFUSED\n"
     "  SOA            none: lumafen.net. gets REFUSED\n"
     "  PTR            1.2.0.10.in-addr.arpa. gets REFUSED\n"
     "  reverse SOA    none: 1.2.0.10.in-addr.arpa. gets REFUSED\n"
     "  reverse NS     none: 1.2.0.10.in-addr.arpa. gets REFUSED\n"
     "\n"
     "6 warnings:\n"
     "  lumafendns.set:1: the server address keeps the CR of a CR LF line end\n"
     "  lumafendns.set:2: the port keeps the CR of a CR LF line end (it still reads as "
     "5300)\n"
     "  lumafendns.set:3: the domain name keeps the CR of a CR LF line end\n"
     "  lumafendns.set:3: a query for lumafen.net. gets REFUSED: the server does not "
     "answer for its own domain\n"
     "  lumafendns.set:4: the host address keeps the CR of a CR LF line end\n"
     "  lumafendns.set:4: a PTR query for 1.2.0.10.in-addr.arpa., the reverse name of the "
     "A record's address, gets REFUSED\n"},

    // Lines that run on, and what the reads leave out.
    {"a first line of 20 characters", "12345678901234567890\nlumafen.net\n10.0.2.1\n",
     "lumafendns.set:1: the line of 20 characters runs on: 16 characters are read as the "
     "server address, the other 4 as the port\n"
     "lumafendns.set:1: the server address \"1234567890123456\" is not a dotted IPv4 "
     "address: it is only reported in the status file, and the socket listens on all "
     "addresses\n",
     1},
    {"a first line of exactly 16 characters", "1234567890123456\n5300\nlumafen.net\n10.0.2.1\n",
     "lumafendns.set:1: the line of 16 characters runs on: its 16 characters are read as "
     "the server address, its line feed as the port\n"
     "lumafendns.set:1: the server address \"1234567890123456\" is not a dotted IPv4 "
     "address: it is only reported in the status file, and the socket listens on all "
     "addresses\n"
     "lumafendns.set:1: the port is empty: the system picks a free port at every start\n"
     "lumafendns.set:2: the domain name \"5300\" has no dot: only two-label domains, such "
     "as example.com, are served\n"
     "lumafendns.set:2: ns111.5300., the name server that every answer names, gets "
     "NXDOMAIN: no name under 5300 is served\n"
     "lumafendns.set:2: mail.5300., the mail exchanger that the MX record names, gets "
     "NXDOMAIN: no name under 5300 is served\n"
     "lumafendns.set:2: _acme-challenge.5300., which certificate authorities ask in a DNS "
     "challenge, gets NXDOMAIN: no name under 5300 is served\n"
     "lumafendns.set:3: the host address \"lumafen.net\" is not four dotted decimal parts "
     "of 0 to 255: the server answers A with 0.0.0.0\n"
     "lumafendns.set:3: a PTR query for 0.0.0.0.in-addr.arpa., the reverse name of the A "
     "record's address, gets REFUSED\n"
     "lumafendns.set:4: the server reads four values: this line and the lines after it "
     "are ignored\n",
     1},
    {"a host line of 19 characters", With("127.0.0.1", "5300", "lumafen.net", "192.168.100.100.100"),
     "lumafendns.set:4: the line of 19 characters runs on: 16 characters are read as the "
     "host address, the other 3 are ignored\n"
     "lumafendns.set:4: the host address \"192.168.100.100.\" is not four dotted decimal "
     "parts of 0 to 255: the server answers A with 192.168.100.100\n"
     "lumafendns.set:4: a PTR query for 100.100.168.192.in-addr.arpa., the reverse name of "
     "the A record's address, gets REFUSED\n",
     1},
    {"a domain line of 60 characters", With("127.0.0.1", "5300", kDomain60, "10.0.2.1"),
     "lumafendns.set:3: the domain name keeps only the first 49 of the 60 characters read\n"
     "lumafendns.set:3: _acme-challenge." + kDomain60.substr(0, 49) + "., which certificate "
     "authorities ask in a DNS challenge, gets NXDOMAIN: names under " + kDomain60.substr(0, 49) +
         " are served up to a first label of 5 characters, and _acme-challenge has 15\n",
     1},
    {"a NUL byte in the domain line", std::string(kNulInDomain, sizeof kNulInDomain - 1),
     "lumafendns.set:3: a NUL byte ends the domain name after 4 characters\n"
     "lumafendns.set:3: the domain name \"exam\" has no dot: only two-label domains, such as "
     "example.com, are served\n"
     "lumafendns.set:3: ns111.exam., the name server that every answer names, gets NXDOMAIN: "
     "no name under exam is served\n"
     "lumafendns.set:3: mail.exam., the mail exchanger that the MX record names, gets "
     "NXDOMAIN: no name under exam is served\n"
     "lumafendns.set:3: _acme-challenge.exam., which certificate authorities ask in a DNS "
     "challenge, gets NXDOMAIN: no name under exam is served\n"
     "lumafendns.set:3: a PTR query for 1.2.0.10.in-addr.arpa., the reverse name of the A "
     "record's address, gets no record\n",
     1},
    {"more than four lines", kClean + "\nextra\n",
     "lumafendns.set:6: the server reads four values: this line and the lines after it are "
     "ignored\n",
     1},
    {"blank lines after the four", kClean + "\n \r\n", "", 0},
    {"three lines", "127.0.0.1\n5300\nlumafen.net\n",
     "lumafendns.set:4: the file ends before the host address: it stays empty, and the "
     "server records exit status 1\n"
     "lumafendns.set:4: the host address is empty: the server answers A with 0.0.0.0\n",
     1},
    {"an empty file", "",
     "lumafendns.set:1: the file ends before the server address, the port, the domain name "
     "and the host address: they stay empty, and the server records exit status 1\n"
     "lumafendns.set:1: the port is empty: the system picks a free port at every start\n"
     "lumafendns.set:1: the domain name is empty: the server answers for every name\n"
     "lumafendns.set:1: the host address is empty: the server answers A with 0.0.0.0\n"
     "lumafendns.set:1: a PTR query for 0.0.0.0.in-addr.arpa., the reverse name of the A "
     "record's address, gets no record\n",
     1},

    // The port.
    {"an empty port", With("127.0.0.1", "", "lumafen.net", "10.0.2.1"),
     "lumafendns.set:2: the port is empty: the system picks a free port at every start\n", 1},
    {"a port that is not a number", With("127.0.0.1", "5x3", "lumafen.net", "10.0.2.1"),
     "lumafendns.set:2: the port \"5x3\" is not a number: the server binds port 5\n"
     "lumafendns.set:2: the port 5 is below 1024, which this user may not bind: started by "
     "this user, the server stops at once\n",
     1},
    {"a port of letters", With("127.0.0.1", "abc", "lumafen.net", "10.0.2.1"),
     "lumafendns.set:2: the port \"abc\" is not a number: the server binds port 0, so the "
     "system picks a free port at every start\n",
     1},
    {"port 70000", With("127.0.0.1", "70000", "lumafen.net", "10.0.2.1"),
     "lumafendns.set:2: the port 70000 is outside 1 to 65535: the server binds port 4464 "
     "(70000 modulo 65536)\n",
     1},
    {"port 0", With("127.0.0.1", "0", "lumafen.net", "10.0.2.1"),
     "lumafendns.set:2: the port 0 is outside 1 to 65535: the system picks a free port at "
     "every start\n",
     1},
    {"port 53", With("127.0.0.1", "53", "lumafen.net", "10.0.2.1"),
     "lumafendns.set:2: the port 53 is below 1024, which this user may not bind: started by "
     "this user, the server stops at once\n",
     1},

    // The domain name.
    {"an empty domain name", With("127.0.0.1", "5300", "", "10.0.2.1"),
     "lumafendns.set:3: the domain name is empty: the server answers for every name\n"
     "lumafendns.set:3: a PTR query for 1.2.0.10.in-addr.arpa., the reverse name of the A "
     "record's address, gets no record\n",
     1,
     "lumafendns-checkconf: lumafendns.set\n"
     "\n"
     "The server will hold:\n"
     "  serverAddress  \"127.0.0.1\"\n"
     "  port           \"5300\"\n"
     "  domainName     \"\"\n"
     "  hostAddress    \"10.0.2.1\"\n"
     "  exitStatus     0\n"
     "\n"
     "It will serve:\n"
     "  UDP and TCP    port 5300\n"
     "  domain         empty: every name is answered, asked as lumafendns.invalid.\n"
     "  A              10.0.2.1\n"
     "  NS             ns111.lumafendns.invalid.\n"
     "  MX             10 mail.lumafendns.invalid.\n"
     "  SOA            ns111.lumafendns.invalid. hm.lumafendns.invalid. SERIAL 14400 7200 "
     "1200000 86400\n"
     "  PTR            1.2.0.10.in-addr.arpa. gets no record\n"
     "  reverse SOA    none: 1.2.0.10.in-addr.arpa. gets no record\n"
     "  reverse NS     none: 1.2.0.10.in-addr.arpa. gets no record\n"
     "\n"
     "2 warnings:\n"
     "  lumafendns.set:3: the domain name is empty: the server answers for every name\n"
     "  lumafendns.set:3: a PTR query for 1.2.0.10.in-addr.arpa., the reverse name of the "
     "A record's address, gets no record\n"},
    {"a domain name without a dot", With("127.0.0.1", "5300", "localhost", "10.0.2.1"),
     "lumafendns.set:3: the domain name \"localhost\" has no dot: only two-label domains, "
     "such as example.com, are served\n"
     "lumafendns.set:3: the domain name localhost is a top-level domain kept for the local "
     "host: resolvers on the internet never ask this server for it\n"
     "lumafendns.set:3: ns111.localhost., the name server that every answer names, gets "
     "NXDOMAIN: no name under localhost is served\n"
     "lumafendns.set:3: mail.localhost., the mail exchanger that the MX record names, gets "
     "NXDOMAIN: no name under localhost is served\n"
     "lumafendns.set:3: _acme-challenge.localhost., which certificate authorities ask in a "
     "DNS challenge, gets NXDOMAIN: no name under localhost is served\n"
     "lumafendns.set:3: a PTR query for 1.2.0.10.in-addr.arpa., the reverse name of the A "
     "record's address, gets no record\n",
     1,
     "lumafendns-checkconf: lumafendns.set\n"
     "\n"
     "The server will hold:\n"
     "  serverAddress  \"127.0.0.1\"\n"
     "  port           \"5300\"\n"
     "  domainName     \"localhost\"\n"
     "  hostAddress    \"10.0.2.1\"\n"
     "  exitStatus     0\n"
     "\n"
     "It will serve:\n"
     "  UDP and TCP    port 5300\n"
     "  domain         localhost.\n"
     "  A              10.0.2.1\n"
     "  NS             ns111.localhost.\n"
     "  MX             10 mail.localhost.\n"
     "  SOA            ns111.localhost. hm.localhost. SERIAL 14400 7200 1200000 86400\n"
     "  PTR            1.2.0.10.in-addr.arpa. gets no record\n"
     "  reverse SOA    none: 1.2.0.10.in-addr.arpa. gets no record\n"
     "  reverse NS     none: 1.2.0.10.in-addr.arpa. gets no record\n"
     "  no name under localhost is served\n"
     "\n"
     "6 warnings:\n"
     "  lumafendns.set:3: the domain name \"localhost\" has no dot: only two-label domains, "
     "such as example.com, are served\n"
     "  lumafendns.set:3: the domain name localhost is a top-level domain kept for the local "
     "host: resolvers on the internet never ask this server for it\n"
     "  lumafendns.set:3: ns111.localhost., the name server that every answer names, gets "
     "NXDOMAIN: no name under localhost is served\n"
     "  lumafendns.set:3: mail.localhost., the mail exchanger that the MX record names, gets "
     "NXDOMAIN: no name under localhost is served\n"
     "  lumafendns.set:3: _acme-challenge.localhost., which certificate authorities ask in a "
     "DNS challenge, gets NXDOMAIN: no name under localhost is served\n"
     "  lumafendns.set:3: a PTR query for 1.2.0.10.in-addr.arpa., the reverse name of the "
     "A record's address, gets no record\n"},
    {"a domain name of three labels", With("127.0.0.1", "5300", "mail.lumafen.net", "10.0.2.1"),
     "lumafendns.set:3: the domain name \"mail.lumafen.net\" has more than one dot: only "
     "two-label domains, such as example.com, are served\n"
     "lumafendns.set:3: a query for mail.lumafen.net. gets REFUSED: the server does not "
     "answer for its own domain\n",
     1},
    {"a domain name with a final dot", With("127.0.0.1", "5300", "lumafen.net.", "10.0.2.1"),
     "lumafendns.set:3: the domain name \"lumafen.net.\" ends in a dot: write it without the "
     "final dot\n"
     "lumafendns.set:3: a query for lumafen.net. gets REFUSED: the server does not answer "
     "for its own domain\n",
     1},
    {"a domain name with an empty label", With("127.0.0.1", "5300", "lumafen..net", "10.0.2.1"),
     "lumafendns.set:3: the domain name \"lumafen..net\" has an empty label\n", 1},
    {"a domain name with an underscore", With("127.0.0.1", "5300", "exa_mple.com", "10.0.2.1"),
     "lumafendns.set:3: the domain name \"exa_mple.com\" holds characters other than "
     "letters, digits and hyphens\n",
     1},
    {"a first label of 31 characters", With("127.0.0.1", "5300", kLabel31 + ".net", "10.0.2.1"),
     "lumafendns.set:3: ns111." + kLabel31 + ".net., the name server that every answer names, "
     "gets NXDOMAIN: names under " + kLabel31 + ".net are served up to a first label of 4 "
     "characters\n"
     "lumafendns.set:3: _acme-challenge." + kLabel31 + ".net., which certificate authorities "
     "ask in a DNS challenge, gets NXDOMAIN: names under " + kLabel31 + ".net are served up to "
     "a first label of 4 characters, and _acme-challenge has 15\n",
     1},
    {"a first label of 20 characters: _acme-challenge is still served",
     With("127.0.0.1", "5300", std::string(20, 'l') + ".net", "10.0.2.1"), "", 0},
    {"a first label of 21 characters", With("127.0.0.1", "5300", std::string(21, 'l') + ".net", "10.0.2.1"),
     "lumafendns.set:3: _acme-challenge." + std::string(21, 'l') + ".net., which certificate "
     "authorities ask in a DNS challenge, gets NXDOMAIN: names under " + std::string(21, 'l') +
         ".net are served up to a first label of 14 characters, and _acme-challenge has 15\n",
     1},

    // The addresses.
    {"a host address part above 255", With("127.0.0.1", "5300", "lumafen.net", "999.1.1.1"),
     "lumafendns.set:4: the host address \"999.1.1.1\" is not four dotted decimal parts of 0 "
     "to 255: the server answers A with 231.1.1.1\n"
     "lumafendns.set:4: a PTR query for 1.1.1.231.in-addr.arpa., the reverse name of the A "
     "record's address, gets REFUSED\n",
     1,
     "lumafendns-checkconf: lumafendns.set\n"
     "\n"
     "The server will hold:\n"
     "  serverAddress  \"127.0.0.1\"\n"
     "  port           \"5300\"\n"
     "  domainName     \"lumafen.net\"\n"
     "  hostAddress    \"999.1.1.1\"\n"
     "  exitStatus     0\n"
     "\n"
     "It will serve:\n"
     "  UDP and TCP    port 5300\n"
     "  domain         lumafen.net.\n"
     "  A              231.1.1.1\n"
     "  NS             ns111.lumafen.net.\n"
     "  MX             10 mail.lumafen.net.\n"
     "  SOA            ns111.lumafen.net. hm.lumafen.net. SERIAL 14400 7200 1200000 86400\n"
     "  PTR            1.1.1.231.in-addr.arpa. gets REFUSED\n"
     "  reverse SOA    none: 1.1.1.231.in-addr.arpa. gets REFUSED\n"
     "  reverse NS     none: 1.1.1.231.in-addr.arpa. gets REFUSED\n"
     "  names under lumafen.net are served up to a first label of 28 characters\n"
     "\n"
     "2 warnings:\n"
     "  lumafendns.set:4: the host address \"999.1.1.1\" is not four dotted decimal parts of "
     "0 to 255: the server answers A with 231.1.1.1\n"
     "  lumafendns.set:4: a PTR query for 1.1.1.231.in-addr.arpa., the reverse name of the "
     "A record's address, gets REFUSED\n"},
    {"a host address of three parts", With("127.0.0.1", "5300", "lumafen.net", "1.2.3"),
     "lumafendns.set:4: the host address \"1.2.3\" is not four dotted decimal parts of 0 to "
     "255: the server answers A with 1.2.3.0\n",
     1},
    {"an IPv6 host address", With("127.0.0.1", "5300", "lumafen.net", "::1"),
     "lumafendns.set:4: the host address \"::1\" is not four dotted decimal parts of 0 to "
     "255: the server answers A with 0.0.0.0\n"
     "lumafendns.set:4: a PTR query for 0.0.0.0.in-addr.arpa., the reverse name of the A "
     "record's address, gets REFUSED\n",
     1},
    {"an empty host address", With("127.0.0.1", "5300", "lumafen.net", ""),
     "lumafendns.set:4: the host address is empty: the server answers A with 0.0.0.0\n", 1},
    {"a server address that is a name", With("localhost", "5300", "lumafen.net", "10.0.2.1"),
     "lumafendns.set:1: the server address \"localhost\" is not a dotted IPv4 address: it is "
     "only reported in the status file, and the socket listens on all addresses\n",
     1},

    // The shipped example, and the address blocks kept for documentation.
    {"the shipped example", "127.0.0.1\n53\nexample.com\n192.0.2.1\n",
     "lumafendns.set:2: the port 53 is below 1024, which this user may not bind: started by "
     "this user, the server stops at once\n"
     "lumafendns.set:3: the settings are still the shipped example: example.com is a domain "
     "kept for examples\n"
     "lumafendns.set:4: the settings are still the shipped example: 192.0.2.1 lies in "
     "192.0.2.0/24, a block kept for documentation\n",
     1},
    {"a host address in the second block", With("127.0.0.1", "5300", "lumafen.net", "198.51.100.7"),
     "lumafendns.set:4: the host address 198.51.100.7 lies in 198.51.100.0/24, a block kept "
     "for documentation: resolvers on the internet cannot reach it\n",
     1},
    {"a host address in the third block", With("127.0.0.1", "5300", "lumafen.net", "203.0.113.250"),
     "lumafendns.set:4: the host address 203.0.113.250 lies in 203.0.113.0/24, a block kept "
     "for documentation: resolvers on the internet cannot reach it\n",
     1},
    {"a host address next to a block", With("127.0.0.1", "5300", "lumafen.net", "192.0.3.1"), "", 0},
    {"another address of the shipped block", With("127.0.0.1", "5300", "lumafen.net", "192.0.2.53"),
     "lumafendns.set:4: the host address 192.0.2.53 lies in 192.0.2.0/24, a block kept for "
     "documentation: resolvers on the internet cannot reach it\n",
     1},
    {"the shipped host address alone", With("127.0.0.1", "5300", "lumafen.net", "192.0.2.1"),
     "lumafendns.set:4: the settings are still the shipped example: 192.0.2.1 lies in "
     "192.0.2.0/24, a block kept for documentation\n",
     1},
    {"the shipped domain alone", With("127.0.0.1", "5300", "example.com", "10.0.2.1"),
     "lumafendns.set:3: the settings are still the shipped example: example.com is a domain "
     "kept for examples\n",
     1},
    {"example.net", With("127.0.0.1", "5300", "example.net", "10.0.2.1"),
     "lumafendns.set:3: the domain name example.net is a domain kept for examples: resolvers "
     "on the internet never ask this server for it\n",
     1},
    {"Example.ORG", With("127.0.0.1", "5300", "Example.ORG", "10.0.2.1"),
     "lumafendns.set:3: the domain name Example.ORG is a domain kept for examples: resolvers "
     "on the internet never ask this server for it\n",
     1},
    {"a name under example.com", With("127.0.0.1", "5300", "www.example.com", "10.0.2.1"),
     "lumafendns.set:3: the domain name \"www.example.com\" has more than one dot: only "
     "two-label domains, such as example.com, are served\n"
     "lumafendns.set:3: the domain name www.example.com lies in example.com, a domain kept "
     "for examples: resolvers on the internet never ask this server for it\n"
     "lumafendns.set:3: a query for www.example.com. gets REFUSED: the server does not answer "
     "for its own domain\n",
     1},
    {"a domain under .test", With("127.0.0.1", "5300", "lumafen.test", "10.0.2.1"),
     "lumafendns.set:3: the domain name lumafen.test lies in .test, a top-level domain kept "
     "for testing: resolvers on the internet never ask this server for it\n",
     1},
    {"a domain under .invalid", With("127.0.0.1", "5300", "lumafen.INVALID", "10.0.2.1"),
     "lumafendns.set:3: the domain name lumafen.INVALID lies in .invalid, a top-level domain "
     "kept for names that are invalid: resolvers on the internet never ask this server for "
     "it\n",
     1},
    {"a domain under .localhost", With("127.0.0.1", "5300", "lumafen.localhost", "10.0.2.1"),
     "lumafendns.set:3: the domain name lumafen.localhost lies in .localhost, a top-level "
     "domain kept for the local host: resolvers on the internet never ask this server for "
     "it\n",
     1},
    {"names that only end like a reserved one", With("127.0.0.1", "5300", "myexample.net", "10.0.2.1"),
     "", 0},
    {"a first label that is a reserved one", With("127.0.0.1", "5300", "test.net", "10.0.2.1"),
     "", 0},
    {"the example domain in capitals", With("127.0.0.1", "5300", "EXAMPLE.COM", "10.0.2.1"),
     "lumafendns.set:3: the settings are still the shipped example: EXAMPLE.COM is a domain "
     "kept for examples\n",
     1},
    {"port 65536", With("127.0.0.1", "65536", "lumafen.net", "10.0.2.1"),
     "lumafendns.set:2: the port 65536 is outside 1 to 65535: the server binds port 0 (65536 "
     "modulo 65536), so the system picks a free port at every start\n",
     1},
    {"a NUL byte first in the domain line",
     std::string("127.0.0.1\n5300\n\0x.net\n10.0.2.1\n", 31),
     "lumafendns.set:3: the domain name begins with a NUL byte: the server holds it as empty "
     "and records exit status 1\n"
     "lumafendns.set:3: the domain name is empty: the server answers for every name\n"
     "lumafendns.set:3: a PTR query for 1.2.0.10.in-addr.arpa., the reverse name of the A "
     "record's address, gets no record\n",
     1},

    // The directory.
    {"a directory writable by others", kClean,
     "lumafendns.set: its directory DIR is writable by its group and by others (mode 0777): "
     "whoever can write there can replace the settings file\n",
     1, nullptr, 0777},
    {"a directory writable by its group", kClean,
     "lumafendns.set: its directory DIR is writable by its group (mode 0770): whoever can "
     "write there can replace the settings file\n",
     1, nullptr, 0770},
    {"a directory in place of the file", std::nullopt,
     "lumafendns.set: is a directory, not a regular file\n"
     "lumafendns.set: cannot be read (not a regular file): the server runs with the defaults "
     "and records exit status 2\n"
     "lumafendns.set: the port 53 is below 1024, which this user may not bind: started by "
     "this user, the server stops at once\n"
     "lumafendns.set: the domain name lumafen.example lies in .example, a top-level domain "
     "kept for examples: resolvers on the internet never ask this server for it\n",
     2, nullptr, 0700, true},

    // Who could have planted or changed the file, and the user to drop to.
    {"a settings file others may write", kClean,
     "lumafendns.set: is writable by its group and by others (mode 0666): the server reads no "
     "settings file that a user other than root and the one it runs as could have planted or "
     "changed\n"
     "lumafendns.set: cannot be read (another user could have changed it): the server runs with "
     "the defaults and records exit status 2\n"
     "lumafendns.set: the port 53 is below 1024, which this user may not bind: started by "
     "this user, the server stops at once\n"
     "lumafendns.set: the domain name lumafen.example lies in .example, a top-level domain "
     "kept for examples: resolvers on the internet never ask this server for it\n",
     2, nullptr, 0700, false, 0666},
    {"a settings file of another user", kClean,
     "lumafendns.set: is owned by uid 1000, not by root: the server reads no settings file that "
     "a user other than root and the one it runs as could have planted or changed\n"
     "lumafendns.set: cannot be read (another user could have changed it): the server runs with "
     "the defaults and records exit status 2\n"
     "lumafendns.set: the port 53 is below 1024, which this user may not bind: started by "
     "this user, the server stops at once\n"
     "lumafendns.set: the domain name lumafen.example lies in .example, a top-level domain "
     "kept for examples: resolvers on the internet never ask this server for it\n",
     2, nullptr, 0700, false, 0644, 1000},
    {"no user to drop root to", kClean,
     "lumafendns.set: the user lumafendns does not exist: started as root, the server serves as "
     "root (create it as a system user)\n",
     1, nullptr, 0700, false, 0, 0, "lumafendns", UserLookup{UserLookup::Result::kNone, 0, 0, 0}},
    {"the lookup of the user fails", kClean,
     "lumafendns.set: cannot look up the user lumafendns: Too many open files: started as root, "
     "the server stops at once with exit status 4\n",
     1, nullptr, 0700, false, 0, 0, "lumafendns",
     UserLookup{UserLookup::Result::kFailed, 0, 0, EMFILE}},
    {"a user to drop root to", kClean, "", 0, nullptr, 0700, false, 0, 0, "lumafendns",
     UserLookup{UserLookup::Result::kFound, 64999, 64999, 0}},
};

// Runs Python's JSON parser on `json`; the leaves it found, by path.
std::optional<std::map<std::string, std::string>> ParsedJson(const std::string& json,
                                                             const TempDir& dir) {
  // The JSON goes through a file because popen with "r" gives only the command's output; its input
  // is redirected from the file instead. The check has already run by now, so the extra file in
  // the directory cannot affect its findings.
  const std::string input = dir.Write("output.json", json);
  // Both paths stand unquoted in a shell command, so neither may hold blanks or characters special
  // to the shell. A parser that shares no code with the checker's writer is the point: a wrong
  // escape or a missing comma fails there.
  const std::string command =
      std::string("/usr/bin/python3 ") + LUMAFENDNS_JSON_LEAVES + " < " + input;
  std::FILE* pipe = ::popen(command.c_str(), "r");
  // No value means that the JSON could not be parsed or the parser not run. An empty map would
  // mean something else, namely that it was parsed and held no leaves.
  if (pipe == nullptr) return std::nullopt;
  std::string output;
  char chunk[512];
  std::size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) output.append(chunk, n);
  // pclose waits for the command and returns its wait status. The output was read to its end
  // first, so the command cannot be left blocked on a full pipe.
  const int status = ::pclose(pipe);
  // WEXITSTATUS has a meaning only after a normal exit, so WIFEXITED is asked first. Python exits
  // with a status other than 0 when an exception is not caught, which is how a parse error would
  // end up here.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  std::map<std::string, std::string> leaves;
  std::istringstream lines(output);
  std::string line;
  // Each line is one leaf, written as path=value. getline splits at line feeds only, so a CR
  // inside a value, as in the CR LF row, stays part of it.
  while (std::getline(lines, line)) {
    // The split is at the first equals sign, so a value may contain more of them:
    // "served.udpPort=5300" becomes the key "served.udpPort" with the value "5300".
    const std::size_t equals = line.find('=');
    // With nothing behind the sign, substr starts exactly at the end of the line, which is allowed
    // and gives an empty value. That is how an empty setting differs from one that is absent.
    if (equals != std::string::npos) leaves[line.substr(0, equals)] = line.substr(equals + 1);
  }
  return leaves;
}

// A template over the width, so that one function takes character arrays of different sizes.
template <std::size_t Width>
std::string TextOf(const std::array<char, Width>& field) {
  // The length is bounded by the array: a field filled to its last byte, without a closing NUL, is
  // still read only within its bounds. Otherwise the text ends at the first NUL.
  return std::string(field.data(), strnlen(field.data(), Width));
}

// Where the check holds an empty string for something that is not served, the JSON is expected to
// have null, which comes back from the parser's listing as the word "null".
std::string JsonOrNull(const std::string& text) { return text.empty() ? "null" : text; }

// The JSON output carries what the text shows.
void ExpectJsonAgrees(const SettingsCheck& check, const TempDir& dir) {
  // Works from the finished check, not from the file, so any difference lies in the JSON writing
  // and not in a second reading of the settings.
  const auto leaves = ParsedJson(CheckJson(check), dir);
  // Without leaves nothing below can be compared, so the function ends here and the message shows
  // the JSON itself. ASSERT leaves only this function; the caller goes on with its next row.
  ASSERT_TRUE(leaves.has_value()) << CheckJson(check);
  // Looks up one leaf by its path. A missing one gives "(absent)", so it can be told from an empty
  // value and from null, and the failed comparison shows which it was.
  auto at = [&](const std::string& path) {
    const auto found = leaves->find(path);
    return found == leaves->end() ? std::string("(absent)") : found->second;
  };
  // The full path is compared here, with the directory left in; only the text comparisons take it
  // out.
  EXPECT_EQ(at("file"), check.path);
  // The four values are compared as the server holds them, with a trailing CR or a cut end
  // included, not as they stood in the file.
  EXPECT_EQ(at("values.serverAddress"), TextOf(check.settings.serverAddress));
  EXPECT_EQ(at("values.port"), TextOf(check.settings.port));
  EXPECT_EQ(at("values.domainName"), TextOf(check.settings.domainName));
  EXPECT_EQ(at("values.hostAddress"), TextOf(check.settings.hostAddress));
  // This is the status that the server would record; the checker's own is compared at the end as
  // checkStatus. The two can differ for one file.
  EXPECT_EQ(at("values.exitStatus"), std::to_string(check.settings.exitStatus));
  EXPECT_EQ(at("served.udpPort"), std::to_string(check.served.udpPort));
  // The row with an empty domain name expects null here, although values.domainName is an empty
  // string for the same file.
  EXPECT_EQ(at("served.domain"), JsonOrNull(check.served.domain));
  EXPECT_EQ(at("served.A.data"), JsonOrNull(check.served.a.data));
  EXPECT_EQ(at("served.NS.data"), JsonOrNull(check.served.ns.data));
  // Compared without JsonOrNull: the reverse name is expected as a string even where no PTR record
  // is served for it, as the text shows it with "gets REFUSED" or "gets no record".
  EXPECT_EQ(at("served.PTR.name"), check.served.reverseName);
  EXPECT_EQ(at("served.PTR.data"), JsonOrNull(check.served.ptr.data));
  for (std::size_t i = 0; i < check.warnings.size(); ++i) {
    // Array elements are addressed by their index, so the first warning's text is the leaf
    // "warnings.0.text". The order in the JSON must therefore be the order in the check.
    const std::string warning = "warnings." + std::to_string(i);
    EXPECT_EQ(at(warning + ".text"), check.warnings[i].text);
    const int line = check.warnings[i].line;
    // A warning about the whole file or its directory has no line above 0, and the JSON must then
    // say null instead of giving a number that no editor could jump to.
    EXPECT_EQ(at(warning + ".line"), line > 0 ? std::to_string(line) : "null");
  }
  // The loop finds missing or changed warnings but not surplus ones. The index just past the last
  // must be absent; for a clean file that is "warnings.0.text".
  EXPECT_EQ(at("warnings." + std::to_string(check.warnings.size()) + ".text"), "(absent)");
  EXPECT_EQ(at("checkStatus"), std::to_string(check.exitStatus));
}

// Each file gives its exact warnings and exit status (and text, where the
// row has one), and every rule of the checker's table is shown by a row.
TEST(CheckSettingsFile, EachFileGivesItsTextAndExitStatus) {
  // Collects the rules met over all rows, to be held against the whole list at the end. It is a
  // set because many rows show the same rule, such as the one about a port below 1024.
  std::set<std::size_t> shown;
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.label);
    // A new directory for each row, so that modes, owners and a directory standing in for the file
    // do not carry over to the next.
    TempDir dir;
    ::chmod(dir.path().c_str(), row.directoryMode);
    const std::string path = dir.File("lumafendns.set");
    // Asks whether there is a value, not whether it is empty: the row with "" does write its file
    // of no bytes.
    if (row.content) dir.Write("lumafendns.set", *row.content);
    if (row.directoryInPlace) ::mkdir(path.c_str(), 0755);
    // Mode and owner can be changed only once the file is there, so both steps follow the writing.
    if (row.fileMode != 0) ::chmod(path.c_str(), row.fileMode);
    if (row.fileOwner != 0) {
      // ASSERT, because a file that kept its old owner would make the row test something else.
      // Unlike in the JSON helper, a failure here ends the whole test, the remaining rows
      // included.
      ASSERT_EQ(::chown(path.c_str(), row.fileOwner, 0), 0);
    }
    CheckEnvironment environment = kUnprivileged;
    if (row.dropsTo != nullptr) environment.dropsTo = row.dropsTo;
    // Set for each row, also for those without a user to drop to; they pass the default lookup
    // along.
    environment.dropUser = row.dropUser;
    // Checked once per row. The warning lines, the text and the JSON are all made from this one
    // result, so they can be compared with each other.
    const SettingsCheck check = CheckSettingsFile(path, environment);
    EXPECT_EQ(WithoutDirectory(CheckWarningLines(check), dir), row.warnings);
    EXPECT_EQ(check.exitStatus, row.exitStatus);
    if (row.text != nullptr) {
      // The SOA serial comes from the clock.
      const std::string serial = std::to_string(SoaSerialAt(std::time(nullptr)));
      // Replace changes each SERIAL, and a text for a served domain holds two, one for the SOA and
      // one for the reverse SOA. The CR LF row's text has none, as its SOA is refused, and passes
      // through unchanged.
      EXPECT_EQ(WithoutDirectory(CheckText(check), dir), Replace(row.text, "SERIAL", serial));
    }
    // Done for each row, also where no text is given, so that the JSON is tried with control
    // characters, cut values and empty ones alike.
    ExpectJsonAgrees(check, dir);
    // `rule` is the warning's index in the list that SettingsRules returns, which is what the loop
    // below counts through.
    for (const SettingsWarning& warning : check.warnings) shown.insert(warning.rule);
  }
  const std::span<const Rule> rules = SettingsRules();
  for (std::size_t r = 0; r < rules.size(); ++r) {
    // A rule added to the checker without a row that sets it off fails here, with its message
    // printed. EXPECT lets the loop go on, so one run names every rule that still lacks a row.
    EXPECT_TRUE(shown.contains(r)) << "no row shows the rule \"" << rules[r].message << "\"";
  }
}

// The counterpart of the row "port 53": nearly the same file, but with the limit taken away.
TEST(CheckSettingsFile, BindsAnyPortForAUserWhoMay) {
  TempDir dir;
  const std::string path = dir.Write("lumafendns.set", With("127.0.0.1", "53", "lumafen.net", "10.0.2.1"));
  CheckEnvironment mayBindAny;
  // No port is below 0, so the warning about binding cannot arise. The other values of the file
  // are as in kClean, so nothing else should be reported either.
  mayBindAny.lowestUnprivilegedPort = 0;
  const SettingsCheck check = CheckSettingsFile(path, mayBindAny);
  // Port 53 must leave no trace in the warnings, which shows that the warning comes from the
  // environment given and not from a limit built into the checker.
  EXPECT_EQ(CheckWarningLines(check), "");
  EXPECT_EQ(check.exitStatus, kCheckClean);
}

TEST(CheckSettingsFile, EscapesUnprintableBytesInTextAndJson) {
  TempDir dir;
  const std::string path =
      dir.Write("lumafendns.set", With("127.0.0.1", "5300", "ex\tample.com", "10.0.2.1"));
  const SettingsCheck check = CheckSettingsFile(path, kUnprivileged);
  // The doubled backslash in the literal is a single one in the output. The line is searched for
  // with its leading blanks and its line feed, so the value must stand alone between its quotes.
  EXPECT_NE(CheckText(check).find("  domainName     \"ex\\tample.com\"\n"), std::string::npos)
      << CheckText(check);
  // Looks at the raw JSON, since after parsing one could no longer tell which escape had been
  // used.
  EXPECT_NE(CheckJson(check).find("\"domainName\":\"ex\\u0009ample.com\""), std::string::npos)
      << CheckJson(check);
  // The other half of the round trip: Python turns the escape back into a tab, and the result must
  // equal the value as held.
  ExpectJsonAgrees(check, dir);
}

// The longest first label under the domain that the checker gives, against
// what the request path answers: a name with a first label of that length
// gets the A record, one a character longer does not.
TEST(CheckSettingsFile, SaysHowLongANameUnderTheDomainIsServed) {
  const std::string label31(31, 'd');
  // The expected lengths are 35 less the length of the domain's first label, and at most 31:
  // "lumafen" gives 35 - 7 = 28, "abcde" gives 30, "abcd" gives 31, and "a" stays at 31 too. The
  // row with 31 c after "example." still gives 28, so the second label's length does not count.
  const struct {
    std::string domain;
    std::string line;  // empty: the domain itself is not answered
  } cases[] = {
      {"lumafen.net", "names under lumafen.net are served up to a first label of 28 characters"},
      {"a.bc", "names under a.bc are served up to a first label of 31 characters"},
      {"abcd.bc", "names under abcd.bc are served up to a first label of 31 characters"},
      {"abcde.bc", "names under abcde.bc are served up to a first label of 30 characters"},
      {label31 + ".net", "names under " + label31 + ".net are served up to a first label of 4 characters"},
      {"example." + std::string(31, 'c'),
       "names under example." + std::string(31, 'c') + " are served up to a first label of 28 characters"},
      {"localhost", "no name under localhost is served"},
      {"mail.lumafen.net", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.domain);
    TempDir dir;
    const std::string path = dir.Write("lumafendns.set", With("127.0.0.1", "5300", c.domain, "10.0.2.1"));
    const SettingsCheck check = CheckSettingsFile(path, kUnprivileged);
    // The sentence is compared for each row, also where it is empty; only the questions to the
    // request path below are left out for some.
    EXPECT_EQ(NamesUnderLine(check.served), c.line);
    // This asks whether a length is there at all, not whether it is above 0. The rows for
    // mail.lumafen.net and the empty domain have none and stop here; localhost has the length 0
    // and goes on.
    if (!check.served.longestFirstLabel) continue;
    const std::size_t longest = *check.served.longestFirstLabel;
    // With a length of 0 there is no name that should be answered, and building one would give
    // ".localhost", a name with an empty first label.
    if (longest > 0) {
      // Asked with the settings that the checker itself loaded, so its claim is held against the
      // code that answers. For lumafen.net this is a name of 28 w before the domain, the longest
      // that must still get its A record.
      EXPECT_EQ(AskRequestPath(check.settings, std::string(longest, 'w') + "." + c.domain,
                               rrtype::kA).outcome,
                Outcome::kAnswer);
    }
    // One character more must fail, which shows that the length given is the true limit and not
    // merely one that works: 29 w for lumafen.net, and a single w for localhost.
    EXPECT_NE(AskRequestPath(check.settings, std::string(longest + 1, 'w') + "." + c.domain,
                             rrtype::kA).outcome,
              Outcome::kAnswer);
  }
}

}  // namespace
}  // namespace lumafendns::test
