#include "checkconf/settings_check.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string_view>

#include "answer/address_answer.h"
#include "query/answer_context.h"
#include "reverse/reverse_name.h"
#include "server/directory_safety.h"
#include "server/regular_file.h"
#include "server/request_path.h"
#include "status/status_report.h"
#include "wire/header.h"
#include "wire/question.h"
#include "wire/receive_buffer.h"
#include "wire/record_types.h"

namespace lumafendns {

namespace {

constexpr std::size_t kValueCount = 4;
enum ValueIndex : std::size_t { kServer = 0, kPort = 1, kDomain = 2, kHost = 3 };
constexpr std::array<const char*, kValueCount> kValueNames{
    "server address", "port", "domain name", "host address"};
constexpr std::array<const char*, kValueCount> kFieldNames{
    "serverAddress", "port", "domainName", "hostAddress"};

// How much of the file the checker reads itself: the four values and
// whatever follows them.
constexpr std::size_t kImageLimit = 65536;

// The second flags byte holds the response code in its low four bits.
constexpr std::size_t kRcodeByte = header_offset::kFlags + 1;
constexpr std::uint8_t kRcodeBits = 0x0F;

// A name every query for an empty domain name stands for.
constexpr std::array<const char*, 2> kProbeName{"checkconf", "invalid"};

std::string Format(const char* format, auto... values) {
  char text[512];
  std::snprintf(text, sizeof text, format, values...);
  return text;
}

std::string Quoted(const std::string& text) {
  return "\"" + DisplayEscaped(text) + "\"";
}

template <std::size_t Width>
std::string TextOf(const std::array<char, Width>& field) {
  return std::string(field.data(), strnlen(field.data(), Width));
}

std::string WithoutFinalCr(const std::string& text) {
  return !text.empty() && text.back() == '\r' ? text.substr(0, text.size() - 1)
                                              : text;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLetterDigitHyphen(char c) {
  return IsDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// Four dotted decimal parts of 0 to 255, without signs, spaces or leading
// zeros: the form the A record's address is written back in.
bool IsDottedQuad(std::string_view text) {
  int parts = 0;
  std::size_t i = 0;
  for (;;) {
    const std::size_t start = i;
    unsigned value = 0;
    while (i < text.size() && IsDigit(text[i]) && i - start < 3) {
      value = value * 10 + static_cast<unsigned>(text[i] - '0');
      ++i;
    }
    const std::size_t length = i - start;
    if (length == 0 || (length > 1 && text[start] == '0') || value > 255) return false;
    ++parts;
    if (i == text.size()) return parts == 4;
    if (text[i] != '.' || parts == 4) return false;
    ++i;
  }
}

std::string Dotted(const AddressBytes& bytes) {
  return Format("%u.%u.%u.%u", bytes[0], bytes[1], bytes[2], bytes[3]);
}

// ---- The file as the checker sees it itself ----

struct FileImage {
  bool notRegular = false;
  std::string problem;  // why it cannot be read, as the server's opener says
  bool read = false;    // `bytes` holds the start of the file
  std::string bytes;
  std::uint64_t size = 0;
};

// The file opened as the server opens it, and its start read.
FileImage ReadImage(const std::string& path) {
  FileImage image;
  const OpenedFile opened = OpenRegularFile(path.c_str(), O_RDONLY);
  if (opened.fd < 0) {
    image.notRegular = opened.notRegular;
    image.problem = opened.problem;
    return image;
  }
  image.size = static_cast<std::uint64_t>(opened.info.st_size);
  image.bytes.resize(static_cast<std::size_t>(std::min<std::uint64_t>(image.size, kImageLimit)));
  std::size_t got = 0;
  while (got < image.bytes.size()) {
    const ssize_t n = ::read(opened.fd, image.bytes.data() + got, image.bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got < image.bytes.size()) {  // it shrank while being read
    image.bytes.resize(got);
    image.size = got;
  }
  image.read = true;
  ::close(opened.fd);
  return image;
}

// ---- Where each of the server's four reads found its value ----

struct ReadTrace {
  bool known = false;  // the read could be followed in the file
  int line = 0;        // the line it began on
  std::size_t end = 0;  // the offset where it ended
  bool startsLine = true;
  bool missing = false;  // it began at the end of the file: nothing read
  bool endedAtLineFeed = false;
  bool ranOn = false;          // it stopped at its limit inside a line
  std::size_t characters = 0;  // taken by the read, a final line feed not counted
  std::size_t lineRest = 0;    // from where it began to the end of its line
  std::optional<std::size_t> nulAt;  // the first NUL byte among `characters`
};
using ReadTraces = std::array<ReadTrace, kValueCount>;

int LineAt(const std::string& bytes, std::size_t offset) {
  return 1 + static_cast<int>(std::count(bytes.begin(),
                                         bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                                         '\n'));
}

std::size_t LineEnd(const std::string& bytes, std::size_t from) {
  const std::size_t lineFeed = bytes.find('\n', from);
  return lineFeed == std::string::npos ? bytes.size() : lineFeed;
}

ReadTraces TraceReads(const FileImage& image, const SettingsReadEnds& ends) {
  ReadTraces traces{};
  if (!image.read) return traces;
  long previous = 0;
  for (const long end : ends) {
    if (end < previous) return traces;  // a file without offsets
    previous = end;
  }
  if (static_cast<std::uint64_t>(previous) > image.bytes.size()) return traces;

  const std::string& bytes = image.bytes;
  std::size_t start = 0;
  for (std::size_t k = 0; k < kValueCount; ++k) {
    const auto end = static_cast<std::size_t>(ends[k]);
    ReadTrace& trace = traces[k];
    trace.known = true;
    trace.end = end;
    trace.line = LineAt(bytes, start);
    trace.startsLine = start == 0 || bytes[start - 1] == '\n';
    trace.missing = start == image.size;
    trace.endedAtLineFeed = end > start && bytes[end - 1] == '\n';
    trace.ranOn = !trace.missing && !trace.endedAtLineFeed && end < image.size;
    trace.characters = end - start - (trace.endedAtLineFeed ? 1 : 0);
    trace.lineRest = LineEnd(bytes, start) - start;
    const void* nul = std::memchr(bytes.data() + start, 0, trace.characters);
    if (nul != nullptr) {
      trace.nulAt = static_cast<std::size_t>(static_cast<const char*>(nul) -
                                             (bytes.data() + start));
    }
    start = end;
  }
  return traces;
}

// ---- What the server answers, asked through its own request path ----

// The answer the request path hands over, kept in the vector at `place`.
void KeepAnswer(void* place, const RequestJob& /*job*/, const std::uint8_t* answer,
                std::size_t length) {
  static_cast<std::vector<std::uint8_t>*>(place)->assign(answer, answer + length);
}

using Labels = std::vector<std::string>;

// The labels of a dotted name, or none when a query cannot carry it.
std::optional<Labels> SplitName(std::string_view name) {
  if (name.empty() || name.size() > kLongestName - 2) return std::nullopt;
  Labels labels;
  std::size_t start = 0;
  for (;;) {
    const std::size_t dot = name.find('.', start);
    const std::string_view label =
        name.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (label.empty() || label.size() > kLongestLabel) return std::nullopt;
    labels.emplace_back(label);
    if (dot == std::string_view::npos) return labels;
    start = dot + 1;
  }
}

// A label as dig shows it: a dot inside it escaped.
std::string LabelText(const std::string& label) {
  std::string out;
  for (const char c : DisplayEscaped(label)) {
    if (c == '.') out += '\\';
    out += c;
  }
  return out;
}

std::string NameText(const Labels& labels) {
  std::string out;
  for (const std::string& label : labels) out += LabelText(label) + ".";
  return out;
}

std::vector<std::uint8_t> QueryFor(const Labels& labels, std::uint16_t type) {
  std::vector<std::uint8_t> query{0x12, 0x34, 0x01, 0x00, 0x00, 0x01,
                                  0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
  for (const std::string& label : labels) {
    query.push_back(static_cast<std::uint8_t>(label.size()));
    query.insert(query.end(), label.begin(), label.end());
  }
  query.push_back(0x00);
  query.push_back(static_cast<std::uint8_t>(type >> 8));
  query.push_back(static_cast<std::uint8_t>(type & 0xFF));
  query.push_back(static_cast<std::uint8_t>(kClassIN >> 8));
  query.push_back(static_cast<std::uint8_t>(kClassIN & 0xFF));
  return query;
}

ServedAnswer OutcomeOf(const std::vector<std::uint8_t>& answer) {
  ServedAnswer served;
  if (answer.size() < kHeaderSize) {
    served.outcome = Outcome::kNoReply;
    return served;
  }
  served.rcode = answer[kRcodeByte] & kRcodeBits;
  const std::uint16_t answers =
      FromWire16({answer[header_offset::kAncount], answer[header_offset::kAncount + 1]});
  if (served.rcode != kRcodeNoError) {
    served.outcome = Outcome::kFailure;
  } else {
    served.outcome = answers == 0 ? Outcome::kNoRecord : Outcome::kAnswer;
  }
  return served;
}

// What the server's request path answers a query for `labels` of `type`,
// with `settings`: the same job, context and dispatcher as a datagram gets.
ServedAnswer Ask(const ServerSettings& settings, const Labels& labels,
                 std::uint16_t type) {
  const std::vector<std::uint8_t> query = QueryFor(labels, type);
  auto buffer = std::make_unique<ReceiveBuffer>(ReceiveBuffer::Holding(query));
  RequestJob job;
  FillRequestJob(job, static_cast<std::int32_t>(query.size()), settings,
                 sockaddr_in{}, -1);
  std::vector<std::uint8_t> answer;
  HandleRequest(job, *buffer, AnswerSink{KeepAnswer, &answer});
  return OutcomeOf(answer);
}

AddressBytes HostBytes(const ServerSettings& settings) {
  AnswerContext context(0);
  AddressBytes bytes{};
  GetDNSTypeAddr(context, bytes, settings.hostAddress);
  return bytes;
}

// The PTR record's target as the domain splitter lays it out: two labels,
// the second holding every dot after the first.
std::string PointerTargetText(const ServerSettings& settings) {
  AnswerContext context(0);
  NameWorkArea area{};
  const int written = GetDomWithLabels(context, area, settings.domainName);
  Labels labels;
  std::size_t position = 0;
  while (position < static_cast<std::size_t>(written) && area[position] != 0) {
    const std::size_t length = area[position];
    labels.emplace_back(reinterpret_cast<const char*>(area.data()) + position + 1, length);
    position += 1 + length;
  }
  return NameText(labels);
}

std::string RcodeName(int rcode) {
  static constexpr std::array<const char*, 6> kNames{"NOERROR", "FORMERR", "SERVFAIL",
                                                      "NXDOMAIN", "NOTIMP", "REFUSED"};
  if (rcode >= 0 && static_cast<std::size_t>(rcode) < kNames.size()) return kNames[rcode];
  return Format("RCODE %d", rcode);
}

std::string OutcomeText(const ServedAnswer& answer) {
  switch (answer.outcome) {
    case Outcome::kAnswer: return "an answer";
    case Outcome::kNoRecord: return "no record";
    case Outcome::kFailure: return RcodeName(answer.rcode);
    case Outcome::kNoReply: return "no reply";
    case Outcome::kNotAsked: break;
  }
  return "no query";
}

// The domain name as a query for the domain itself names it: without a
// final dot (the CR of a CR LF line end is already off).
std::string AskedDomain(const std::string& domain) {
  return !domain.empty() && domain.back() == '.' ? domain.substr(0, domain.size() - 1)
                                                 : domain;
}

// A, NS, MX and SOA for the domain itself; for an empty domain name, for a
// name that stands for every other.
void ServeDomain(const ServerSettings& settings, const std::string& domain,
                 ServedAnswers& served) {
  const std::optional<Labels> labels =
      domain.empty() ? Labels(kProbeName.begin(), kProbeName.end())
                     : SplitName(AskedDomain(domain));
  if (!labels) return;  // no query can name it
  served.a = Ask(settings, *labels, rrtype::kA);
  served.ns = Ask(settings, *labels, rrtype::kNS);
  served.mx = Ask(settings, *labels, rrtype::kMX);
  served.soa = Ask(settings, *labels, rrtype::kSOA);
  if (domain.empty()) {
    served.everyName = served.a.outcome == Outcome::kAnswer;
    if (!served.everyName) served.a = served.ns = served.mx = served.soa = {};
  } else {
    served.domain = NameText(*labels);
  }
  const std::string base = served.everyName ? "<name>." : served.domain;
  served.a.data = Dotted(HostBytes(settings));
  served.ns.data = "ns111." + base;
  served.mx.data = "10 mail." + base;
  served.soa.data = "ns111." + base + " hm." + base;
}

// PTR for the reverse name of the A record's address.
void ServeReverse(const ServerSettings& settings, ServedAnswers& served) {
  const AddressBytes address = HostBytes(settings);
  const Labels reverse{std::to_string(address[3]), std::to_string(address[2]),
                       std::to_string(address[1]), std::to_string(address[0]),
                       "in-addr", "arpa"};
  served.reverseName = NameText(reverse);
  served.ptr = Ask(settings, reverse, rrtype::kPTR);
  served.ptr.data = PointerTargetText(settings);
}

ServedAnswers Serve(const ServerSettings& settings, const std::string& domain) {
  ServedAnswers served;
  served.udpPort = BoundPort(settings);
  ServeDomain(settings, domain, served);
  ServeReverse(settings, served);
  for (ServedAnswer* answer : {&served.a, &served.ns, &served.mx, &served.soa, &served.ptr}) {
    if (answer->outcome != Outcome::kAnswer) answer->data.clear();
  }
  return served;
}

// ---- The warnings ----

// The file's reading as the warnings look at it.
struct Reading {
  const ServerSettings& settings;
  const FileImage& image;
  const ReadTraces& traces;
  const ServedAnswers& served;
  const CheckEnvironment& environment;
  std::array<std::string, kValueCount> values;   // as the server holds them
  std::array<std::string, kValueCount> checked;  // without a final CR
  std::vector<SettingsWarning>& warnings;

  bool Defaults() const { return settings.exitStatus == kSettingsDefaults; }
  // The line a value came from; for the defaults, none.
  int LineOf(std::size_t k) const {
    if (traces[k].known) return traces[k].line;
    return Defaults() ? 0 : static_cast<int>(k) + 1;
  }
  void AddAtLine(int line, std::string text) const {
    warnings.push_back({line, std::move(text)});
  }
  // A warning about value k, on its line.
  void Add(std::size_t k, std::string text) const { AddAtLine(LineOf(k), std::move(text)); }
};

void FileWarnings(const Reading& r) {
  if (r.image.notRegular) r.AddAtLine(0, r.image.problem);
  if (!r.Defaults()) return;
  const std::string reason = r.image.notRegular ? "not a regular file" : r.image.problem;
  r.AddAtLine(0, "cannot be read" + (reason.empty() ? "" : " (" + reason + ")") +
               ": the server runs with the defaults and records exit status 2");
}

void DirectoryWarning(const std::string& path, const Reading& r) {
  std::string directory = std::filesystem::path(path).parent_path().string();
  if (directory.empty()) directory = ".";
  const std::string reason = UnsafeDirectoryReason(directory.c_str(), ::geteuid());
  if (reason.empty()) return;
  r.AddAtLine(0, Format("its directory %s is %s: whoever can write there can replace the "
                        "settings file",
                        DisplayEscaped(directory).c_str(), reason.c_str()));
}

void RunOnWarning(const Reading& r, std::size_t k) {
  const ReadTrace& t = r.traces[k];
  if (!t.ranOn || (k == kHost && t.lineRest == t.characters)) return;
  const std::string subject =
      t.startsLine ? Format("the line of %zu characters", t.lineRest)
                   : Format("the rest of the line, %zu characters,", t.lineRest);
  std::string text;
  if (k == kHost) {
    text = Format("%s runs on: %zu characters are read as the host address, the other "
                  "%zu are ignored",
                  subject.c_str(), t.characters, t.lineRest - t.characters);
  } else if (t.lineRest > t.characters) {
    text = Format("%s runs on: %zu characters are read as the %s, the other %zu as the %s",
                  subject.c_str(), t.characters, kValueNames[k], t.lineRest - t.characters,
                  kValueNames[k + 1]);
  } else {
    text = Format("%s runs on: its %zu characters are read as the %s, its line feed as "
                  "the %s",
                  subject.c_str(), t.characters, kValueNames[k], kValueNames[k + 1]);
  }
  r.Add(k, text);
}

void ReadWarnings(const Reading& r) {
  const std::array<std::size_t, kValueCount> kept{
      r.settings.serverAddress.size() - 1, r.settings.port.size() - 1,
      r.settings.domainName.size() - 1, r.settings.hostAddress.size() - 1};
  std::vector<std::string> missing;
  int missingLine = 0;
  for (std::size_t k = 0; k < kValueCount; ++k) {
    const ReadTrace& t = r.traces[k];
    if (t.missing) {
      if (missing.empty()) missingLine = t.line;
      missing.push_back(kValueNames[k]);
      continue;
    }
    RunOnWarning(r, k);
    if (k == kDomain && t.characters > kept[k]) {
      r.Add(k, Format("the domain name keeps only the first %zu of the %zu characters read",
                      kept[k], t.characters));
    }
    if (t.nulAt && *t.nulAt == 0) {
      r.Add(k, Format("the %s begins with a NUL byte: the server holds it as empty and "
                      "records exit status 1",
                      kValueNames[k]));
    } else if (t.nulAt && *t.nulAt < kept[k]) {
      r.Add(k, Format("a NUL byte ends the %s after %zu characters", kValueNames[k], *t.nulAt));
    }
  }
  if (!missing.empty()) {
    std::string names;
    for (std::size_t i = 0; i < missing.size(); ++i) {
      names += (i == 0 ? "the " : i + 1 == missing.size() ? " and the " : ", the ") + missing[i];
    }
    r.AddAtLine(missingLine, "the file ends before " + names + ": " +
                           (missing.size() == 1 ? "it stays" : "they stay") +
                           " empty, and the server records exit status 1");
  }
}

void CarriageReturnWarnings(const Reading& r) {
  for (std::size_t k = 0; k < kValueCount; ++k) {
    if (r.values[k].empty() || r.values[k].back() != '\r') continue;
    std::string text = Format("the %s keeps the CR of a CR LF line end", kValueNames[k]);
    if (k == kPort) text += Format(" (it still reads as %d)", PortNumber(r.settings));
    r.Add(k, text);
  }
}

// Lines after the four values, when any holds more than blanks.
void RestOfFileWarning(const Reading& r) {
  const ReadTrace& last = r.traces[kHost];
  if (!last.known || last.missing) return;
  const std::string& bytes = r.image.bytes;
  std::size_t start = last.end;
  if (!last.endedAtLineFeed) start = std::min(LineEnd(bytes, start) + 1, bytes.size());
  std::size_t content = bytes.find_first_not_of(" \t\r\n", start);
  if (content == std::string::npos) {
    if (r.image.size == bytes.size()) return;
    content = bytes.size();  // beyond what the checker read
  }
  r.AddAtLine(LineAt(bytes, content),
        "the server reads four values: this line and the lines after it are ignored");
}

void ServerAddressWarning(const Reading& r) {
  const std::string& text = r.checked[kServer];
  if (IsDottedQuad(text) || r.traces[kServer].missing) return;
  r.Add(kServer, "the server address " + Quoted(text) +
                     " is not a dotted IPv4 address: it is only reported in the status "
                     "file, and the socket listens on all addresses");
}

void PortWarnings(const Reading& r) {
  const std::string& text = r.checked[kPort];
  const unsigned bound = BoundPort(r.settings);
  const std::int32_t number = PortNumber(r.settings);
  const char* picks = "the system picks a free port at every start";
  if (text.empty()) {
    r.Add(kPort, std::string("the port is empty: ") + picks);
  } else if (!std::all_of(text.begin(), text.end(), IsDigit)) {
    r.Add(kPort, "the port " + Quoted(text) + " is not a number: the server binds port " +
                     std::to_string(bound) + (bound == 0 ? std::string(", so ") + picks : ""));
  } else if (number == 0) {
    r.Add(kPort, std::string("the port 0 is outside 1 to 65535: ") + picks);
  } else if (number > 65535) {
    r.Add(kPort, Format("the port %d is outside 1 to 65535: the server binds port %u (%d "
                        "modulo 65536)",
                        number, bound, number) +
                     (bound == 0 ? std::string(", so ") + picks : ""));
  }
  if (bound != 0 && bound < r.environment.lowestUnprivilegedPort) {
    r.Add(kPort, Format("the port %u is below %u, which this user may not bind: started by "
                        "this user, the server stops at once",
                        bound, r.environment.lowestUnprivilegedPort));
  }
}

void DomainWarnings(const Reading& r) {
  const std::string& domain = r.checked[kDomain];
  if (domain.empty()) {
    r.Add(kDomain, r.served.everyName
                       ? "the domain name is empty: the server answers for every name"
                       : "the domain name is empty");
    return;
  }
  const std::string quoted = "the domain name " + Quoted(domain);
  const std::string body = AskedDomain(domain);
  if (body.size() < domain.size()) {
    r.Add(kDomain, quoted + " ends in a dot: write it without the final dot");
  }
  const auto dots = std::count(body.begin(), body.end(), '.');
  if (body.empty() || body.front() == '.' || body.back() == '.' ||
      body.find("..") != std::string::npos) {
    r.Add(kDomain, quoted + " has an empty label");
  } else if (dots != 1) {
    r.Add(kDomain, quoted + (dots == 0 ? " has no dot" : " has more than one dot") +
                       ": only two-label domains, such as example.com, are served");
  }
  if (!std::all_of(body.begin(), body.end(),
                   [](char c) { return c == '.' || IsLetterDigitHyphen(c); })) {
    r.Add(kDomain, quoted + " holds characters other than letters, digits and hyphens");
  }
}

void HostAddressWarning(const Reading& r) {
  const std::string& text = r.checked[kHost];
  const std::string answered = Dotted(HostBytes(r.settings));
  if (text.empty()) {
    r.Add(kHost, "the host address is empty: the server answers A with " + answered);
  } else if (!IsDottedQuad(text)) {
    r.Add(kHost, "the host address " + Quoted(text) +
                     " is not four dotted decimal parts of 0 to 255: the server answers A "
                     "with " + answered);
  }
}

// What the answers show that the values alone do not.
void AnswerWarnings(const Reading& r) {
  const ServedAnswers& served = r.served;
  if (!served.domain.empty() && served.a.outcome != Outcome::kAnswer) {
    r.Add(kDomain, "a query for " + served.domain + " gets " + OutcomeText(served.a) +
                       ": the server does not answer for its own domain");
  }
  if (served.ptr.outcome != Outcome::kAnswer) {
    r.Add(served.ptr.outcome == Outcome::kNoRecord ? kDomain : kHost,
          "a PTR query for " + served.reverseName +
              ", the reverse name of the A record's address, gets " + OutcomeText(served.ptr));
  }
}

std::array<std::string, kValueCount> ValuesOf(const ServerSettings& settings) {
  return {TextOf(settings.serverAddress), TextOf(settings.port), TextOf(settings.domainName),
          TextOf(settings.hostAddress)};
}

// ---- Output ----

std::string ServedLine(const ServedAnswer& answer, const std::string& question) {
  if (answer.outcome == Outcome::kAnswer) return answer.data;
  if (answer.outcome == Outcome::kNotAsked || question.empty()) return "none";
  return "none: " + question + " gets " + OutcomeText(answer);
}

std::string DomainLine(const ServedAnswers& served) {
  if (served.everyName) return "empty: every name is answered";
  if (served.domain.empty()) return "none that a query can name";
  return served.domain;
}

std::string OutcomeJson(const ServedAnswer& answer) {
  switch (answer.outcome) {
    case Outcome::kAnswer: return "answer";
    case Outcome::kNoRecord: return "no record";
    case Outcome::kFailure: return RcodeName(answer.rcode);
    case Outcome::kNoReply: return "no reply";
    case Outcome::kNotAsked: break;
  }
  return "not asked";
}

std::string JsonText(const std::string& text) { return "\"" + JsonEscaped(text) + "\""; }

std::string JsonTextOrNull(const std::string& text) {
  return text.empty() ? "null" : JsonText(text);
}

std::string AnswerJson(const ServedAnswer& answer) {
  return "{\"outcome\":" + JsonText(OutcomeJson(answer)) +
         ",\"data\":" + JsonTextOrNull(answer.data) + "}";
}

}  // namespace

CheckEnvironment CurrentCheckEnvironment() {
  CheckEnvironment environment;
  bool mayBindAny = ::geteuid() == 0;
#ifdef __linux__
  constexpr unsigned kNetBindService = 10;  // CAP_NET_BIND_SERVICE
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("CapEff:", 0) == 0) {
      const unsigned long long effective = std::strtoull(line.c_str() + 7, nullptr, 16);
      mayBindAny = ((effective >> kNetBindService) & 1u) != 0;
    }
  }
  std::ifstream lowest("/proc/sys/net/ipv4/ip_unprivileged_port_start");
  std::uint32_t port = 0;
  if (lowest >> port) environment.lowestUnprivilegedPort = port;
#endif
  if (mayBindAny) environment.lowestUnprivilegedPort = 0;
  return environment;
}

SettingsCheck CheckSettingsFile(const std::string& path,
                                const CheckEnvironment& environment) {
  SettingsCheck check;
  check.path = path;
  const FileImage image = ReadImage(path);
  SettingsReadEnds ends;
  ends.fill(-1);
  LoadSettingsFrom(path.c_str(), check.settings, &ends);
  const ReadTraces traces = TraceReads(image, ends);

  const auto values = ValuesOf(check.settings);
  std::array<std::string, kValueCount> checked;
  std::transform(values.begin(), values.end(), checked.begin(), WithoutFinalCr);
  check.served = Serve(check.settings, checked[kDomain]);

  const Reading reading{check.settings, image,   traces,          check.served,
                        environment,    values,  checked,         check.warnings};
  FileWarnings(reading);
  DirectoryWarning(path, reading);
  ReadWarnings(reading);
  CarriageReturnWarnings(reading);
  RestOfFileWarning(reading);
  ServerAddressWarning(reading);
  PortWarnings(reading);
  DomainWarnings(reading);
  HostAddressWarning(reading);
  AnswerWarnings(reading);
  std::stable_sort(check.warnings.begin(), check.warnings.end(),
                   [](const SettingsWarning& a, const SettingsWarning& b) {
                     return a.line < b.line;
                   });

  if (check.settings.exitStatus == kSettingsDefaults) {
    check.exitStatus = kCheckDefaults;
  } else {
    check.exitStatus = check.warnings.empty() ? kCheckClean : kCheckWarnings;
  }
  return check;
}

std::string CheckWarningLines(const SettingsCheck& check) {
  std::string out;
  for (const SettingsWarning& warning : check.warnings) {
    out += DisplayEscaped(check.path);
    if (warning.line > 0) out += ":" + std::to_string(warning.line);
    out += ": " + warning.text + "\n";
  }
  return out;
}

std::string CheckText(const SettingsCheck& check) {
  const ServedAnswers& served = check.served;
  const auto values = ValuesOf(check.settings);
  std::string out = "lumafendns-checkconf: " + DisplayEscaped(check.path) + "\n\n";
  out += "The server will hold:\n";
  for (std::size_t k = 0; k < kValueCount; ++k) {
    out += Format("  %-14s ", kFieldNames[k]) + Quoted(values[k]) + "\n";
  }
  out += Format("  %-14s %d\n\n", "exitStatus", check.settings.exitStatus);

  out += "It will serve:\n";
  out += Format("  %-14s %u%s\n", "UDP port", static_cast<unsigned>(served.udpPort),
                served.udpPort == 0 ? " (the system picks a free port)" : "");
  out += Format("  %-14s ", "domain") + DomainLine(served) + "\n";
  const std::string question = served.domain;
  out += Format("  %-14s ", "A") + ServedLine(served.a, question) + "\n";
  out += Format("  %-14s ", "NS") + ServedLine(served.ns, question) + "\n";
  out += Format("  %-14s ", "MX") + ServedLine(served.mx, question) + "\n";
  out += Format("  %-14s ", "SOA") + ServedLine(served.soa, question) + "\n";
  out += Format("  %-14s ", "PTR") + served.reverseName +
         (served.ptr.outcome == Outcome::kAnswer ? " -> " + served.ptr.data
                                                 : " gets " + OutcomeText(served.ptr)) +
         "\n\n";

  if (check.warnings.empty()) return out + "No warnings.\n";
  out += check.warnings.size() == 1 ? std::string("1 warning:\n")
                                    : Format("%zu warnings:\n", check.warnings.size());
  std::istringstream lines(CheckWarningLines(check));
  std::string line;
  while (std::getline(lines, line)) out += "  " + line + "\n";
  return out;
}

std::string CheckJson(const SettingsCheck& check) {
  const ServedAnswers& served = check.served;
  const auto values = ValuesOf(check.settings);
  std::string out = "{\"file\":" + JsonText(check.path) + ",\"values\":{";
  for (std::size_t k = 0; k < kValueCount; ++k) {
    out += Format("\"%s\":", kFieldNames[k]) + JsonText(values[k]) + ",";
  }
  out += Format("\"exitStatus\":%d},", check.settings.exitStatus);
  out += Format("\"served\":{\"udpPort\":%u,", static_cast<unsigned>(served.udpPort));
  out += "\"domain\":" + JsonTextOrNull(served.domain) + ",";
  out += std::string("\"everyName\":") + (served.everyName ? "true" : "false");
  out += ",\"A\":" + AnswerJson(served.a) + ",\"NS\":" + AnswerJson(served.ns) +
         ",\"MX\":" + AnswerJson(served.mx) + ",\"SOA\":" + AnswerJson(served.soa);
  out += ",\"PTR\":{\"name\":" + JsonText(served.reverseName) +
         ",\"outcome\":" + JsonText(OutcomeJson(served.ptr)) +
         ",\"data\":" + JsonTextOrNull(served.ptr.data) + "}},";
  out += "\"warnings\":[";
  for (std::size_t i = 0; i < check.warnings.size(); ++i) {
    const SettingsWarning& warning = check.warnings[i];
    out += i == 0 ? "{" : ",{";
    out += "\"line\":" + (warning.line > 0 ? std::to_string(warning.line) : "null");
    out += ",\"text\":" + JsonText(warning.text) + "}";
  }
  out += Format("],\"checkStatus\":%d}\n", check.exitStatus);
  return out;
}

}  // namespace lumafendns
