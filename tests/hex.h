// Test helpers: messages as hex text, and a small query builder that knows
// nothing of the server's own writers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "query/answer_context.h"
#include "server/settings.h"
#include "wire/receive_buffer.h"

namespace lumafendns::test {

using Bytes = std::vector<std::uint8_t>;

// "12 34 84 00" (spaces, commas and | ignored) to bytes.
Bytes Hex(std::string_view text);
// Bytes to "12 34 84 00".
std::string ToHex(const std::uint8_t* bytes, std::size_t count);
std::string ToHex(const Bytes& bytes);

// The wire form of a dotted name ("example.com" -> 07 example 03 com 00).
Bytes WireName(std::string_view dotted);

// A query: header with `id`, flags 00 00 (RD clear), one question, then the name,
// type and class.
Bytes Query(std::string_view name, std::uint16_t type, std::uint16_t qclass = 1,
            std::uint16_t id = 0x1234);

ReceiveBuffer Buffer(const Bytes& datagram);

// A context as the request handler fills it.
struct ContextFor {
  ContextFor(std::string_view domain, std::string_view host,
             std::int32_t requestLength = 0);
  AnswerContext context{kAnswerBufferSize};
};

// Runs the dispatcher on `datagram` and returns the answer it would send
// (empty when there is none).
Bytes Answer(std::string_view domain, std::string_view host,
             const Bytes& datagram);

// The answer the request path (the job, the kept context, the dispatcher)
// gives `query` under `settings`, from no client in particular (empty when
// there is none).
Bytes RequestPathAnswer(const ServerSettings& settings, const Bytes& query);

}  // namespace lumafendns::test
