#include "server/fair_queue.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace lumafendns {

namespace {

// Arrivals counted per source at most: far beyond any ranking that
// matters, far below overflow.
constexpr std::uint32_t kMostArrivals = 1U << 30;

}  // namespace

FairQueue::FairQueue(const SipKey& key)
    : key_(key),
      messages_(new Message[kFairTotal]),
      bytes_(new Bytes[kFairTotal]),
      sources_(new Source[kFairSources]),
      buckets_(new Index[kBuckets]),
      ring_(new Links[kTurns]),
      inRing_(new bool[kTurns]),
      heap_(new Index[kFairTotal]) {
  for (std::size_t i = 0; i < kFairTotal; ++i) {
    messages_[i].next = i + 1 < kFairTotal ? static_cast<Index>(i + 1) : kNone;
  }
  for (std::size_t i = 0; i < kFairSources; ++i) {
    sources_[i].bucketNext = i + 1 < kFairSources ? static_cast<Index>(i + 1) : kNone;
  }
  std::fill_n(buckets_.get(), kBuckets, kNone);
  std::fill_n(inRing_.get(), kTurns, false);
}

FairQueue::~FairQueue() = default;

std::size_t FairQueue::BucketOf(std::uint32_t address) const {
  std::uint8_t bytes[sizeof address];
  std::memcpy(bytes, &address, sizeof address);
  return static_cast<std::size_t>(SipHash24(key_, bytes) & (kBuckets - 1));
}

FairQueue::Index FairQueue::Find(std::uint32_t address, std::size_t bucket) const {
  for (Index s = buckets_[bucket]; s != kNone; s = sources_[s].bucketNext) {
    if (sources_[s].address == address) return s;
  }
  return kNone;
}

FairQueue::Index FairQueue::Remember(std::uint32_t address, std::size_t bucket) {
  // The table is full: some source has no messages, since far fewer
  // than kFairSources can hold one.
  if (freeSource_ == kNone) Forget(idleOldest_);
  const Index s = freeSource_;
  Source& source = sources_[s];
  freeSource_ = source.bucketNext;
  source = Source{};
  source.address = address;
  source.epoch = epoch_;
  source.bucketNext = buckets_[bucket];
  source.first = source.last = kNone;
  source.heapAt = kNone;
  buckets_[bucket] = s;
  IdleAppend(s);
  return s;
}

void FairQueue::Forget(Index s) {
  Source& source = sources_[s];
  Index* link = &buckets_[BucketOf(source.address)];
  while (*link != s) link = &sources_[*link].bucketNext;
  *link = source.bucketNext;
  IdleRemove(s);
  source.bucketNext = freeSource_;
  freeSource_ = s;
}

std::uint32_t FairQueue::ArrivalsOf(Index s) const {
  const std::uint32_t halvings = epoch_ - sources_[s].epoch;
  return halvings >= 32 ? 0 : sources_[s].arrivals >> halvings;
}

void FairQueue::CountArrival(Index s) {
  Source& source = sources_[s];
  source.arrivals = std::min(ArrivalsOf(s) + 1, kMostArrivals);
  source.epoch = epoch_;
  if (source.heapAt != kNone) HeapUp(source.heapAt);
  // Halving every count at once keeps the heap's order.
  if (++sinceDecay_ >= kFairDecayArrivals) {
    sinceDecay_ = 0;
    ++epoch_;
  }
}

std::size_t FairQueue::WaitingFrom(in_addr source) const {
  const Index s = Find(source.s_addr, BucketOf(source.s_addr));
  return s == kNone ? 0 : sources_[s].waiting;
}

unsigned FairQueue::Push(const QueuedFrom& from, std::span<const std::uint8_t> bytes) {
  const std::uint32_t address = from.client.sin_addr.s_addr;
  // One hash a datagram, whether its source is known or new.
  const std::size_t bucket = BucketOf(address);
  Index s = Find(address, bucket);
  if (s == kNone) s = Remember(address, bucket);
  CountArrival(s);
  unsigned dropped = 0;
  if (sources_[s].waiting >= kFairPerSource) {
    DropOldest(s);
    ++dropped;
  } else if (count_ >= kFairTotal) {
    const Index busiest = heap_[0];
    if (sources_[s].waiting == 0 && Busier(s, busiest)) return 1;  // this one goes
    DropOldest(busiest);
    ++dropped;
  }
  Store(s, from, bytes);
  return dropped;
}

void FairQueue::Store(Index s, const QueuedFrom& from, std::span<const std::uint8_t> bytes) {
  const Index m = freeMessage_;
  Message& message = messages_[m];
  freeMessage_ = message.next;
  message.next = kNone;
  message.length = static_cast<std::uint16_t>(std::min(bytes.size(), kReceiveBufferSize));
  message.client = from.client;
  message.proxy = from.proxy;
  message.local = from.local;
  std::memcpy(bytes_[m], bytes.data(), message.length);
  Source& source = sources_[s];
  if (source.waiting == 0) {
    source.first = m;
    IdleRemove(s);
    HeapInsert(s);
    RingInsert(s);
  } else {
    messages_[source.last].next = m;
  }
  source.last = m;
  ++source.waiting;
  ++count_;
}

