#include "extension_properties.h"

#include <algorithm>
#include <sstream>
#include <vector>

namespace lumafendns::check {

namespace {

// The bytes of an OPT record's data as the reader writes them.
std::vector<std::uint8_t> OptBytes(const std::string& data) {
  std::vector<std::uint8_t> bytes;
  std::istringstream in(data);
  unsigned value = 0;
  while (in >> value) bytes.push_back(static_cast<std::uint8_t>(value));
  return bytes;
}

enum class Cookie : std::uint8_t { kNone, kGood, kBad };

// The COOKIE option among the options: good when it is the only one and
// holds 8, or 16 to 40, bytes; options after one that runs past the data
// are not read.
Cookie CookieIn(const std::vector<std::uint8_t>& data, std::vector<std::uint8_t>& client) {
  Cookie cookie = Cookie::kNone;
  for (std::size_t at = 0; at + 4 <= data.size();) {
    const unsigned code = data[at] << 8 | data[at + 1];
    const std::size_t length = static_cast<std::size_t>(data[at + 2] << 8 | data[at + 3]);
    at += 4;
    const bool fits = at + length <= data.size();
    if (code == 10) {
      const bool good = fits && cookie == Cookie::kNone &&
                        (length == 8 || (length >= 16 && length <= 40));
      cookie = good ? Cookie::kGood : Cookie::kBad;
      if (good) client.assign(data.begin() + static_cast<std::ptrdiff_t>(at),
                              data.begin() + static_cast<std::ptrdiff_t>(at + 8));
    }
    if (!fits) break;
    at += length;
  }
  return cookie;
}

// The query's OPT as the independent reader sees it: known only when it
// reads the whole query, which is stricter than the server.
struct QueryOpt {
  bool known = false;
  bool valid = false;  // one OPT, owned by the root, in the additional section
  bool dnssecOk = false;
  std::uint8_t version = 0;
  bool signedQuery = false;   // a TSIG anywhere
  bool tsigInPlace = false;   // one TSIG, the last record, in the additional section
  Cookie cookie = Cookie::kNone;
  std::vector<std::uint8_t> clientCookie;
};

QueryOpt ReadQueryOpt(const ReceiveBuffer& query, std::size_t size) {
  QueryOpt opt;
  ReadMessage read;
  if (!ReadWholeMessage(query.data(), size, read).empty() || read.counts[0] != 1) return opt;
  opt.known = true;
  std::size_t opts = 0;
  std::size_t tsigs = 0;
  const std::size_t additionalFrom = read.counts[1] + read.counts[2];
  for (std::size_t i = 0; i < read.records.size(); ++i) {
    const ReadRecord& record = read.records[i];
    if (record.type == kTsig) {
      opt.signedQuery = true;
      ++tsigs;
      opt.tsigInPlace = i >= additionalFrom && i + 1 == read.records.size();
    }
    if (record.type != kOpt) continue;
    ++opts;
    opt.valid = i >= additionalFrom && record.owner == ".";
    opt.version = static_cast<std::uint8_t>(record.ttl >> 16);
    opt.dnssecOk = (record.ttl & 0x8000) != 0;
    opt.cookie = CookieIn(OptBytes(record.data), opt.clientCookie);
  }
  opt.valid = opt.valid && opts == 1;
  opt.tsigInPlace = opt.tsigInPlace && tsigs == 1;
  return opt;
}

// The answer OPT's options: none, or one COOKIE option of the query's
// client cookie and a 16-byte server cookie of version 1, there exactly
// when the query's COOKIE option is well formed. A malformed one is a
// format error, once the signature and the version have been looked at.
std::string CookieViolation(const ReadRecord& record, const QueryOpt& queryOpt,
                            std::uint16_t flags) {
  const std::vector<std::uint8_t> data = OptBytes(record.data);
  if (!data.empty()) {
    const std::vector<std::uint8_t> head{0, 10, 0, 24};
    if (data.size() != 28 || !std::equal(head.begin(), head.end(), data.begin())) {
      return "an OPT option other than one COOKIE option of a 16-byte server cookie";
    }
    if (data[12] != 1 || data[13] != 0 || data[14] != 0 || data[15] != 0) {
      return "a server cookie not of version 1 with its reserved bytes zero";
    }
  }
  if (!queryOpt.known || !queryOpt.valid) return "";
  const bool cookieDue = queryOpt.cookie == Cookie::kGood;
  if (data.empty() == cookieDue) {
    return cookieDue ? "no COOKIE option for a well-formed one" : "a COOKIE option for a query without a well-formed one";
  }
  if (cookieDue && !std::equal(queryOpt.clientCookie.begin(), queryOpt.clientCookie.end(),
                               data.begin() + 4)) {
    return "the client cookie is not the query's";
  }
  const bool checkedBefore = queryOpt.signedQuery || queryOpt.version != 0;
  if (queryOpt.cookie == Cookie::kBad && !checkedBefore && (flags & 0x0F) != 1) {
    return "no format error for a malformed COOKIE option";
  }
  return "";
}

// The answer's OPT: last, or last before a TSIG; payload 1232, no options
// but the COOKIE option, the query's DO bit and no other flag; there
// exactly when the query's is valid.
std::string OptViolation(const ReadMessage& message, const QueryOpt& queryOpt) {
  const std::vector<ReadRecord>& records = message.records;
  std::size_t opts = 0;
  for (std::size_t i = 0; i < records.size(); ++i) {
    const ReadRecord& record = records[i];
    if (record.type != kOpt) continue;
    ++opts;
    const bool last = i + 1 == records.size() ||
                      (i + 2 == records.size() && records[i + 1].type == kTsig);
    const bool badVersion = (record.ttl >> 24) == 1;
    if (!last || record.owner != "." || record.rclass != 1232 ||
        (record.ttl & 0x00FF7FFF) != 0 || (record.ttl >> 24) > 1) {
      return "an OPT record out of shape";
    }
    if (const std::string cookie = CookieViolation(record, queryOpt, message.flags);
        !cookie.empty()) {
      return cookie;
    }
    if (queryOpt.known && ((record.ttl & 0x8000) != 0) != queryOpt.dnssecOk) {
      return "the OPT record's DO bit is not the query's";
    }
    // A signed query is answered NOTAUTH before its version is looked at,
    // and that answer's OPT carries extended code 0.
    const bool versionRefused = queryOpt.version != 0 && !queryOpt.signedQuery;
    if (queryOpt.known && badVersion != versionRefused) {
      return "BADVERS where the version is 0 or the query is signed, or none where it is due";
    }
  }
  if (opts > 1) return "more than one OPT record";
  if (opts == 1 && queryOpt.known && !queryOpt.valid) return "an OPT for a query without a valid one";
  const bool formatError = (message.flags & 0x0F) == 1;
  if (opts == 0 && queryOpt.known && queryOpt.valid && !formatError && !queryOpt.signedQuery) {
    return "no OPT for a query with a valid one";
  }
  const bool tsigMisplaced = queryOpt.signedQuery && !queryOpt.tsigInPlace;
  if (opts == 0 && queryOpt.known && queryOpt.valid && tsigMisplaced) {
    return "no OPT on the format error of a TSIG out of its place";
  }
  return "";
}

// A TSIG out of its place gets the format error; NOTAUTH is only for a
// signature last in the additional section. Known only where the
// independent reader reads the whole query.
std::string TsigViolation(const ReadMessage& message, const QueryOpt& queryOpt) {
  const std::uint16_t rcode = message.flags & 0x0F;
  if (rcode == 9 && queryOpt.known && !queryOpt.tsigInPlace) {
    return "NOTAUTH for a query without a TSIG in its place";
  }
  if (queryOpt.known && queryOpt.signedQuery && !queryOpt.tsigInPlace && rcode != 1) {
    return "no format error for a TSIG out of its place";
  }
  return "";
}

}  // namespace

std::string ExtensionViolation(const ReadMessage& message, const ReceiveBuffer& query,
                               std::size_t size) {
  const QueryOpt queryOpt = ReadQueryOpt(query, size);
  if (std::string violation = OptViolation(message, queryOpt); !violation.empty()) {
    return violation;
  }
  return TsigViolation(message, queryOpt);
}

}  // namespace lumafendns::check
