// The truncated answer that a rate-limited query may get in place of its
// own, so that a real client asks again over TCP: the header with TC set
// and the query's ID, opcode and RD; the exact question; no records but
// the OPT record when the query carries a valid one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "query/answer_context.h"
#include "wire/receive_buffer.h"

namespace lumafendns {

// Writes the answer to the `length` bytes of `query` from `client` into
// `answer` (its OPT record carries a COOKIE option as every answer's does);
// returns its length, 0 when it does not fit or the query is shorter than
// a header.
std::size_t WriteTruncatedAnswer(const ReceiveBuffer& query, std::size_t length,
                                 const AddressBytes& client,
                                 std::span<std::uint8_t> answer);

// Whether the `length` bytes of `query` are a query of one question whose
// well-formed records hold a server cookie made for `client` and valid now:
// its sender has proved it receives at the address it sends from, so it
// cannot be reflecting answers onto another. Reads nothing past the header
// of a query without additional records.
bool ProvesClientAddress(const ReceiveBuffer& query, std::size_t length,
                         const AddressBytes& client);

}  // namespace lumafendns
