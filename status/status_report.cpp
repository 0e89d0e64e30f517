/*
 * Reads a status file into a record and renders a record as a table, a JSON object or Prometheus
 * text. ReadStatusFile decodes a file of exactly the image's size, or else returns no record but
 * an error text and an exit status. The caller puts the record into a StatusShown, with rates from
 * RatesBetween when it has an earlier reading, or with a probe's result. The three renderers draw
 * on the same lists of counters and settings, so these come in the same order in each. No state is
 * kept between calls: a caller that wants rates must hold the previous record itself.
 */
#include "status/status_report.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <vector>

#include "server/regular_file.h"
#include "tools/json_writer.h"
#include "tools/text.h"

namespace lumafendns {

namespace {

struct Counter {
  const char* name;        // as in the record
  const char* metricType;  // the Prometheus label value
  std::uint32_t value;
  double rate;             // a second, when there are rates
};

// The order here is the order of rows, keys and series in the output. Without rates each rate is
// 0, a filler that the callers do not print. totalCount is left out because each renderer shows it
// separately.
std::vector<Counter> Counters(const StatusRecord& r, const std::optional<StatusRates>& rates) {
  const StatusRates per = rates.value_or(StatusRates{});
  return {{"addressCount", "a", r.addressCount, per.address},
          {"soaCount", "soa", r.soaCount, per.soa},
          {"mxCount", "mx", r.mxCount, per.mx},
          {"nsCount", "ns", r.nsCount, per.ns},
          {"ptrCount", "ptr", r.ptrCount, per.ptr},
          {"otherCount", "other", r.otherCount, per.other}};
}

// 100.0 makes the arithmetic floating point, so large counts do not overflow: 1 of 3 gives 33.3%.
// A total of 0 gives a dash instead of a division by zero.
std::string Share(std::uint32_t value, std::uint32_t total) {
  if (total == 0) return "-";
  return Printed("%.1f%%", 100.0 * value / total);
}

// The three settings texts of the record, with their names in the record
// and as Prometheus labels.
struct SettingsText {
  const char* name;
  const char* label;
  std::string text;
};

std::array<SettingsText, 3> SettingsTexts(const StatusRecord& r) {
  return {{{"serverAddress", "server_address", TextOf(r.serverAddress)},
           {"hostAddress", "host_address", TextOf(r.hostAddress)},
           {"domainName", "domain_name", TextOf(r.domainName)}}};
}

// One metric with its HELP and TYPE lines.
std::string Metric(const char* name, const char* type, const char* help) {
  return Printed("# HELP %s %s\n# TYPE %s %s\n", name, help, name, type);
}

}  // namespace

// Fills the image until it is full or the file ends, then tries for one byte more. record is set
// only when the size fits exactly; otherwise error and exitStatus tell why it is empty.
StatusRead ReadStatusFile(const std::string& path) {
  StatusRead result;
  const std::string shown = DisplayEscaped(path);
  // Never waits on a FIFO or a device: anything but a regular file is
  // refused before a byte is read.
  const OpenedFile opened = OpenRegularFile(path.c_str(), O_RDONLY);
  if (opened.fd < 0) {
    result.exitStatus = kStatusUnreadable;
    result.error = shown + ": " + opened.problem;
    return result;
  }
  const int fd = opened.fd;
  result.modified = opened.info.st_mtime;
  StatusImage image{};
  std::size_t got = 0;
  char extra = 0;
  bool longer = false;
  while (got < image.size()) {
    const ssize_t n = ::read(fd, image.data() + got, image.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Saved first, since close may change errno.
      const int error = errno;
      ::close(fd);
      result.exitStatus = kStatusUnreadable;
      result.error = shown + ": cannot be read: " + std::strerror(error);
      return result;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got == image.size()) longer = ::read(fd, &extra, 1) == 1;
  ::close(fd);
  if (got == 0) {
    result.exitStatus = kStatusNotARecord;
    result.error = shown + ": is empty, not a status record";
  } else if (got < image.size() || longer) {
    result.exitStatus = kStatusNotARecord;
    // A 64-byte file gives "is 64 bytes, not 120 bytes: not a status record", a larger one "is
    // longer than 120 bytes: not a status record".
    result.error = shown + ": is " + (longer ? std::string("longer than") : std::to_string(got) + " bytes, not") +
                   " 120 bytes: not a status record";
  } else {
    result.record = DecodeStatusRecord(image);
  }
  return result;
}

std::optional<StatusRates> RatesBetween(const StatusRecord& earlier,
                                        const StatusRecord& later, double seconds) {
  // A total that went down means the counts began again or wrapped, so no rates are given for that
  // interval.
  if (seconds <= 0 || later.totalCount < earlier.totalCount) return std::nullopt;
  auto rate = [&](std::uint32_t before, std::uint32_t after) {
    // Unsigned subtraction stays right when one counter wraps: from 4294967290 to 4 is 10 queries,
    // which over 5 seconds makes 2 a second.
    return static_cast<std::uint32_t>(after - before) / seconds;  // wraps like the counter
  };
  return StatusRates{rate(earlier.totalCount, later.totalCount),
                     rate(earlier.addressCount, later.addressCount),
                     rate(earlier.soaCount, later.soaCount),
                     rate(earlier.mxCount, later.mxCount),
                     rate(earlier.nsCount, later.nsCount),
                     rate(earlier.ptrCount, later.ptrCount),
                     rate(earlier.otherCount, later.otherCount)};
}

std::string UtcTimeText(std::int64_t seconds) {
  const auto time = static_cast<std::time_t>(seconds);
  std::tm utc{};
  // gmtime_r fails when the year does not fit an int; the bare number of seconds is shown then.
  // The 40 bytes below have room even for a signed ten-digit year.
  if (::gmtime_r(&time, &utc) == nullptr) return Printed("%lld", static_cast<long long>(seconds));
  char text[40];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

std::string StatusText(const StatusShown& shown) {
  const StatusRecord& record = shown.record;
  const bool rates = shown.rates.has_value();
  std::string out = "lumafendns status: " + DisplayEscaped(shown.path) + "\n\n";
  out += Printed("  %-14s %10s %7s", "counter", "queries", "share");
  out += rates ? Printed(" %10s\n", "per second") : "\n";
  // Rows repeat the header's column widths and its test for rates; change both together or the
  // columns no longer line up.
  const auto row = [&](const char* name, std::uint32_t value, double rate) {
    out += Printed("  %-14s %10u %7s", name, value, Share(value, record.totalCount).c_str());
    out += rates ? Printed(" %10.2f\n", rate) : "\n";
  };
  row("totalCount", record.totalCount, rates ? shown.rates->total : 0);
  for (const Counter& counter : Counters(record, shown.rates)) {
    row(counter.name, counter.value, counter.rate);
  }
  out += "\n";
  out += Printed("  %-14s %d\n", "portNumber", record.portNumber);
  for (const SettingsText& setting : SettingsTexts(record)) {
    out += Printed("  %-14s ", setting.name) + DisplayQuoted(setting.text) + "\n";
  }
  // This is the file's modification time, not a field of the record.
  out += Printed("  %-14s ", "lastQuery") + UtcTimeText(shown.lastQuery) + "\n";
  return out;
}

std::string StatusJson(const StatusShown& shown) {
  const StatusRecord& record = shown.record;
  JsonWriter json;
  json.BeginObject().Key("file").String(shown.path);
  json.Key("totalCount").Number(record.totalCount);
  for (const Counter& counter : Counters(record, shown.rates)) {
    json.Key(counter.name).Number(counter.value);
  }
  json.Key("portNumber").Number(record.portNumber);
  for (const SettingsText& setting : SettingsTexts(record)) {
    json.Key(setting.name).String(setting.text);
  }
  json.Key("lastQuery").String(UtcTimeText(shown.lastQuery));
  // rates comes from the second --watch reading on, probe with --probe. Interpret refuses the two
  // options together, so one object holds at most one of them.
  if (shown.rates) {
    json.Key("rates").BeginObject().Key("totalCount").Fixed(shown.rates->total, 3);
    for (const Counter& counter : Counters(record, shown.rates)) {
      json.Key(counter.name).Fixed(counter.rate, 3);
    }
    json.EndObject();
  }
  if (shown.probe) {
    json.Key("probe").BeginObject().Key("up").Bool(shown.probe->answered);
    json.Key("seconds").Fixed(shown.probe->seconds, 6);
    json.Key("line").String(ProbeLine(*shown.probe)).EndObject();
  }
  return json.EndObject().Line();
}

namespace {

// Every series of one server is labelled with its port, so that the
// files of several servers on one host can lie side by side in the node
// exporter's directory.
std::string PortLabel(const std::optional<std::int32_t>& port) {
  return port ? Printed("port=\"%d\"", *port) : std::string();
}

// Ends in a space, ready for the value: port 53 gives lumafendns_up{port="53"} and then the
// number. Without labels the braces are left out too.
std::string Series(const char* name, const std::string& labels) {
  return labels.empty() ? std::string(name) + " " : std::string(name) + "{" + labels + "} ";
}

}  // namespace

std::string StatusPrometheus(const StatusShown& shown) {
  const StatusRecord& record = shown.record;
  const std::string port = PortLabel(record.portNumber);
  std::string out = Metric("lumafendns_queries_total", "counter",
                           "Queries handled, by the type they were counted as.");
  // No rates are passed, as Prometheus derives them from the running counters. The comma before
  // type needs a non-empty port label, which holds because record.portNumber always fills the
  // optional.
  for (const Counter& counter : Counters(record, std::nullopt)) {
    out += Series("lumafendns_queries_total",
                  port + Printed(",type=\"%s\"", counter.metricType)) +
           Printed("%u\n", counter.value);
  }
  out += Metric("lumafendns_status_total", "counter",
                "Datagrams handled, plus 1 for the start-up.");
  out += Series("lumafendns_status_total", port) + Printed("%u\n", record.totalCount);
  out += Metric("lumafendns_port", "gauge", "The UDP and TCP port setting.");
  out += Series("lumafendns_port", port) + Printed("%d\n", record.portNumber);
  out += Metric("lumafendns_info", "gauge", "The settings the server runs with.");
  // The settings travel as labels on a sample whose value is always 1. Escaping keeps a quote or
  // backslash in a text from breaking the label.
  std::string settings = port;
  for (const SettingsText& setting : SettingsTexts(record)) {
    settings += ',';
    settings += setting.label;
    settings += "=\"";
    settings += PrometheusLabelEscaped(setting.text);
    settings += '"';
  }
  out += Series("lumafendns_info", settings) + "1\n";
  if (shown.probe) out += ProbePrometheus(shown.probe, record.portNumber);
  return out;
}

// An empty probe means that none was made: lumafendns_up is 0 and no time is reported. A probe
// without an answer gives 0 as well, but with its seconds.
std::string ProbePrometheus(const std::optional<ProbeResult>& probe,
                            std::optional<std::int32_t> portNumber) {
  const std::string port = PortLabel(portNumber);
  std::string out = Metric("lumafendns_up", "gauge",
                           "1 when the server answered the SOA probe, else 0.");
  out += Series("lumafendns_up", port) + Printed("%d\n", probe && probe->answered ? 1 : 0);
  if (!probe) return out;
  out += Metric("lumafendns_probe_seconds", "gauge",
                "How long the SOA probe took, or waited in vain.");
  out += Series("lumafendns_probe_seconds", port) + Printed("%.6f\n", probe->seconds);
  return out;
}

}  // namespace lumafendns
