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

#include "hex.h"
#include "loopback_socket.h"
#include "server/request_path.h"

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
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace lumafendns::test {
namespace {

TEST(AllocationFailure, EachFailingAllocationEndsTheRequestWithoutAnAnswer) {
  LoopbackSocket server;
  LoopbackSocket client;
  ServerSettings settings;
  std::strcpy(settings.domainName.data(), "example.com");
  std::strcpy(settings.hostAddress.data(), "192.0.2.1");
  const ReceiveBuffer query = Buffer(Query("example.com", 6));
  RequestJob job;
  FillRequestJob(job, 29, settings, client.address, server.fd);

  const long before = gAllocations;
  HandleRequest(job, query);
  const long perRequest = gAllocations - before;
  ASSERT_TRUE(client.Receive(100).has_value());
  ASSERT_GE(perRequest, 7);  // context, four records, answer buffer, header

  for (long n = 0; n < perRequest; ++n) {
    gCountdown = n;
    HandleRequest(job, query);
    gCountdown = -1;
    EXPECT_EQ(job.answerContext, nullptr) << n;
    EXPECT_FALSE(client.Receive(100).has_value()) << "allocation " << n << " failed";
    HandleRequest(job, query);
    EXPECT_TRUE(client.Receive(100).has_value()) << "after allocation " << n << " failed";
  }
}

}  // namespace
}  // namespace lumafendns::test
