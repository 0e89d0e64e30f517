// The workers' one status record: counts published by several threads at
// once, each record written whole and consistent, the last one exact.
#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <cstring>
#include <fstream>
#include <optional>
#include <thread>
#include <vector>

#include "server/shared_status.h"
#include "server/status_writer.h"
#include "temp_dir.h"

namespace lumafendns::test {
namespace {

std::optional<StatusRecord> ReadRecord(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  StatusImage image{};
  if (!in.read(reinterpret_cast<char*>(image.data()), image.size())) return std::nullopt;
  if (in.get() != std::char_traits<char>::eof()) return std::nullopt;  // longer than a record
  return DecodeStatusRecord(image);
}

// A status file in a directory of its own, opened for `settings`, and its
// start-up record.
struct StatusFile {
  explicit StatusFile(const ServerSettings& served = {}) : settings(served) {
    settings.statusFile = OpenStatusFile(path.c_str());
    if (settings.statusFile != nullptr) StartStatusRecord(start, settings);
  }
  ~StatusFile() {
    if (settings.statusFile != nullptr) std::fclose(settings.statusFile);
  }
  StatusFile(const StatusFile&) = delete;
  StatusFile& operator=(const StatusFile&) = delete;

  TempDir dir;
  const std::string path = dir.File("status");
  ServerSettings settings;
  StatusRecord start;
};

TEST(SharedStatus, WorkersPublishingAtOnceLeaveWholeRecordsAndAnExactLastOne) {
  ServerSettings served;
  std::strcpy(served.port.data(), "5353");
  std::strcpy(served.domainName.data(), "example.com");
  StatusFile file(served);
  ASSERT_NE(file.settings.statusFile, nullptr);
  const std::string& path = file.path;
  const StatusRecord& start = file.start;

  constexpr unsigned kWorkers = 4;
  constexpr int kBatches = 20000;
  SharedStatus shared(start, file.settings, kWorkers);
  // A reader beside them: every record it sees is whole, its total the sum
  // of its types, and no count goes back.
  std::atomic<bool> done{false};
  int torn = 0, backwards = 0, reads = 0;
  std::thread reader([&] {
    StatusRecord last = start;
    while (!done.load()) {
      const std::optional<StatusRecord> seen = ReadRecord(path);
      ++reads;
      if (!seen || seen->totalCount != SumOfTypeCounts(*seen) || seen->portNumber != 5353) {
        ++torn;
        continue;
      }
      if (seen->totalCount < last.totalCount || seen->mxCount < last.mxCount) ++backwards;
      last = *seen;
    }
  });
  std::vector<std::thread> workers;
  for (unsigned w = 0; w < kWorkers; ++w) {
    workers.emplace_back([&, w] {
      StatusRecord counts{};
      for (int b = 0; b < kBatches; ++b) {
        // Batches of 1 to 3 queries, of types that differ by worker.
        for (int q = 0; q <= b % 3; ++q) {
          counts.totalCount += 1;
          ((w + q) % 2 == 0 ? counts.mxCount : counts.addressCount) += 1;
        }
        shared.Publish(w, counts);
      }
    });
  }
  for (std::thread& worker : workers) worker.join();
  done = true;
  reader.join();
  EXPECT_EQ(torn, 0) << "of " << reads << " reads";
  EXPECT_EQ(backwards, 0);
  EXPECT_GT(reads, 0);

  // Every count published is in the last record written.
  const std::uint32_t perWorker = (kBatches / 3) * (1 + 2 + 3) + 1 + 2;  // 20000 = 3*6666 + 2
  const std::optional<StatusRecord> last = ReadRecord(path);
  ASSERT_TRUE(last.has_value());
  EXPECT_EQ(last->totalCount, 1 + kWorkers * perWorker);
  EXPECT_EQ(last->otherCount, 1u);  // the start-up
  EXPECT_EQ(last->mxCount + last->addressCount, kWorkers * perWorker);
  EXPECT_EQ(last->mxCount, shared.Sum().mxCount);
  EXPECT_EQ(std::string(last->domainName.data()), "example.com");
}

// Workers that publish at the same instant, round after round: when they
// are all done, the file holds every count of the round, whichever of them
// wrote and whichever found a write under way.
TEST(SharedStatus, TheRecordAfterTheLastBatchHoldsEveryCount) {
  StatusFile file;
  ASSERT_NE(file.settings.statusFile, nullptr);
  const std::string& path = file.path;
  constexpr unsigned kWorkers = 4;
  constexpr int kRounds = 3000;
  SharedStatus shared(file.start, file.settings, kWorkers);
  int round = 0, stale = 0;
  // Run by the last to arrive, once all have published.
  const auto check = [&]() noexcept {
    ++round;
    const std::optional<StatusRecord> seen = ReadRecord(path);
    if (!seen || seen->totalCount != 1 + kWorkers * static_cast<std::uint32_t>(round)) ++stale;
  };
  std::barrier published(kWorkers, check);
  std::barrier ready(kWorkers);
  std::vector<std::thread> workers;
  for (unsigned w = 0; w < kWorkers; ++w) {
    workers.emplace_back([&, w] {
      StatusRecord counts{};
      for (int r = 0; r < kRounds; ++r) {
        counts.totalCount += 1;
        counts.nsCount += 1;
        ready.arrive_and_wait();
        shared.Publish(w, counts);
        published.arrive_and_wait();
      }
    });
  }
  for (std::thread& worker : workers) worker.join();
  EXPECT_EQ(round, kRounds);
  EXPECT_EQ(stale, 0) << "rounds whose last record missed a count";
}

}  // namespace
}  // namespace lumafendns::test