FairQueue::Index FairQueue::TakeOldest(Index s) {
  Source& source = sources_[s];
  const Index m = source.first;
  source.first = messages_[m].next;
  --source.waiting;
  --count_;
  if (source.waiting == 0) {
    source.last = kNone;
    HeapRemove(s);
    RingRemove(s);
    IdleAppend(s);
  }
  return m;
}

void FairQueue::Free(Index m) {
  messages_[m].next = freeMessage_;
  freeMessage_ = m;
}

void FairQueue::DropOldest(Index s) { Free(TakeOldest(s)); }

void FairQueue::PushTcp(std::size_t slot) {
  if (slot >= kFairTcpTurns) return;
  const Index turn = static_cast<Index>(kFairSources + slot);
  if (!inRing_[turn]) RingInsert(turn);
}

bool FairQueue::Pop(QueuedFrom& from, ReceiveBuffer& buffer, std::int32_t& length) {
  if (cursor_ == kNone) return false;
  const Index turn = cursor_;
  from = QueuedFrom{};
  if (turn >= kFairSources) {
    // One message a turn: the connection takes another turn for the next.
    RingRemove(turn);
    from.tcp = true;
    from.slot = turn - kFairSources;
    length = 0;
    return true;
  }
  cursor_ = ring_[turn].next;  // the source keeps its place while it has more
  const Index m = TakeOldest(turn);
  const Message& message = messages_[m];
  from.client = message.client;
  from.proxy = message.proxy;
  from.local = message.local;
  std::memcpy(buffer.ClearForReceive(), bytes_[m], message.length);
  buffer.MarkReceived(message.length);
  length = message.length;
  Free(m);
  return true;
}

void FairQueue::IdleAppend(Index s) {
  Source& source = sources_[s];
  source.idlePrev = idleNewest_;
  source.idleNext = kNone;
  if (idleNewest_ != kNone) {
    sources_[idleNewest_].idleNext = s;
  } else {
    idleOldest_ = s;
  }
  idleNewest_ = s;
}

void FairQueue::IdleRemove(Index s) {
  const Source& source = sources_[s];
  (source.idlePrev != kNone ? sources_[source.idlePrev].idleNext : idleOldest_) = source.idleNext;
  (source.idleNext != kNone ? sources_[source.idleNext].idlePrev : idleNewest_) = source.idlePrev;
}

void FairQueue::RingInsert(Index turn) {
  inRing_[turn] = true;
  ++ringSize_;
  if (cursor_ == kNone) {
    ring_[turn] = Links{turn, turn};
    cursor_ = turn;
    return;
  }
  // Just before the next turn: after every turn already waiting.
  const Index before = ring_[cursor_].prev;
  ring_[turn] = Links{before, cursor_};
  ring_[before].next = turn;
  ring_[cursor_].prev = turn;
}

void FairQueue::RingRemove(Index turn) {
  inRing_[turn] = false;
  --ringSize_;
  const Links links = ring_[turn];
  if (ringSize_ == 0) {
    cursor_ = kNone;
    return;
  }
  ring_[links.prev].next = links.next;
  ring_[links.next].prev = links.prev;
  if (cursor_ == turn) cursor_ = links.next;
}

void FairQueue::HeapPlace(std::size_t at, Index s) {
  heap_[at] = s;
  sources_[s].heapAt = static_cast<Index>(at);
}

void FairQueue::HeapInsert(Index s) {
  HeapPlace(heapSize_, s);
  HeapUp(heapSize_++);
}

void FairQueue::HeapRemove(Index s) {
  const std::size_t at = sources_[s].heapAt;
  sources_[s].heapAt = kNone;
  const Index last = heap_[--heapSize_];
  if (at == heapSize_) return;
  HeapPlace(at, last);
  HeapUp(at);
  HeapDown(sources_[last].heapAt);
}

void FairQueue::HeapUp(std::size_t at) {
  while (at > 0) {
    const std::size_t parent = (at - 1) / 2;
    if (!Busier(heap_[at], heap_[parent])) return;
    const Index s = heap_[at];
    HeapPlace(at, heap_[parent]);
    HeapPlace(parent, s);
    at = parent;
  }
}

void FairQueue::HeapDown(std::size_t at) {
  for (;;) {
    std::size_t busiest = at;
    for (const std::size_t child : {2 * at + 1, 2 * at + 2}) {
      if (child < heapSize_ && Busier(heap_[child], heap_[busiest])) busiest = child;
    }
    if (busiest == at) return;
    const Index s = heap_[at];
    HeapPlace(at, heap_[busiest]);
    HeapPlace(busiest, s);
    at = busiest;
  }
}

}  // namespace lumafendns
