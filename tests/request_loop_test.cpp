// Many requests through the path the service loop drives, in process: the
// heap is where it was afterwards (and, in the sanitizer build,
// LeakSanitizer checks the whole run at exit). And the loops themselves,
// when their UDP socket is gone.
#include <gtest/gtest.h>

#include <malloc.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <vector>

#include "hex.h"
#include "server/loops.h"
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

// The last answer handed to the sink, kept for a look at its header.
void KeepAnswer(void* place, const RequestJob&, const std::uint8_t* answer, std::size_t length) {
  static_cast<Bytes*>(place)->assign(answer, answer + length);
}

struct MixedRequest {
  const char* label;
  Bytes datagram;
  int rcode;  // -1: no answer at all
  int answers;
};

// Each datagram with its true length, and the kind of answer it gets.
std::vector<MixedRequest> MixedRequests() {
  return {
      {"A", Query("example.com", 1), 0, 1},
      {"NS", Query("example.com", 2), 0, 1},
      {"MX", Query("mail.example.com", 15), 0, 1},
      {"SOA", Query("example.com", 6), 0, 1},
      {"PTR", Query("1.2.0.192.in-addr.arpa", 12), 0, 1},
      {"AAAA", Query("example.com", 28), 0, 0},
      {"TXT", Query("example.com", 16), 0, 0},
      {"outside the zone", Query("example.org", 1), 5, 0},
      {"ANY", Query("example.com", 255), 0, 1},
      {"bare header", Hex("12 34 01 00 00 01 00 00 00 00 00 00"), 1, 0},
      {"PTR of the domain", Query("example.com", 12), 0, 0},
      {"a response", Hex("12 34 81 80 00 01 00 00 00 00 00 00 00 00 01 00 01"), -1, 0},
  };
}

TEST(RequestLoop, HundredThousandMixedRequestsKeepCountsAndHeap) {
  TempDir dir;
  ServerSettings settings;
  std::strcpy(settings.domainName.data(), "example.com");
  std::strcpy(settings.hostAddress.data(), "192.0.2.1");
  std::strcpy(settings.port.data(), "53");
  settings.statusFile = std::fopen(dir.File("status").c_str(), "wb");
  ASSERT_NE(settings.statusFile, nullptr);

  const std::vector<MixedRequest> requests = MixedRequests();
  std::vector<ReceiveBuffer> buffers;
  for (const MixedRequest& request : requests) buffers.push_back(Buffer(request.datagram));
  const auto length = [&](std::size_t i) {
    return static_cast<std::int32_t>(requests[i].datagram.size());
  };
  Bytes answer;
  answer.reserve(kAnswerBufferSize);
  const AnswerSink sink{KeepAnswer, &answer};
  StatusRecord status;
  StartStatusRecord(status, settings);
  // One round first, each answer looked at, so that what the C library
  // sets up once is not taken for growth.
  for (std::size_t i = 0; i < requests.size(); ++i) {
    SCOPED_TRACE(requests[i].label);
    answer.clear();
    ServeDatagram(settings, status, buffers[i], length(i), sockaddr_in{}, -1, sink);
    WriteStatusRecord(status, settings);
    if (requests[i].rcode < 0) {
      EXPECT_TRUE(answer.empty());
      continue;
    }
    ASSERT_GE(answer.size(), 12u);
    EXPECT_EQ(answer[3] & 0x0F, requests[i].rcode);
    EXPECT_EQ(answer[6] << 8 | answer[7], requests[i].answers);
  }
  const std::size_t heapBefore = mallinfo2().uordblks;
  const int kRequests = 100000;
  for (int i = 0; i < kRequests; ++i) {
    const std::size_t at = static_cast<std::size_t>(i) % buffers.size();
    ServeDatagram(settings, status, buffers[at], length(at), sockaddr_in{}, -1, sink);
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

// Runs a service loop (the paced one, or the unpaced one) on a UDP socket
// closed under it, and exits 0 when it ends by the exception that stops
// the server, 1 on another, 2 should it return; the alarm ends it should
// it spin on the socket instead.
[[noreturn]] void ServeOnAGoneSocket(bool batched) {
  ::alarm(5);
  const int gone = ::socket(AF_INET, SOCK_DGRAM, 0);
  ::close(gone);
  ServerSettings settings;  // no status file
  StatusRecord status{};
  TcpConnections tcp;  // no listener
  try {
    if (batched) {
      SharedStatus shared(status, settings, 1);
      ServeInBatches(settings, BatchedWorker{0, gone, &tcp}, shared, nullptr);
    } else {
      ServeOneAtATime(settings, status, gone, tcp, SipKey{});
    }
  } catch (const std::system_error& failure) {
    std::_Exit(failure.code().value() == EBADF ? 0 : 1);
  } catch (...) {
    std::_Exit(1);
  }
  std::_Exit(2);
}

TEST(RequestLoopDeathTest, EitherLoopEndsWhenItsUdpSocketIsGone) {
  for (const bool batched : {false, true}) {
    SCOPED_TRACE(batched ? "unpaced" : "paced");
    EXPECT_EXIT(ServeOnAGoneSocket(batched), ::testing::ExitedWithCode(0), "");
  }
}

}  // namespace
}  // namespace lumafendns::test
