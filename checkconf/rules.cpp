/*
 * Turns a Reading into warnings: Warnings runs the check of each rule in kRules, fills the rule's
 * message with the texts of each finding, and lets LineFor pick the line it stands on. The table's
 * order matters twice, as the order of warnings on one line and as the index each warning stores.
 * Nothing at compile time ties the number and order of a message's {} to the fills its check
 * gives, so the two must be changed together. A Reading mostly holds references, so what it refers
 * to must outlive these calls.
 */
#include "checkconf/rules.h"

#include <algorithm>

#include "checkconf/rule_checks.h"

namespace lumafendns {

namespace {

using namespace rule_checks;

// A message's {} are filled, in turn, with the texts its check finds.
constexpr Rule kRules[] = {
    // The file and its directory.
    {RuleLine::kFile, NotRegular, "{}"},
    {RuleLine::kFile, Untrusted,
     "{}: the server reads no settings file that a user other than root and the one it runs as "
     "could have planted or changed"},
    {RuleLine::kFile, Unreadable,
     "cannot be read{}: the server runs with the defaults and records exit status 2"},
    {RuleLine::kFile, OpenDirectory,
     "its directory {} is {}: whoever can write there can replace the settings file"},
    {RuleLine::kFile, NoUserToDropTo,
     "the user {} does not exist: started as root, the server serves as root (create it as a "
     "system user)"},
    {RuleLine::kFile, UserLookupFails,
     "{}: started as root, the server stops at once with exit status 4"},
    // How the four reads went.
    {RuleLine::kValue, HostLineRunsOn,
     "{} runs on: {} characters are read as the host address, the other {} are ignored"},
    {RuleLine::kValue, LineRunsOnIntoNext,
     "{} runs on: {} characters are read as the {}, the other {} as the {}"},
    {RuleLine::kValue, LineFeedRunsOn,
     "{} runs on: its {} characters are read as the {}, its line feed as the {}"},
    {RuleLine::kDomain, DomainCut,
     "the domain name keeps only the first {} of the {} characters read"},
    {RuleLine::kValue, NulFirst,
     "the {} begins with a NUL byte: the server holds it as empty and records exit status 1"},
    {RuleLine::kValue, NulInside, "a NUL byte ends the {} after {} characters"},
    {RuleLine::kFound, EndsEarly,
     "the file ends before {}: {} empty, and the server records exit status 1"},
    {RuleLine::kValue, KeepsCr, "the {} keeps the CR of a CR LF line end{}"},
    {RuleLine::kFound, MoreThanFourValues,
     "the server reads four values: this line and the lines after it are ignored"},
    // The values.
    {RuleLine::kServerAddress, ServerAddressNotDotted,
     "the server address {} is not a dotted IPv4 address: it is only reported in the "
     "status file, and the socket listens on all addresses"},
    {RuleLine::kPort, PortEmpty, "the port is empty: the system picks a free port at every start"},
    {RuleLine::kPort, PortNotANumber, "the port {} is not a number: the server binds port {}{}"},
    {RuleLine::kPort, PortZero,
     "the port 0 is outside 1 to 65535: the system picks a free port at every start"},
    {RuleLine::kPort, PortAboveRange,
     "the port {} is outside 1 to 65535: the server binds port {} ({} modulo 65536){}"},
    {RuleLine::kPort, PortPrivileged,
     "the port {} is below {}, which this user may not bind: started by this user, the "
     "server stops at once"},
    {RuleLine::kDomain, DomainEmpty, "the domain name is empty{}"},
    {RuleLine::kDomain, DomainFinalDot, "the domain name {} ends in a dot: write it without the final dot"},
    {RuleLine::kDomain, DomainEmptyLabel, "the domain name {} has an empty label"},
    {RuleLine::kDomain, DomainNoDot,
     "the domain name {} has no dot: only two-label domains, such as example.com, are served"},
    {RuleLine::kDomain, DomainManyDots,
     "the domain name {} has more than one dot: only two-label domains, such as example.com, "
     "are served"},
    {RuleLine::kDomain, DomainCharacters,
     "the domain name {} holds characters other than letters, digits and hyphens"},
    {RuleLine::kHost, HostEmpty, "the host address is empty: the server answers A with {}"},
    {RuleLine::kHost, HostNotDotted,
     "the host address {} is not four dotted decimal parts of 0 to 255: the server answers A "
     "with {}"},
    {RuleLine::kDomain, ExampleDomain,
     "the settings are still the shipped example: {} is a domain kept for examples"},
    {RuleLine::kDomain, ReservedDomain,
     "the domain name {}: resolvers on the internet never ask this server for it"},
    {RuleLine::kHost, ShippedHostAddress,
     "the settings are still the shipped example: {} lies in {}, a block kept for "
     "documentation"},
    {RuleLine::kHost, DocumentationAddress,
     "the host address {} lies in {}, a block kept for documentation: resolvers on the "
     "internet cannot reach it"},
    // The answers.
    {RuleLine::kDomain, DomainUnanswered,
     "a query for {} gets {}: the server does not answer for its own domain"},
    {RuleLine::kDomain, NameServerUnanswered,
     "{}, the name server that every answer names, gets {}{}"},
    {RuleLine::kDomain, MailExchangerUnanswered,
     "{}, the mail exchanger that the MX record names, gets {}{}"},
    {RuleLine::kDomain, AcmeChallengeUnanswered,
     "{}, which certificate authorities ask in a DNS challenge, gets {}: {}{}"},
    {RuleLine::kValue, PointerUnanswered,
     "a PTR query for {}, the reverse name of the A record's address, gets {}"},
};

// Replaces each {} from left to right with the next fill. "a NUL byte ends the {} after {}
// characters" with "port" and "3" gives "a NUL byte ends the port after 3 characters". Inserted
// text is not scanned again, so a {} inside a value from the file stays as it is. With too few
// fills the remaining {} are printed literally, which is why checks pass an empty text for an
// optional part; surplus fills are dropped.
std::string Filled(std::string_view message, const std::vector<std::string>& fills) {
  std::string text;
  std::size_t next = 0;
  for (std::size_t at = 0; at < message.size(); ++at) {
    // On the last character the comparison sees a single character, which cannot equal "{}", so it
    // never reads past the end.
    if (message.compare(at, 2, "{}") == 0 && next < fills.size()) {
      text += fills[next++];
      // Steps over the closing brace; the loop's own increment then moves on to the text after it.
      ++at;
    } else {
      text += message[at];
    }
  }
  return text;
}

// Translates a rule's kind of line into a number. Only kValue and kFound look at the finding, the
// first taking `at` as a value index and the second as the line itself.
int LineFor(const Reading& reading, RuleLine line, const Finding& finding) {
  switch (line) {
    case RuleLine::kFile: return 0;
    case RuleLine::kServerAddress: return reading.LineOf(kServer);
    case RuleLine::kPort: return reading.LineOf(kPort);
    case RuleLine::kDomain: return reading.LineOf(kDomain);
    case RuleLine::kHost: return reading.LineOf(kHost);
    case RuleLine::kValue: return reading.LineOf(finding.at);
    // Leaves the switch so that the return below also covers a value outside the enumeration.
    case RuleLine::kFound: break;
  }
  return static_cast<int>(finding.at);
}

}  // namespace

int Reading::LineOf(std::size_t k) const {
  if (traces[k].known) return traces[k].line;
  return Defaults() ? 0 : static_cast<int>(k) + 1;
}

// The table is constant with static storage, so the span stays valid for the whole run, and
// SettingsWarning::rule is an index into it.
std::span<const Rule> SettingsRules() { return kRules; }

std::vector<SettingsWarning> Warnings(const Reading& reading) {
  std::vector<SettingsWarning> warnings;
  for (std::size_t r = 0; r < std::size(kRules); ++r) {
    const Rule& rule = kRules[r];
    // The vector the check returns lives until the loop ends, so the references to its findings
    // hold. An empty vector means the rule has nothing to warn of.
    for (const Finding& finding : rule.check(reading)) {
      warnings.push_back({LineFor(reading, rule.line, finding), Filled(rule.message, finding.fills), r});
    }
  }
  // The sort must be stable, because it compares lines only. Warnings on one line then keep the
  // order of the table and, within one rule, the order of its findings.
  std::stable_sort(warnings.begin(), warnings.end(),
                   [](const SettingsWarning& a, const SettingsWarning& b) { return a.line < b.line; });
  return warnings;
}

}  // namespace lumafendns
