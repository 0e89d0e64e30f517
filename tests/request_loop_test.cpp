// Many requests through the path the service loop drives, in process: the
// heap is where it was afterwards (and, in the sanitizer build,
// LeakSanitizer checks the whole run at exit).
#include <gtest/gtest.h>

#include <malloc.h>

#include <cstring>

#include "hex.h"
#include "server/request_path.h"
#include "temp_dir.h"

namespace lumafendns::test {
namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kPlainMalloc = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kPlainMalloc = false;
#else
constexpr bool kPlainMalloc = true;
#endif
#else
constexpr bool kPlainMalloc = true;
#endif

TEST(RequestLoop, HundredThousandMixedRequestsKeepCountsAndHeap) {
  TempDir dir;
  ServerSettings settings;
  std::strcpy(settings.domainName.data(), "example.com");
  std::strcpy(settings.hostAddress.data(), "192.0.2.1");
  std::strcpy(settings.port.data(), "53");
  settings.statusFile = std::fopen(dir.File("status").c_str(), "wb");
  ASSERT_NE(settings.statusFile, nullptr);

  std::vector<ReceiveBuffer> buffers;
  for (const Bytes& query :
       {Query("example.com", 1), Query("example.com", 2), Query("mail.example.com", 15),
        Query("example.com", 6), Query("1.2.0.192.in-addr.arpa", 12), Query("example.com", 28),
        Query("example.com", 16), Query("example.org", 1), Query("example.com", 255),
        Hex("12 34 01 00 00 01 00 00 00 00 00 00"), Query("example.com", 12),
        Hex("12 34 81 80 00 01 00 00 00 00 00 00 00 00 01 00 01")}) {
    buffers.push_back(Buffer(query));
  }
  StatusRecord status;
  StartStatusRecord(status, settings);
  // One round first, so that what the C library sets up once is not taken
  // for growth.
  for (const ReceiveBuffer& buffer : buffers) {
    ServeDatagram(settings, status, buffer, 29, sockaddr_in{}, -1);
    WriteStatusRecord(status, settings);
  }
  const std::size_t heapBefore = mallinfo2().uordblks;
  const int kRequests = 100000;
  for (int i = 0; i < kRequests; ++i) {
    const ReceiveBuffer& buffer = buffers[static_cast<std::size_t>(i) % buffers.size()];
    ServeDatagram(settings, status, buffer, 29, sockaddr_in{}, -1);
    WriteStatusRecord(status, settings);
  }
  const std::size_t heapAfter = mallinfo2().uordblks;
  std::fclose(settings.statusFile);

  EXPECT_EQ(status.totalCount, kRequests + buffers.size() + 1u);
  EXPECT_EQ(status.totalCount, SumOfTypeCounts(status));
  if (kPlainMalloc) {
    EXPECT_EQ(heapAfter, heapBefore);
  }
}

}  // namespace
}  // namespace lumafendns::test
