// The checks of the four values, and of what the server answers with them.
#include <algorithm>
#include <string_view>

#include "checkconf/rule_checks.h"
#include "tools/text.h"
#include "wire/message_view.h"

namespace lumafendns::rule_checks {

namespace {

// Leaves at as 0, which suits the rules whose own RuleLine already gives the line. A rule of kind
// kValue has to name its value, so PointerUnanswered builds its Finding itself.
Findings One(std::vector<std::string> fills) { return {Finding{0, std::move(fills)}}; }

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
    // A part takes at most three digits, so value stays at or below 999 and cannot overflow. In
    // 1234.1.1.1 the part 123 is read, and the 4 after it then fails the test for a dot.
    while (i < text.size() && IsDigit(text[i]) && i - start < 3) {
      value = value * 10 + static_cast<unsigned>(text[i] - '0');
      ++i;
    }
    const std::size_t length = i - start;
    if (length == 0 || (length > 1 && text[start] == '0') || value > 255) return false;
    ++parts;
    // The text may end only right after the fourth part: 1.2.3 ends with parts at 3, and in
    // 1.2.3.4. the dot after the fourth part is refused below.
    if (i == text.size()) return parts == 4;
    if (text[i] != '.' || parts == 4) return false;
    ++i;
  }
}

std::string Dotted(const AddressBytes& bytes) {
  return Printed("%u.%u.%u.%u", bytes[0], bytes[1], bytes[2], bytes[3]);
}

const char kPicksAPort[] = "the system picks a free port at every start";

// ", so the system picks ..." when the server binds port 0.
std::string PicksWhenZero(unsigned bound) {
  return bound == 0 ? std::string(", so ") + kPicksAPort : "";
}

// Signs and spaces make this false. The port checks split on it: PortNotANumber takes the texts
// that fail, PortZero and PortAboveRange those that pass.
bool IsNumber(const std::string& text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), IsDigit);
}

// The domain name's text without a final dot, when it has labels to check.
std::string DomainBody(const Reading& r) { return AskedDomain(r.checked[kDomain]); }

// The body comes without its final dot, so a dot still at its end is a second one: example.com..
// has an empty label, example.com. has none.
bool HasEmptyLabel(const std::string& body) {
  return body.empty() || body.front() == '.' || body.back() == '.' ||
         body.find("..") != std::string::npos;
}

long Dots(const std::string& body) { return std::count(body.begin(), body.end(), '.'); }

// A domain check that applies to a domain name that is not empty.
template <typename Applies>
Findings DomainFinding(const Reading& r, Applies applies) {
  // The empty name is left to DomainEmpty. The test sees the body without a final dot, while the
  // warning quotes the name with it.
  const std::string& domain = r.checked[kDomain];
  if (domain.empty() || !applies(DomainBody(r))) return {};
  return One({DisplayQuoted(domain)});
}

struct AddressBlock {
  std::uint8_t a, b, c;
  const char* text;
};
// The three blocks kept for documentation.
constexpr AddressBlock kDocumentationBlocks[] = {
    {192, 0, 2, "192.0.2.0/24"}, {198, 51, 100, "198.51.100.0/24"}, {203, 0, 113, "203.0.113.0/24"}};

}  // namespace

// A missing value is skipped here, since an empty text would fail IsDottedQuad as well.
Findings ServerAddressNotDotted(const Reading& r) {
  if (IsDottedQuad(r.checked[kServer]) || r.traces[kServer].missing) return {};
  return One({DisplayQuoted(r.checked[kServer])});
}

Findings PortEmpty(const Reading& r) {
  return r.checked[kPort].empty() ? One({}) : Findings{};
}

Findings PortNotANumber(const Reading& r) {
  const std::string& text = r.checked[kPort];
  if (text.empty() || IsNumber(text)) return {};
  const unsigned bound = BoundPort(r.settings);
  return One({DisplayQuoted(text), std::to_string(bound), PicksWhenZero(bound)});
}

Findings PortZero(const Reading& r) {
  return IsNumber(r.checked[kPort]) && PortNumber(r.settings) == 0 ? One({}) : Findings{};
}

