// The records a query carries after its question, checked as far as the
// answer depends on them: an OPT record (EDNS) and a TSIG signature.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "query/dns_cookie.h"
#include "wire/message_view.h"

namespace lumafendns {

struct OptFromQuery {
  std::uint8_t version = 0;
  bool dnssecOk = false;  // the DO bit
  QueryCookie cookie;     // its COOKIE option
};

// Where the parts of a TSIG record stand in the query.
struct TsigFromQuery {
  std::size_t ownerOffset = 0;       // the key name
  std::size_t algorithmOffset = 0;   // the algorithm name, uncompressed
  std::size_t algorithmLength = 0;
  std::size_t timeOffset = 0;        // time signed (6 bytes) and fudge (2)
  std::size_t originalIdOffset = 0;  // 2 bytes
};

struct QueryRecords {
  // A record runs past the datagram or has a bad owner; an OPT stands
  // outside the additional section, is not owned by the root, or comes
  // twice; or the signature's data does not parse.
  bool malformed = false;
  // A TSIG stands in the answer or authority section, or is not the last
  // record: its data is not read.
  bool misplacedTsig = false;
  std::optional<OptFromQuery> opt;
  std::optional<TsigFromQuery> tsig;  // the signature, last in additional
};

// Walks the records the header announces after the question.
QueryRecords ReadQueryRecords(const MessageView& message);

}  // namespace lumafendns
