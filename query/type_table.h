// What the server does with each record type it knows, keyed by the whole
// 16-bit type: the answer a name of the served domain gets for it, and the
// status counter a query of that type is counted in. A type that is not in
// the table gets the row for every other type. Adding a type is one row
// here and, for a new answer, one writer.
#pragma once

#include <cstdint>
#include <span>

#include "wire/constants.h"

namespace lumafendns {

enum class TypeRoute {
  kAddress,        // the address answer
  kNameServer,     // the name-server answer, at the zone's apex
  kZoneAuthority,  // the zone-authority answer, at the zone's apex
  kPointer,        // the pointer answer, at the host's reverse name
  kMail,           // the mail answer
  kAny,            // one record set for ANY: the address answer, and the
                   // pointer answer at the host's reverse name
  kRefused,        // refused: no zone transfers
  kNoData,         // no error and no records
};

enum class StatusCounter { kAddress, kSoa, kMx, kNs, kPtr, kOther };

struct TypeRow {
  std::uint16_t type;
  TypeRoute route;
  StatusCounter counter;
};

inline constexpr TypeRow kTypeTable[] = {
    {rrtype::kA, TypeRoute::kAddress, StatusCounter::kAddress},
    {rrtype::kNS, TypeRoute::kNameServer, StatusCounter::kNs},
    {rrtype::kSOA, TypeRoute::kZoneAuthority, StatusCounter::kSoa},
    {rrtype::kPTR, TypeRoute::kPointer, StatusCounter::kPtr},
    {rrtype::kHINFO, TypeRoute::kNoData, StatusCounter::kOther},
    {rrtype::kMX, TypeRoute::kMail, StatusCounter::kMx},
    {rrtype::kTXT, TypeRoute::kNoData, StatusCounter::kOther},
    {rrtype::kAAAA, TypeRoute::kNoData, StatusCounter::kAddress},
    {rrtype::kA6, TypeRoute::kNoData, StatusCounter::kAddress},
    {rrtype::kIXFR, TypeRoute::kRefused, StatusCounter::kOther},
    {rrtype::kAXFR, TypeRoute::kRefused, StatusCounter::kOther},
    {rrtype::kANY, TypeRoute::kAny, StatusCounter::kOther},
};

// Every type not in the table.
inline constexpr TypeRow kOtherTypeRow{0, TypeRoute::kNoData,
                                       StatusCounter::kOther};

constexpr const TypeRow& RowForType(std::uint16_t type) {
  for (const TypeRow& row : kTypeTable) {
    if (row.type == type) return row;
  }
  return kOtherTypeRow;
}

// The routes of the positive answers: the five writers, and ANY.
constexpr bool IsPositiveRoute(TypeRoute route) {
  return route != TypeRoute::kRefused && route != TypeRoute::kNoData;
}

}  // namespace lumafendns
