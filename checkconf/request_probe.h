// What the server answers with a settings file: questions put to the
// server's own request path inside the checker, and what the bytes of its
// answers hold.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "answer/address_answer.h"
#include "server/settings.h"

namespace lumafendns {

// What one question gets.
enum class Outcome {
  kAnswer,    // a record
  kNoRecord,  // no error and no record
  kFailure,   // an error code (rcode says which)
  kNoReply,   // nothing is sent back
  kNotAsked,  // no query can name it
};

struct ServedAnswer {
  Outcome outcome = Outcome::kNotAsked;
  int rcode = 0;
  std::string data;  // the first record's data as dig shows it, when answered
};

struct ServedAnswers {
  std::uint16_t udpPort = 0;
  // The name a query for the domain itself asks ("example.com."), empty
  // when no query can name the domain or the domain name is empty.
  std::string domain;
  bool everyName = false;  // the empty domain name: every name is answered
  std::string askedName;   // the name asked for the domain's records
  ServedAnswer a, ns, mx, soa;
  std::string reverseName;  // the reverse name of the A record's address
  ServedAnswer ptr;
  ServedAnswer reverseSoa, reverseNs;  // the reverse name is a zone too
  // How long the first label of a name one label under the domain may be
  // and the name still be answered; 0 when no such name is; nothing when
  // the domain itself is not answered.
  std::optional<std::size_t> longestFirstLabel;
  // The names under the domain that its answers name, with A asked for
  // each, and the name a certificate authority asks TXT for; asked only
  // when the domain itself is answered.
  struct Named {
    std::string name;  // "ns111.example.com."
    std::size_t firstLabelLength = 0;
    ServedAnswer answer;
  };
  Named nameServer, mailExchanger, acmeChallenge;
};

// The first label of the name certificate authorities ask TXT for in a
// DNS challenge.
inline constexpr char kAcmeChallengeLabel[] = "_acme-challenge";

// The domain name as a query for the domain itself names it: without a
// final dot.
std::string AskedDomain(const std::string& domain);

// The address the server answers A with, from the host address setting.
AddressBytes HostBytes(const ServerSettings& settings);

// What the request path answers `settings` for `name` of `type`.
ServedAnswer AskRequestPath(const ServerSettings& settings, const std::string& name,
                            std::uint16_t type);

// A, NS, MX and SOA for `domain` (the domain name setting without its
// final CR), PTR, SOA and NS for the reverse name of the A record's
// address, and the longest first label served under the domain.
ServedAnswers Serve(const ServerSettings& settings, const std::string& domain);

// "an answer", "no record", "SERVFAIL", "no reply" or "no query".
std::string OutcomeText(const ServedAnswer& answer);

}  // namespace lumafendns