// Looks at the number as written, before it is reduced to a port. For 65536 the remainder is 0,
// and PicksWhenZero adds what follows from that.
Findings PortAboveRange(const Reading& r) {
  const std::int32_t number = PortNumber(r.settings);
  if (!IsNumber(r.checked[kPort]) || number <= 65535) return {};
  const unsigned bound = BoundPort(r.settings);
  return One({std::to_string(number), std::to_string(bound), std::to_string(number),
              PicksWhenZero(bound)});
}

// Judges the port that is bound, not the number written, so a number above the range can be
// reported here too: 65589 modulo 65536 is 53, below a limit of 1024. With a limit of 0 no port is
// reported.
Findings PortPrivileged(const Reading& r) {
  const unsigned bound = BoundPort(r.settings);
  if (bound == 0 || bound >= r.environment.lowestUnprivilegedPort) return {};
  return One({std::to_string(bound), std::to_string(r.environment.lowestUnprivilegedPort)});
}

Findings DomainEmpty(const Reading& r) {
  if (!r.checked[kDomain].empty()) return {};
  return One({r.served.everyName ? ": the server answers for every name" : ""});
}

// The body is shorter than the name only when a final dot was dropped.
Findings DomainFinalDot(const Reading& r) {
  return DomainFinding(
      r, [&](const std::string& body) { return body.size() < r.checked[kDomain].size(); });
}

Findings DomainEmptyLabel(const Reading& r) { return DomainFinding(r, HasEmptyLabel); }

Findings DomainNoDot(const Reading& r) {
  return DomainFinding(r, [](const std::string& b) { return !HasEmptyLabel(b) && Dots(b) == 0; });
}

// Names with an empty label are left to DomainEmptyLabel, here and in DomainNoDot, so one name
// gets at most one of these three warnings.
Findings DomainManyDots(const Reading& r) {
  return DomainFinding(r, [](const std::string& b) { return !HasEmptyLabel(b) && Dots(b) > 1; });
}

Findings DomainCharacters(const Reading& r) {
  return DomainFinding(r, [](const std::string& body) {
    return !std::all_of(body.begin(), body.end(),
                        [](char c) { return c == '.' || IsLetterDigitHyphen(c); });
  });
}

Findings HostEmpty(const Reading& r) {
  if (!r.checked[kHost].empty()) return {};
  return One({Dotted(HostBytes(r.settings))});
}

Findings HostNotDotted(const Reading& r) {
  const std::string& text = r.checked[kHost];
  if (text.empty() || IsDottedQuad(text)) return {};
  return One({DisplayQuoted(text), Dotted(HostBytes(r.settings))});
}

// Compares without case and without the final dot, so Example.COM. matches too.
Findings ExampleDomain(const Reading& r) {
  const std::string body = DomainBody(r);
  if (!EqualsIgnoringCase(body, "example.com")) return {};
  return One({DisplayEscaped(body)});
}

// Looks at the address served, not at the text, so a host address that is not dotted properly can
// match as well. Three equal bytes are the whole /24 prefix; the last byte is free.
Findings DocumentationAddress(const Reading& r) {
  const AddressBytes host = HostBytes(r.settings);
  for (const AddressBlock& block : kDocumentationBlocks) {
    if (host[0] == block.a && host[1] == block.b && host[2] == block.c) {
      return One({Dotted(host), block.text});
    }
  }
  return {};
}

// The A answer alone stands for the domain. An empty served.domain leaves no query to report on.
Findings DomainUnanswered(const Reading& r) {
  const ServedAnswers& served = r.served;
  if (served.domain.empty() || served.a.outcome == Outcome::kAnswer) return {};
  return One({served.domain, OutcomeText(served.a)});
}

Findings PointerUnanswered(const Reading& r) {
  const ServedAnswer& ptr = r.served.ptr;
  if (ptr.outcome == Outcome::kAnswer) return {};
  // No record points at the domain name's line; a failure, no reply or an unasked question points
  // at the host address.
  const std::size_t line = ptr.outcome == Outcome::kNoRecord ? kDomain : kHost;
  return {Finding{line, {r.served.reverseName, OutcomeText(ptr)}}};
}

}  // namespace lumafendns::rule_checks
