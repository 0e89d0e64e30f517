// The checks of the file, its directory, and how the server's four reads
// went through it.
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "checkconf/rule_checks.h"
#include "server/directory_safety.h"
#include "tools/text.h"

namespace lumafendns::rule_checks {

namespace {

// What `at` means depends on the rule's RuleLine: a value index for kValue, a line number for
// kFound. LineFor ignores it for the other kinds, so file checks pass 0.
Findings One(std::size_t at, std::vector<std::string> fills) {
  return {Finding{at, std::move(fills)}};
}

std::string Count(std::size_t n) { return std::to_string(n); }

// The characters each value can hold, as the server keeps them.
std::array<std::size_t, kValueCount> Kept(const ServerSettings& s) {
  // One element of each field is left out, so a field of 16 elements counts as holding 15
  // characters. DomainCut and NulInside compare against these counts.
  return {s.serverAddress.size() - 1, s.port.size() - 1, s.domainName.size() - 1,
          s.hostAddress.size() - 1};
}

// "the line of 20 characters", or "the rest of the line, 4 characters,".
std::string RunOnSubject(const ReadTrace& t) {
  return t.startsLine ? Printed("the line of %zu characters", t.lineRest)
                      : Printed("the rest of the line, %zu characters,", t.lineRest);
}

// Each value whose read stopped at its limit inside a line, and that
// `runsOn` accepts.
template <typename Accept>
Findings RanOn(const Reading& r, Accept runsOn) {
  // The fills must come in the order of the message's {}. A port line of 20 characters with 15
  // read gives "the line of 20 characters", "15", "port", "5", "domain name". The host address has
  // no next value, so it gives three fills, and a line that fits exactly leaves out the count of
  // the rest.
  Findings found;
  for (std::size_t k = 0; k < kValueCount; ++k) {
    const ReadTrace& t = r.traces[k];
    if (!t.ranOn || !runsOn(k, t)) continue;
    std::vector<std::string> fills{RunOnSubject(t), Count(t.characters)};
    if (k != kHost) fills.push_back(kValueNames[k]);
    // The comparison also keeps this unsigned subtraction from wrapping.
    if (t.lineRest > t.characters) fills.push_back(Count(t.lineRest - t.characters));
    if (k != kHost) fills.push_back(kValueNames[k + 1]);
    found.push_back({k, std::move(fills)});
  }
  return found;
}

}  // namespace

Findings NotRegular(const Reading& r) {
  if (!r.image.notRegular) return {};
  return One(0, {r.image.problem});
}

Findings Untrusted(const Reading& r) {
  if (!r.image.untrusted) return {};
  return One(0, {r.image.problem});
}

Findings Unreadable(const Reading& r) {
  // The trigger is how the server's own load ended, not the image, so the image may hold no reason
  // at all.
  if (!r.Defaults()) return {};
  // The rules for NotRegular and Untrusted already print the full problem, so those two cases get
  // a short phrase here.
  const std::string reason = r.image.notRegular ? "not a regular file"
                             : r.image.untrusted ? "another user could have changed it"
                                                 : r.image.problem;
  // The fill brings its own leading space and brackets, and an empty one lets the message read
  // "cannot be read: the server runs...".
  return One(0, {reason.empty() ? "" : " (" + reason + ")"});
}

Findings OpenDirectory(const Reading& r) {
  const std::filesystem::path parent = std::filesystem::path(r.path).parent_path();
  // A bare file name such as "settings.txt" has an empty parent path and stands for the working
  // directory.
  const std::string directory = parent.empty() ? std::string(".") : parent.string();
  const std::string reason = UnsafeDirectoryReason(directory.c_str(), ::geteuid());
  if (reason.empty()) return {};
  return One(0, {DisplayEscaped(directory), reason});
}

Findings NoUserToDropTo(const Reading& r) {
  const CheckEnvironment& e = r.environment;
  // dropUser means something only when dropsTo is set. A missing user and a failed lookup are kept
  // apart because the server goes on as root after the first and stops after the second.
  if (e.dropsTo.empty() || e.dropUser.result != UserLookup::Result::kNone) return {};
  return One(0, {e.dropsTo});
}

Findings UserLookupFails(const Reading& r) {
  const CheckEnvironment& e = r.environment;
  if (e.dropsTo.empty() || e.dropUser.result != UserLookup::Result::kFailed) return {};
  return One(0, {LookupFailure(e.dropsTo.c_str(), e.dropUser.error)});
}

Findings HostLineRunsOn(const Reading& r) {
  return RanOn(r, [](std::size_t k, const ReadTrace& t) {
    return k == kHost && t.lineRest > t.characters;
  });
}

Findings LineRunsOnIntoNext(const Reading& r) {
  return RanOn(r, [](std::size_t k, const ReadTrace& t) {
    return k != kHost && t.lineRest > t.characters;
  });
}

Findings LineFeedRunsOn(const Reading& r) {
  return RanOn(r, [](std::size_t k, const ReadTrace& t) {
    // The limit fell exactly on the end of the line, so only the line feed is left and the next
    // read takes it. A host line that fits exactly matches none of the three checks, since no read
    // follows it.
    return k != kHost && t.lineRest == t.characters;
  });
}

Findings DomainCut(const Reading& r) {
  // The read can take more characters than the field keeps. With 70 read and 63 kept, the fills
  // are "63" and "70".
  const std::size_t kept = Kept(r.settings)[kDomain];
  const ReadTrace& t = r.traces[kDomain];
  if (t.characters <= kept) return {};
  return One(kDomain, {Count(kept), Count(t.characters)});
}

Findings NulFirst(const Reading& r) {
  Findings found;
  for (std::size_t k = 0; k < kValueCount; ++k) {
    // An empty optional is not equal to 0, so a value without a NUL byte gives nothing.
    if (r.traces[k].nulAt == 0u) found.push_back({k, {kValueNames[k]}});
  }
  return found;
}

Findings NulInside(const Reading& r) {
  Findings found;
  const auto kept = Kept(r.settings);
  for (std::size_t k = 0; k < kValueCount; ++k) {
    const std::optional<std::size_t> at = r.traces[k].nulAt;
    // Offset 0 belongs to NulFirst. A NUL byte at or beyond the kept length shortens nothing,
    // because the value is cut before it.
    if (at && *at > 0 && *at < kept[k]) found.push_back({k, {kValueNames[k], Count(*at)}});
  }
  return found;
}

Findings EndsEarly(const Reading& r) {
  std::vector<std::size_t> missing;
  for (std::size_t k = 0; k < kValueCount; ++k) {
    if (r.traces[k].missing) missing.push_back(k);
  }
  if (missing.empty()) return {};
  std::string names;
  for (std::size_t i = 0; i < missing.size(); ++i) {
    // Three names join as "the port, the domain name and the host address", two with just " and
    // the ".
    names += i == 0 ? "the " : i + 1 == missing.size() ? " and the " : ", the ";
    names += kValueNames[missing[i]];
  }
  // This rule uses kFound, so the finding carries the line of the first missing value, not its
  // index.
  const auto line = static_cast<std::size_t>(r.traces[missing.front()].line);
  return One(line, {names, missing.size() == 1 ? "it stays" : "they stay"});
}

Findings KeepsCr(const Reading& r) {
  Findings found;
  for (std::size_t k = 0; k < kValueCount; ++k) {
    // This looks at `values`, since `checked` has already lost the final CR.
    if (r.values[k].empty() || r.values[k].back() != '\r') continue;
    found.push_back({k, {kValueNames[k], k == kPort ? Printed(" (it still reads as %d)",
                                                               PortNumber(r.settings))
                                                    : ""}});
  }
  return found;
}

// Lines after the four values, when any holds more than blanks.
Findings MoreThanFourValues(const Reading& r) {
  const ReadTrace& last = r.traces[kHost];
  if (!last.known || last.missing) return {};
  const std::string& bytes = r.image.bytes;
  std::size_t start = last.end;
  // When the host read stopped inside its line, the rest of that line is HostLineRunsOn's matter
  // and is skipped here. The minimum keeps the start within the bytes when no line feed follows.
  if (!last.endedAtLineFeed) start = std::min(LineEnd(bytes, start) + 1, bytes.size());
  std::size_t content = bytes.find_first_not_of(" \t\r\n", start);
  if (content == std::string::npos) {
    // Equal sizes mean the whole file was seen and held only blanks after the values.
    if (r.image.size == bytes.size()) return {};
    content = bytes.size();  // beyond what the checker read
  }
  return One(static_cast<std::size_t>(LineAt(bytes, content)), {});
}

}  // namespace lumafendns::rule_checks
