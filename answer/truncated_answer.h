// The truncated answer that a rate-limited query may get in place of its
// own, so that a real client asks again over TCP: the header with TC set
// and the query's ID, opcode and RD; the exact question; no records but
// the OPT record when the query carries a valid one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "wire/receive_buffer.h"

namespace lumafendns {

// Writes the answer to the `length` bytes of `query` into `answer`;
// returns its length, 0 when it does not fit or the query is shorter than
// a header.
std::size_t WriteTruncatedAnswer(const ReceiveBuffer& query, std::size_t length,
                                 std::span<std::uint8_t> answer);

}  // namespace lumafendns
