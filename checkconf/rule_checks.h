// The checks of the checker's rules: each gives what it finds in a
// reading, one finding for each warning.
#pragma once

#include <vector>

#include "checkconf/rules.h"

namespace lumafendns::rule_checks {

using Findings = std::vector<Finding>;

// The file and its directory.
Findings NotRegular(const Reading& r);
// Like NotRegular, this gives the image's problem text as its one fill.
Findings Untrusted(const Reading& r);
Findings Unreadable(const Reading& r);
Findings OpenDirectory(const Reading& r);
Findings NoUserToDropTo(const Reading& r);
Findings UserLookupFails(const Reading& r);
// How the four reads went.
Findings HostLineRunsOn(const Reading& r);
// HostLineRunsOn, this check and LineFeedRunsOn exclude each other, so one read gives at most one
// of their warnings.
Findings LineRunsOnIntoNext(const Reading& r);
Findings LineFeedRunsOn(const Reading& r);
Findings DomainCut(const Reading& r);
Findings NulFirst(const Reading& r);
Findings NulInside(const Reading& r);
// The finding's `at` is a line number here and in MoreThanFourValues, as both rules use kFound.
Findings EndsEarly(const Reading& r);
Findings KeepsCr(const Reading& r);
Findings MoreThanFourValues(const Reading& r);
// The values.
Findings ServerAddressNotDotted(const Reading& r);
Findings PortEmpty(const Reading& r);
Findings PortNotANumber(const Reading& r);
Findings PortZero(const Reading& r);
// The message reports the port modulo 65536: 65589 wraps to 53.
Findings PortAboveRange(const Reading& r);
// A lowestUnprivilegedPort of 0 means that any port may be bound, and no port lies below it.
Findings PortPrivileged(const Reading& r);
Findings DomainEmpty(const Reading& r);
Findings DomainFinalDot(const Reading& r);
Findings DomainEmptyLabel(const Reading& r);
Findings DomainNoDot(const Reading& r);
Findings DomainManyDots(const Reading& r);
Findings DomainCharacters(const Reading& r);
Findings HostEmpty(const Reading& r);
Findings HostNotDotted(const Reading& r);
Findings ExampleDomain(const Reading& r);
Findings ReservedDomain(const Reading& r);
Findings ShippedHostAddress(const Reading& r);
Findings DocumentationAddress(const Reading& r);
// The answers.
Findings DomainUnanswered(const Reading& r);
// Serve asks for this name and the next two only after the domain's own A query got an answer.
// Otherwise their outcome stays kNotAsked.
Findings NameServerUnanswered(const Reading& r);
Findings MailExchangerUnanswered(const Reading& r);
Findings AcmeChallengeUnanswered(const Reading& r);
Findings PointerUnanswered(const Reading& r);

}  // namespace lumafendns::rule_checks
