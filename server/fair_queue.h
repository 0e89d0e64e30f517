// The paced build's fair shares: everything waiting is taken each pass and
// kept in a bounded queue per source address, and one message is answered
// a pass, from the sources in turn. Past the bounds, the oldest message of
// the source with the most waiting is dropped: a flooding source gets what
// the others leave.
#pragma once

#include <netinet/in.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "wire/receive_buffer.h"

namespace lumafendns {

inline constexpr std::size_t kFairPerSource = 4;
inline constexpr std::size_t kFairTotal = 256;

// Where a queued message came from, and where its answer goes.
struct QueuedFrom {
  bool tcp = false;
  // The client: the sender (UDP) or the peer (TCP), or the one a PROXY
  // header names; the fair shares are the clients'.
  sockaddr_in client{};
  // The listed proxy the message came through, which the answer goes back
  // to; none when it came from the client itself.
  std::optional<sockaddr_in> proxy;
  in_addr local{};         // UDP: the address the query was sent to
  std::size_t slot = 0;    // TCP: the connection's slot
  std::uint64_t generation = 0;  // TCP: which connection held that slot
};

class FairQueue {
 public:
  FairQueue();
  FairQueue(const FairQueue&) = delete;
  FairQueue& operator=(const FairQueue&) = delete;

  // Keeps a message of `bytes` (at most 10000) from `from`; a message that
  // does not fit in the bounds costs the source with the most waiting its
  // oldest. Returns how many messages were dropped for it (0 or 1).
  unsigned Push(const QueuedFrom& from, std::span<const std::uint8_t> bytes);

  bool empty() const { return count_ == 0; }
  std::size_t size() const { return count_; }
  std::size_t WaitingFrom(in_addr source) const;

  // Takes the oldest message of the next source in turn into `buffer`
  // (zero after it); false when the queue is empty.
  bool Pop(QueuedFrom& from, ReceiveBuffer& buffer, std::int32_t& length);

 private:
  struct Slot {
    bool used;
    std::uint64_t sequence;
    std::uint32_t source;  // host order
    QueuedFrom from;
    std::uint16_t length;
    std::uint8_t bytes[kReceiveBufferSize];  // left unset until written
  };
  static std::uint32_t SourceOf(const QueuedFrom& from) {
    return ntohl(from.client.sin_addr.s_addr);
  }
  std::size_t Count(std::uint32_t source) const;
  // The oldest slot of `source`, or kFairTotal when it has none.
  std::size_t Oldest(std::uint32_t source) const;
  void DropOldestOfTheBusiest();

  std::unique_ptr<Slot[]> slots_;
  std::size_t count_ = 0;
  std::uint64_t nextSequence_ = 0;
  std::uint32_t lastServed_ = 0;
  bool servedAny_ = false;
};

}  // namespace lumafendns
