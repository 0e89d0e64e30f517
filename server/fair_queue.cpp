/*
 * Holds waiting messages in one fixed array of slots and scans it to find a source's count, its
 * oldest message and whose turn is next. Push fills a free slot and stamps it with a growing
 * sequence number, from which Oldest recovers arrival order, since slot positions say nothing of
 * it. Pop picks a source first, then that source's oldest message. Both keep count_ equal to the
 * number of used slots. Nothing here locks, so calls must not overlap.
 */
#include "server/fair_queue.h"

#include <algorithm>
#include <cstring>

namespace lumafendns {

FairQueue::FairQueue() : slots_(new Slot[kFairTotal]) {
  // Only the flags: the bytes stay untouched until a message needs them.
  for (std::size_t i = 0; i < kFairTotal; ++i) slots_[i].used = false;
}

std::size_t FairQueue::Count(std::uint32_t source) const {
  std::size_t n = 0;
  for (std::size_t i = 0; i < kFairTotal; ++i) n += slots_[i].used && slots_[i].source == source;
  return n;
}

std::size_t FairQueue::WaitingFrom(in_addr source) const { return Count(ntohl(source.s_addr)); }

std::size_t FairQueue::Oldest(std::uint32_t source) const {
  std::size_t oldest = kFairTotal;
  for (std::size_t i = 0; i < kFairTotal; ++i) {
    const Slot& s = slots_[i];
    if (s.used && s.source == source &&
        (oldest == kFairTotal || s.sequence < slots_[oldest].sequence)) {
      oldest = i;
    }
  }
  return oldest;
}

void FairQueue::DropOldestOfTheBusiest() {
  std::uint32_t busiest = 0;
  std::size_t most = 0;
  for (std::size_t i = 0; i < kFairTotal; ++i) {
    if (!slots_[i].used) continue;
    const std::size_t n = Count(slots_[i].source);
    // On a tie the source met first in slot order stays the busiest.
    if (n > most) {
      most = n;
      busiest = slots_[i].source;
    }
  }
  const std::size_t oldest = Oldest(busiest);
  if (oldest == kFairTotal) return;
  slots_[oldest].used = false;
  --count_;
}

unsigned FairQueue::Push(const QueuedFrom& from, std::span<const std::uint8_t> bytes) {
  const std::uint32_t source = SourceOf(from);
  unsigned dropped = 0;
  if (Count(source) >= kFairPerSource) {
    // This source holds its share already: its own oldest goes.
    slots_[Oldest(source)].used = false;
    --count_;
    ++dropped;
  } else if (count_ >= kFairTotal) {
    DropOldestOfTheBusiest();
    ++dropped;
  }
  // Either branch above leaves count_ below kFairTotal, so a free slot exists and the search ends.
  std::size_t free = 0;
  while (slots_[free].used) ++free;
  Slot& s = slots_[free];
  s.used = true;
  s.sequence = nextSequence_++;
  s.source = source;
  s.from = from;
  // A longer message is cut to the slot's size, which keeps the copy below within bounds.
  s.length = static_cast<std::uint16_t>(std::min(bytes.size(), kReceiveBufferSize));
  std::memcpy(s.bytes, bytes.data(), s.length);
  ++count_;
  return dropped;
}

bool FairQueue::Pop(QueuedFrom& from, ReceiveBuffer& buffer, std::int32_t& length) {
  if (count_ == 0) return false;
  // The next source after the last one served, in address order, wrapping.
  bool found = false, wrappedFound = false;
  std::uint32_t next = 0, lowest = 0;
  for (std::size_t i = 0; i < kFairTotal; ++i) {
    if (!slots_[i].used) continue;
    const std::uint32_t source = slots_[i].source;
    if ((!servedAny_ || source > lastServed_) && (!found || source < next)) {
      next = source;
      found = true;
    }
    if (!wrappedFound || source < lowest) {
      lowest = source;
      wrappedFound = true;
    }
  }
  // After source 5, with 3, 5 and 9 waiting, 9 is next; after 9 nothing is higher, so the lowest,
  // 3, starts a new round.
  const std::uint32_t source = found ? next : lowest;
  Slot& s = slots_[Oldest(source)];
  from = s.from;
  std::memcpy(buffer.ClearForReceive(), s.bytes, s.length);
  buffer.MarkReceived(s.length);
  length = s.length;
  s.used = false;
  --count_;
  // Kept as an address, not a slot, so the turn holds its place even when this source has nothing
  // left.
  lastServed_ = source;
  servedAny_ = true;
  return true;
}

}  // namespace lumafendns
