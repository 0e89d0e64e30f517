// The per-request answer state: the context that one datagram is answered
// in, and the plain records that the dispatcher attaches to it.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>

#include "wire/bytes.h"

namespace lumafendns {

// Configured texts as they travel with a request.
using DomainText = std::array<char, 50>;  // at most 49 characters and a NUL
using HostText = std::array<char, 17>;    // at most 16 characters and a NUL

// A label's text as the parser stores it. Texts longer than
// kLongestCopiedLabel are not copied, and the record keeps zeros.
using LabelText = std::array<std::uint8_t, 256>;
inline constexpr std::uint8_t kLongestCopiedLabel = 49;

inline constexpr std::int32_t kAnswerBufferSize = 10000;

// The host address as the four bytes of the wire.
using AddressBytes = std::array<std::uint8_t, 4>;

struct SoaRecord;
struct RequestState;
// Releases the dispatcher's kept state; defined beside it, so that the
// context needs nothing of the answer writers.
struct RequestStateRelease {
  void operator()(RequestState* state) const;
};

// The question of one query as the parser splits it.
struct QuestionRecord {
  std::uint8_t label1Length = 0;
  LabelText label1{};
  std::uint8_t label1Offset = 0;
  std::uint8_t label2Length = 0;
  LabelText label2{};
  std::uint8_t label2Offset = 0;
  std::uint8_t label3Length = 0;
  LabelText label3{};
  std::uint8_t rootByte = 0;
  Wire16 qtype{};
  Wire16 qclass{};
};

// The 12-byte message header, every field in wire order.
struct HeaderRecord {
  Wire16 id{};
  Wire16 flags{};
  Wire16 qdcount{};
  Wire16 ancount{};
  Wire16 nscount{};
  Wire16 arcount{};
};

// The image of one address record whose owner is a compression pointer.
// Left unset by its constructor: populateAnswerARec fills it before use.
struct AddressRecord {
  AddressRecord() {}  // NOLINT: deliberately leaves the fields unset
  Wire16 namePointer;
  Wire16 rrType;
  Wire16 rrClass;
  Wire32 ttl;
  Wire16 rdLength;
  Wire32 rdata;
};

static_assert(sizeof(HeaderRecord) == 12);
static_assert(sizeof(AddressRecord) == 16);

// One request's answer state. A context may serve one request after
// another: the dispatcher then keeps its answer buffer and its records, and
// clears of the buffer only what the previous answer wrote.
class AnswerContext {
 public:
  explicit AnswerContext(std::int32_t size);
  AnswerContext(const AnswerContext&) = delete;
  AnswerContext& operator=(const AnswerContext&) = delete;
  ~AnswerContext();  // the buffer and the records release themselves

  std::int32_t GetAnswerLength() const { return answerLength; }

  DomainText domainName{};
  HostText hostAddress{};
  // The IPv4 address of the client the query comes from, which its server
  // cookie is bound to: the datagram's sender unless the request path was
  // told of another client behind it. Where the answer is sent is not
  // the context's to know.
  AddressBytes clientAddress{};
  std::int32_t requestLength = 0;
  std::int32_t answerLength = 0;
  std::unique_ptr<std::uint8_t[]> answerBuffer;
  std::int32_t bufferSize = 0;
  // Attached by the dispatcher for the length of one call, owned by it.
  QuestionRecord* question = nullptr;
  HeaderRecord* header = nullptr;
  SoaRecord* soa = nullptr;
  AddressRecord* address = nullptr;
  // Kept by the dispatcher from one request to the next: the records and
  // the parsed request, and how far from its start the buffer may hold
  // bytes of an earlier answer.
  std::unique_ptr<RequestState, RequestStateRelease> state;
  std::size_t answerReach = 0;
};

// The context's answer buffer, or nothing when it has none, for a cursor.
inline std::span<std::uint8_t> AnswerSpan(AnswerContext& context) {
  if (!context.answerBuffer || context.bufferSize <= 0) return {};
  return {context.answerBuffer.get(),
          static_cast<std::size_t>(context.bufferSize)};
}

// The failure hook: called with the name of the operation that caught a
// failure. It does nothing; the request goes on with the failure value.
void ReportFailure(AnswerContext& context, const char* operationName);

}  // namespace lumafendns
