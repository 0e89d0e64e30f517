// The server's odd rules that stay on purpose, in one place. Each is part
// of how the server has always answered; the quirk tests pin what each one
// causes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace lumafendns::quirk {

// The parser's window: a second, third or fourth label is taken only when
// its length byte lies within the first 50 bytes of the message. A first
// label of 37 bytes or more therefore leaves the parser one label, and the
// name fails the zone test.
inline constexpr std::size_t kParseWindow = 50;

// Labels the parser takes are 1 to 31 bytes long, read as a signed byte. A
// 32-byte label of a name under the served domain is no label to the
// parser, so the name is taken for one below the domain and gets NXDOMAIN;
// a 32-byte label among the address labels of the reverse name leaves the
// name no reverse name, and it is refused.
inline constexpr std::int8_t kLongestParsedLabel = 31;

inline bool IsParsedLabelLength(std::uint8_t byte) {
  return byte >= 1 && static_cast<std::int8_t>(byte) <= kLongestParsedLabel;
}

// The zone test compares only as many bytes as the served domain's text
// has, and stops at the domain's first space: the name of at most two
// joined labels that begins with it is the domain's, as long as the text
// ends where one of the name's labels ends and its dots stand where the
// labels meet (zone_test.cpp). So example.community is not example.com's,
// but under a one-label domain com the name com.example is the domain
// itself. `domain` and `name` are zero-terminated and already folded to
// upper case.
inline bool BeginsWithDomain(const char* name, const char* domain,
                             std::size_t domainLength) {
  return std::strncmp(domain, name, domainLength) == 0;
}

// The reverse-name test compares only as many characters as the host
// address text has: the reverse name of 192.0.2.10 is taken for 192.0.2.1's.
inline bool BeginsWithHostText(const char* text, const char* host,
                               std::size_t hostLength) {
  return std::strncmp(text, host, hostLength) == 0;
}

}  // namespace lumafendns::quirk
