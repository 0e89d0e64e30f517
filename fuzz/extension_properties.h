// The properties of an answer's extension records, against the query's as
// the independent reader reads them: the OPT record's place, payload, flags
// and version, the COOKIE option and its server cookie, and the format
// error or NOTAUTH a TSIG's place calls for.
#pragma once

#include <cstddef>
#include <string>

#include "wire/receive_buffer.h"
#include "wire_reader.h"

namespace lumafendns::check {

// What is wrong with the OPT and TSIG records of `message`, the answer to
// the `size` bytes of `query` (empty when nothing is).
std::string ExtensionViolation(const ReadMessage& message, const ReceiveBuffer& query,
                               std::size_t size);

}  // namespace lumafendns::check
