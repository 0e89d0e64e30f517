// The one status record of the unpaced build's workers. Each worker counts
// in a record of its own and, after each batch, publishes its counts here
// and has the sum written: the start-up record plus every worker's counts,
// in one positioned write of the whole record. No worker waits for
// another: one that finds a write under way leaves it to that writer, who
// writes again once it is done if counts came in meanwhile, so the last
// record written holds every count published.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "server/settings.h"
#include "status_format/status_record.h"

namespace lumafendns {

class SharedStatus {
 public:
  // `start` is the start-up record already written; `workers` count into
  // it from here on.
  SharedStatus(const StatusRecord& start, const ServerSettings& settings, unsigned workers);
  SharedStatus(const SharedStatus&) = delete;
  SharedStatus& operator=(const SharedStatus&) = delete;

  // Worker `worker`'s counts so far (only its own thread calls this for
  // it), then the status file rewritten with the sum, by this thread or by
  // the one writing at the time.
  void Publish(unsigned worker, const StatusRecord& counts);

  // The start-up record plus the counts published so far; its total is
  // the start-up's plus the workers' type counts, so it always equals
  // their sum.
  StatusRecord Sum() const;

 private:
  // One worker's counters, on a cache line of their own: the worker is
  // their one writer.
  struct alignas(64) Counts {
    std::atomic<std::uint32_t> address{0}, soa{0}, mx{0}, ns{0}, ptr{0}, other{0};
  };

  StatusRecord start_;
  const ServerSettings& settings_;
  unsigned workers_;
  std::unique_ptr<Counts[]> counts_;
  // Publications so far, and whether some thread is writing.
  alignas(64) std::atomic<std::uint64_t> published_{0};
  std::atomic<bool> writing_{false};
};

}  // namespace lumafendns
