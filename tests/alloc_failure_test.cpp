// Every allocation of a request failing in turn: the request ends without an
// answer, nothing leaks, and the next request is answered. This binary
// replaces the global allocation operators with ones that can be told to
// fail the n-th allocation from now.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>

#include "hex.h"
#include "loopback_socket.h"
#include "server/request_path.h"
#include "tcp_loopback.h"

namespace {

long gCountdown = -1;  // fail when it reaches 0; -1: never
long gAllocations = 0;

void* Allocate(std::size_t size) {
  ++gAllocations;
  if (gCountdown >= 0 && gCountdown-- == 0) throw std::bad_alloc();
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}

}  // namespace

#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
// The no-throw forms too: their memory is freed by the delete below.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return Allocate(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return Allocate(size);
  } catch (...) {
    return nullptr;
  }
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace lumafendns::test {
namespace {

// Runs `body` on a thread of its own, which starts without the answer
// context that HandleRequest keeps for each thread.
template <typename Body>
void OnFreshThread(Body body) {
  std::thread(body).join();
}

class AllocationFailure : public ::testing::Test {
 protected:
  AllocationFailure() {
    std::strcpy(settings_.domainName.data(), "example.com");
    std::strcpy(settings_.hostAddress.data(), "192.0.2.1");
    FillRequestJob(job_, 29, settings_, client_.address, server_.fd);
  }
  bool Answered() { return client_.Receive(100).has_value(); }

  LoopbackSocket server_;
  LoopbackSocket client_;
  ServerSettings settings_;
  RequestJob job_;
  const ReceiveBuffer query_ = Buffer(Query("example.com", 6));
};

TEST_F(AllocationFailure, OnlyTheFirstRequestAllocates) {
  long first = 0;
  long later = 0;
  OnFreshThread([&] {
    const long before = gAllocations;
    HandleRequest(job_, query_);
    first = gAllocations - before;
    for (int i = 0; i < 3; ++i) HandleRequest(job_, query_);
    later = gAllocations - before - first;
  });
  EXPECT_GE(first, 3) << "the context, its records and its answer buffer";
  EXPECT_EQ(later, 0);
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(Answered()) << i;
}

TEST_F(AllocationFailure, EachFailingAllocationEndsTheRequestWithoutAnAnswer) {
  long perContext = 0;
  OnFreshThread([&] {
    const long before = gAllocations;
    HandleRequest(job_, query_);
    perContext = gAllocations - before;
  });
  ASSERT_TRUE(Answered());
  ASSERT_GE(perContext, 3);
  for (long n = 0; n < perContext; ++n) {
    OnFreshThread([&] {
      gCountdown = n;
      HandleRequest(job_, query_);
      gCountdown = -1;
      EXPECT_EQ(job_.answerContext, nullptr) << n;
      EXPECT_FALSE(Answered()) << "allocation " << n << " failed";
      HandleRequest(job_, query_);
      EXPECT_TRUE(Answered()) << "after allocation " << n << " failed";
    });
  }
}

// Every allocation of a TCP connection's read and answer failing in turn:
// that connection is closed, nothing escapes to the loop, and the next
// connection is answered.
TEST_F(AllocationFailure, EachFailingAllocationOfATcpConnectionClosesItAlone) {
  TcpOnLoopback tcp;
  StatusRecord status;
  auto buffer = std::make_unique<ReceiveBuffer>();
  const TcpClock::time_point now = TcpClock::now();
  // One connection, read and served, to see what a whole round allocates;
  // Seen is asked each pass, so that the answer cannot be left unread.
  long armed = 0;  // allocations while the countdown runs
  const auto round = [&](long countdown, int& seen) {
    const int client = tcp.Connect();
    const bool sent = client >= 0 && SendFramed(client, Query("example.com", 1));
    tcp.PassUntil(now, [&] { return tcp->open() == 1; });  // accepting allocates nothing
    gCountdown = countdown;
    const long before = gAllocations;
    const bool whole = tcp.PassUntil(now, [&] {
      return tcp.SlotWithMessage() < kMaxTcpConnections || tcp->open() == 0;
    });
    if (whole && tcp->open() > 0) {
      tcp->ServeMessageOf(tcp.SlotWithMessage(), settings_, status, *buffer, now);
    }
    armed = gAllocations - before;
    gCountdown = -1;
    seen = Seen(client);
    if (client >= 0) ::close(client);
    tcp.PassUntil(now, [&] { return tcp->open() == 0; });
    return sent;
  };
  int seen = -1;
  HandleRequest(job_, query_);  // the kept context, made once
  ASSERT_TRUE(Answered());
  ASSERT_TRUE(round(-1, seen));
  const long perRound = armed;
  ASSERT_EQ(seen, 81);
  ASSERT_GE(perRound, 2) << "the input and the output";
  for (long n = 0; n < perRound; ++n) {
    ASSERT_NO_THROW(round(n, seen)) << "allocation " << n;
    EXPECT_EQ(seen, 0) << "allocation " << n << " failed: the connection is closed";
    EXPECT_EQ(tcp->open(), 0u);
    ASSERT_TRUE(round(-1, seen));
    EXPECT_EQ(seen, 81) << "after allocation " << n << " failed";
  }
}

}  // namespace
}  // namespace lumafendns::test
