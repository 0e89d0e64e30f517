#include "status/status_report.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

namespace lumafendns {

namespace {

struct Counter {
  const char* name;        // as in the record
  const char* metricType;  // the Prometheus label value
  std::uint32_t value;
};

std::vector<Counter> Counters(const StatusRecord& r) {
  return {{"addressCount", "a", r.addressCount}, {"soaCount", "soa", r.soaCount},
          {"mxCount", "mx", r.mxCount},          {"nsCount", "ns", r.nsCount},
          {"ptrCount", "ptr", r.ptrCount},       {"otherCount", "other", r.otherCount}};
}

std::vector<double> RateValues(const StatusRates& rates) {
  return {rates.address, rates.soa, rates.mx, rates.ns, rates.ptr, rates.other};
}

std::string Format(const char* format, auto... values) {
  char line[256];
  std::snprintf(line, sizeof line, format, values...);
  return line;
}

std::string Share(std::uint32_t value, std::uint32_t total) {
  if (total == 0) return "-";
  return Format("%.1f%%", 100.0 * value / total);
}

// A text field up to its first NUL, or its whole width.
template <std::size_t Width>
std::string TextOf(const std::array<char, Width>& field) {
  return std::string(field.data(), strnlen(field.data(), Width));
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

// A text with quote and backslash escaped by a backslash, and every byte
// that is not printable ASCII written as `unprintable` gives it.
template <typename Unprintable>
std::string QuoteEscaped(const std::string& text, Unprintable unprintable) {
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20 || byte > 0x7E) {
      out += unprintable(byte);
    } else {
      out += c;
    }
  }
  return out;
}

// A Prometheus label value: line feed escaped as the format requires, other
// unprintable bytes written out as the text \xHH.
std::string LabelEscaped(const std::string& text) {
  return QuoteEscaped(text, [](unsigned char byte) {
    return byte == '\n' ? std::string("\\n") : Format("\\\\x%02x", byte);
  });
}

}  // namespace

std::string DisplayEscaped(const std::string& text) {
  return QuoteEscaped(text, [](unsigned char byte) {
    switch (byte) {
      case '\r': return std::string("\\r");
      case '\n': return std::string("\\n");
      case '\t': return std::string("\\t");
      default: return Format("\\x%02x", byte);
    }
  });
}

std::string JsonEscaped(const std::string& text) {
  return QuoteEscaped(text, [](unsigned char byte) { return Format("\\u%04x", byte); });
}

StatusRead ReadStatusFile(const std::string& path) {
  StatusRead result;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    result.exitStatus = kStatusUnreadable;
    result.error = path + ": " + std::strerror(errno);
    return result;
  }
  struct stat info {};
  if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
    ::close(fd);
    result.exitStatus = kStatusUnreadable;
    result.error = path + ": is a directory, not a status file";
    return result;
  }
  StatusImage image{};
  std::size_t got = 0;
  char extra = 0;
  bool longer = false;
  while (got < image.size()) {
    const ssize_t n = ::read(fd, image.data() + got, image.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int error = errno;
      ::close(fd);
      result.exitStatus = kStatusUnreadable;
      result.error = path + ": cannot be read: " + std::strerror(error);
      return result;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got == image.size()) longer = ::read(fd, &extra, 1) == 1;
  ::close(fd);
  if (got == 0) {
    result.exitStatus = kStatusNotARecord;
    result.error = path + ": is empty, not a status record";
  } else if (got < image.size() || longer) {
    result.exitStatus = kStatusNotARecord;
    result.error = path + ": is " + (longer ? std::string("longer than") : std::to_string(got) + " bytes, not") +
                   " 120 bytes: not a status record";
  } else {
    result.record = DecodeStatusRecord(image);
  }
  return result;
}

std::optional<StatusRates> RatesBetween(const StatusRecord& earlier,
                                        const StatusRecord& later, double seconds) {
  if (seconds <= 0 || later.totalCount < earlier.totalCount) return std::nullopt;
  auto rate = [&](std::uint32_t before, std::uint32_t after) {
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

std::string StatusText(const std::string& path, const StatusRecord& record,
                       const std::optional<StatusRates>& rates) {
  std::string out = "lumafendns status: " + path + "\n\n";
  out += Format("  %-14s %10s %7s", "counter", "queries", "share");
  out += rates ? Format(" %10s\n", "per second") : "\n";
  const auto row = [&](const char* name, std::uint32_t value, std::optional<double> rate) {
    out += Format("  %-14s %10u %7s", name, value, Share(value, record.totalCount).c_str());
    out += rate ? Format(" %10.2f\n", *rate) : "\n";
  };
  row("totalCount", record.totalCount, rates ? std::optional(rates->total) : std::nullopt);
  const auto counters = Counters(record);
  const auto values = rates ? RateValues(*rates) : std::vector<double>{};
  for (std::size_t i = 0; i < counters.size(); ++i) {
    row(counters[i].name, counters[i].value,
        rates ? std::optional(values[i]) : std::nullopt);
  }
  out += "\n";
  out += Format("  %-14s %d\n", "portNumber", record.portNumber);
  for (const SettingsText& setting : SettingsTexts(record)) {
    out += Format("  %-14s \"", setting.name) + DisplayEscaped(setting.text) + "\"\n";
  }
  return out;
}

std::string StatusJson(const std::string& path, const StatusRecord& record,
                       const std::optional<StatusRates>& rates) {
  std::string out = "{\"file\":\"" + JsonEscaped(path) + "\"";
  out += Format(",\"totalCount\":%u", record.totalCount);
  for (const Counter& counter : Counters(record)) {
    out += Format(",\"%s\":%u", counter.name, counter.value);
  }
  out += Format(",\"portNumber\":%d", record.portNumber);
  for (const SettingsText& setting : SettingsTexts(record)) {
    out += Format(",\"%s\":\"", setting.name) + JsonEscaped(setting.text) + "\"";
  }
  if (rates) {
    out += Format(",\"rates\":{\"totalCount\":%.3f", rates->total);
    const auto counters = Counters(record);
    const auto values = RateValues(*rates);
    for (std::size_t i = 0; i < counters.size(); ++i) {
      out += Format(",\"%s\":%.3f", counters[i].name, values[i]);
    }
    out += "}";
  }
  return out + "}\n";
}

std::string StatusPrometheus(const StatusRecord& record) {
  std::string out;
  out += "# HELP lumafendns_queries_total Queries handled, by the type they were counted as.\n";
  out += "# TYPE lumafendns_queries_total counter\n";
  for (const Counter& counter : Counters(record)) {
    out += Format("lumafendns_queries_total{type=\"%s\"} %u\n", counter.metricType, counter.value);
  }
  out += "# HELP lumafendns_status_total Datagrams handled, plus 1 for the start-up.\n";
  out += "# TYPE lumafendns_status_total counter\n";
  out += Format("lumafendns_status_total %u\n", record.totalCount);
  out += "# HELP lumafendns_port The UDP port setting.\n";
  out += "# TYPE lumafendns_port gauge\n";
  out += Format("lumafendns_port %d\n", record.portNumber);
  out += "# HELP lumafendns_info The settings the server runs with.\n";
  out += "# TYPE lumafendns_info gauge\n";
  const char* separator = "lumafendns_info{";
  for (const SettingsText& setting : SettingsTexts(record)) {
    out += separator + std::string(setting.label) + "=\"" + LabelEscaped(setting.text) + "\"";
    separator = ",";
  }
  out += "} 1\n";
  return out;
}

}  // namespace lumafendns
