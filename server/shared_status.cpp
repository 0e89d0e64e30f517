#include "server/shared_status.h"

#include "server/status_writer.h"

namespace lumafendns {

SharedStatus::SharedStatus(const StatusRecord& start, const ServerSettings& settings,
                           unsigned workers)
    : start_(start), settings_(settings), workers_(workers), counts_(new Counts[workers]) {}

void SharedStatus::Publish(unsigned worker, const StatusRecord& counts) {
  Counts& mine = counts_[worker];
  constexpr auto kRelaxed = std::memory_order_relaxed;
  mine.address.store(counts.addressCount, kRelaxed);
  mine.soa.store(counts.soaCount, kRelaxed);
  mine.mx.store(counts.mxCount, kRelaxed);
  mine.ns.store(counts.nsCount, kRelaxed);
  mine.ptr.store(counts.ptrCount, kRelaxed);
  mine.other.store(counts.otherCount, kRelaxed);
  // Sequentially consistent from here: a publication either is seen by
  // the writer's last look at `published_`, or finds no writer and writes.
  published_.fetch_add(1);
  for (;;) {
    if (writing_.exchange(true)) return;  // the writer will see these counts
    const std::uint64_t seen = published_.load();
    WriteStatusRecord(Sum(), settings_);
    writing_.store(false);
    if (published_.load() == seen) return;
  }
}

StatusRecord SharedStatus::Sum() const {
  StatusRecord sum = start_;
  constexpr auto kRelaxed = std::memory_order_relaxed;
  for (unsigned w = 0; w < workers_; ++w) {
    const Counts& c = counts_[w];
    sum.addressCount += c.address.load(kRelaxed);
    sum.soaCount += c.soa.load(kRelaxed);
    sum.mxCount += c.mx.load(kRelaxed);
    sum.nsCount += c.ns.load(kRelaxed);
    sum.ptrCount += c.ptr.load(kRelaxed);
    sum.otherCount += c.other.load(kRelaxed);
  }
  sum.totalCount = start_.totalCount + (SumOfTypeCounts(sum) - SumOfTypeCounts(start_));
  return sum;
}

}  // namespace lumafendns
