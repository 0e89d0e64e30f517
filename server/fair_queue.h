// The paced build's fair shares. Everything waiting is taken each pass:
// each UDP datagram into a bounded queue of its source address, and each
// TCP connection with a whole message into a turn of its own. One message
// is answered a pass, from the sources and connections in turn.
//
// Past the bounds a message is dropped: the oldest of the busiest source,
// the one that has sent the most of late (its arrivals, halved after every
// kFairDecayArrivals datagrams in all), remembered for kFairSources
// sources. A flooding source, or many, get what the others leave, and a
// source that asks seldom keeps its message until its turn. TCP messages
// are never dropped: they wait in their connections.
//
// Every step is O(1) or O(log n): sources are found through a hash keyed
// with a secret, so that no one can choose addresses that collide; the
// busiest is the top of a heap; the turns are a ring.
#pragma once

#include <netinet/in.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "wire/receive_buffer.h"
#include "wire/siphash.h"

namespace lumafendns {

// UDP messages kept, per source and in all.
inline constexpr std::size_t kFairPerSource = 4;
inline constexpr std::size_t kFairTotal = 256;
// Sources remembered with their arrivals, those with messages among them;
// past that, the one without messages heard from longest ago is forgotten.
inline constexpr std::size_t kFairSources = 4096;
// TCP connections that can hold a turn: one for each connection slot.
inline constexpr std::size_t kFairTcpTurns = 100;
// Every source's count of arrivals halves after this many datagrams.
inline constexpr std::uint32_t kFairDecayArrivals = 16384;

// Where a taken message came from, and where its answer goes.
struct QueuedFrom {
  bool tcp = false;
  // UDP: the sender, or the client a PROXY header names; the shares are
  // the clients'.
  sockaddr_in client{};
  // UDP: the listed proxy the datagram came through, which the answer
  // goes back to; none when it came from the client itself.
  std::optional<sockaddr_in> proxy;
  in_addr local{};       // UDP: the address the query was sent to
  std::size_t slot = 0;  // TCP: the connection's slot, whose message it is
};

class FairQueue {
 public:
  // `key`: the secret of the hash of source addresses.
  explicit FairQueue(const SipKey& key);
  FairQueue(const FairQueue&) = delete;
  FairQueue& operator=(const FairQueue&) = delete;
  ~FairQueue();

  // Keeps a datagram of `bytes` (at most 10000 are kept) from `from`.
  // When it does not fit in the bounds, one message is dropped: the
  // source's own oldest when it holds its share already, else the oldest
  // of the busiest source, or this one when its source is busier still.
  // Returns how many messages were dropped for it (0 or 1).
  unsigned Push(const QueuedFrom& from, std::span<const std::uint8_t> bytes);

  // Gives TCP connection `slot` (below kFairTcpTurns) a turn, after every
  // turn already waiting; nothing when it holds one already.
  void PushTcp(std::size_t slot);

  // Whether no datagram and no TCP turn waits.
  bool empty() const { return ringSize_ == 0; }
  // UDP messages kept.
  std::size_t size() const { return count_; }
  std::size_t WaitingFrom(in_addr source) const;

  // The next turn: a source's oldest datagram into `buffer` (zero after
  // it), or a TCP connection's turn (`from.tcp`, length 0; its message is
  // still in the connection). False when nothing waits.
  bool Pop(QueuedFrom& from, ReceiveBuffer& buffer, std::int32_t& length);

 private:
  using Index = std::uint16_t;
  static constexpr Index kNone = 0xFFFF;
  static constexpr std::size_t kBuckets = 2 * kFairSources;
  static constexpr std::size_t kTurns = kFairSources + kFairTcpTurns;
  static_assert(kTurns < kNone && kFairTotal < kNone && kFairTotal <= kFairSources);

  struct Message {
    Index next;  // the source's next message, or the next free one
    std::uint16_t length;
    sockaddr_in client;
    std::optional<sockaddr_in> proxy;
    in_addr local;
  };
  using Bytes = std::uint8_t[kReceiveBufferSize];
  struct Source {
    std::uint32_t address;  // network order
    std::uint32_t arrivals;
    std::uint32_t epoch;    // when `arrivals` was last brought up to date
    Index bucketNext;       // the next source of the same hash, or free
    Index first, last;      // its messages, oldest first
    Index heapAt;           // where it is in the heap, when it has messages
    Index idlePrev, idleNext;  // the list of sources without messages
    std::uint8_t waiting;
  };
  struct Links {
    Index prev, next;
  };

  std::size_t BucketOf(std::uint32_t address) const;
  // The source of `address`, whose hash bucket is `bucket`.
  Index Find(std::uint32_t address, std::size_t bucket) const;
  Index Remember(std::uint32_t address, std::size_t bucket);
  void Forget(Index s);
  std::uint32_t ArrivalsOf(Index s) const;
  void CountArrival(Index s);

  void Store(Index s, const QueuedFrom& from, std::span<const std::uint8_t> bytes);
  // Takes a source's oldest message off it; the message's index, now free.
  Index TakeOldest(Index s);
  void Free(Index m);
  void DropOldest(Index s);

  void IdleAppend(Index s);
  void IdleRemove(Index s);

  void RingInsert(Index turn);
  void RingRemove(Index turn);

  bool Busier(Index a, Index b) const { return ArrivalsOf(a) > ArrivalsOf(b); }
  void HeapInsert(Index s);
  void HeapRemove(Index s);
  void HeapUp(std::size_t at);
  void HeapDown(std::size_t at);
  void HeapPlace(std::size_t at, Index s);

  SipKey key_;
  std::unique_ptr<Message[]> messages_;
  // Apart from the rest, and left unset until written: only the pages
  // messages use are ever touched.
  std::unique_ptr<Bytes[]> bytes_;
  std::unique_ptr<Source[]> sources_;
  std::unique_ptr<Index[]> buckets_;
  std::unique_ptr<Links[]> ring_;
  std::unique_ptr<bool[]> inRing_;
  std::unique_ptr<Index[]> heap_;
  std::size_t heapSize_ = 0;
  Index freeMessage_ = 0;
  Index freeSource_ = 0;
  Index idleOldest_ = kNone, idleNewest_ = kNone;
  Index cursor_ = kNone;  // the next turn
  std::size_t ringSize_ = 0;
  std::size_t count_ = 0;
  std::uint32_t epoch_ = 0;
  std::uint32_t sinceDecay_ = 0;
};

}  // namespace lumafendns
