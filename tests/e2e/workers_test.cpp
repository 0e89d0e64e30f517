// The unpaced build's workers, each with its own UDP socket and TCP
// listener on the one port: every one of them serves, their counts add up
// to one exact status record, the rate limit holds a /24 in total whichever
// workers its queries reach, and one worker failing ends the server. The
// server runs on a few CPUs of the test's own choosing, in a private server
// directory, with the system-log stand-in and the worker probe preloaded.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <thread>

#include "lumafendns_config.h"
#include "private_server_test.h"
#include "server_under_test.h"

namespace lumafendns::e2e {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test::Query;

class WorkersTest : public PrivateServerTest {
 protected:
  void SetUp() override {
    if (LUMAFENDNS_PACE_US != 0) GTEST_SKIP() << "the paced build has one worker";
    workers_ = std::min(4u, AffinityCpuCount());
    if (LUMAFENDNS_WORKERS != 0) workers_ = std::min(workers_, LUMAFENDNS_WORKERS);
    if (workers_ < 2) GTEST_SKIP() << "needs two CPUs and a build with two workers";
  }
  // Starts the server on `workers_` CPUs with the probe's `hooks`.
  void StartServing(std::vector<std::string> hooks = {}) {
    server_.UseCpus(workers_);
    // The server writes it after it has dropped root.
    std::filesystem::permissions(sockets_.path(), std::filesystem::perms(0666));
    std::vector<std::string> environment = SyslogStandIn(log_.path(), LUMAFENDNS_WORKER_PROBE);
    environment.push_back("LUMAFENDNS_TEST_SOCKET_LOG=" + sockets_.path());
    environment.insert(environment.end(), hooks.begin(), hooks.end());
    PrivateServerTest::StartServing(environment);
  }
  // How many datagrams ("udp") or connections ("tcp") each socket of the
  // server took, by its descriptor.
  std::map<int, int> TakenBySocket(const std::string& kind) const {
    std::map<int, int> taken;
    std::istringstream lines(sockets_.text());
    std::string seen;
    int fd = -1;
    while (lines >> seen >> fd) {
      if (seen == kind) ++taken[fd];
    }
    return taken;
  }

  unsigned workers_ = 0;
  TempFile log_, sockets_;
};

// Queries of each kind from 48 source ports, each on a /24 of its own (no
// rate limit comes into it), over UDP, then 48 TCP connections: every
// query counted once under its type, every worker's socket and listener
// used.
TEST_F(WorkersTest, QueriesFromManyPortsReachEveryWorkerAndAddUpExactly) {
  StartServing();
  constexpr int kClients = 48;
  const std::uint16_t types[] = {1, 2, 6, 12, 15, 16, 28};
  std::vector<std::unique_ptr<Client>> clients;
  for (int c = 0; c < kClients; ++c) {
    const std::string address = "127.0." + std::to_string(c + 1) + ".1";
    clients.push_back(std::make_unique<Client>(address.c_str()));
    for (const std::uint16_t type : types) {
      ASSERT_TRUE(clients.back()->Ask(port_, Query("example.com", type)).has_value())
          << "client " << c << " type " << type;
    }
  }
  std::vector<std::unique_ptr<TcpClient>> connections;
  for (int c = 0; c < kClients; ++c) {
    connections.push_back(std::make_unique<TcpClient>(port_));
    ASSERT_TRUE(connections.back()->Ask(Query("example.com", 15)).has_value()) << c;
  }
  const std::uint32_t total = 1 + kClients * (std::size(types) + 1);
  const StatusRecord status = StatusOnceCounted(total, server_.SeenServerDir());
  EXPECT_EQ(status.totalCount, total);
  EXPECT_EQ(status.addressCount, 2u * kClients);  // A and AAAA
  EXPECT_EQ(status.nsCount, 1u * kClients);
  EXPECT_EQ(status.soaCount, 1u * kClients);
  EXPECT_EQ(status.ptrCount, 1u * kClients);
  EXPECT_EQ(status.mxCount, 2u * kClients);  // UDP and TCP
  EXPECT_EQ(status.otherCount, 1u + kClients);  // TXT, and the start-up
  EXPECT_EQ(status.portNumber, port_);
  // Each worker's socket took datagrams, and each listener connections.
  const std::map<int, int> udp = TakenBySocket("udp");
  const std::map<int, int> tcp = TakenBySocket("tcp");
  EXPECT_EQ(udp.size(), workers_) << sockets_.text();
  EXPECT_EQ(tcp.size(), workers_) << sockets_.text();
  int datagrams = 0;
  for (const auto& [fd, count] : udp) datagrams += count;
  EXPECT_EQ(datagrams, kClients * static_cast<int>(std::size(types)));
}

// One /24 flooding from 32 source ports, so that its queries reach every
// worker: it is held to its 200 a second in all, not 200 a worker.
TEST_F(WorkersTest, FloodFromOneSlash24OverManyPortsIsHeldToTheLimitInTotal) {
  if (LUMAFENDNS_RRL == 0) GTEST_SKIP() << "built without a rate limit";
  StartServing();
  constexpr int kPorts = 32;
  std::vector<int> flood;
  for (int i = 0; i < kPorts; ++i) {
    flood.push_back(BoundTo(SOCK_DGRAM, i % 2 == 0 ? "127.0.0.3" : "127.0.0.19"));
    ASSERT_GE(flood.back(), 0);
  }
  const Bytes query = Query("example.com", 1);
  int full = 0, truncated = 0;
  const auto start = Clock::now();
  for (int tick = 0; Clock::now() - start < 2s; ++tick) {
    for (int i = 0; i < 4; ++i) SendTo(flood[(tick * 4 + i) % kPorts], port_, query);  // 4,000/s
    for (const int fd : flood) Drain(fd, full, truncated);
    std::this_thread::sleep_until(start + (tick + 1) * 1ms);
  }
  std::this_thread::sleep_for(300ms);
  for (const int fd : flood) Drain(fd, full, truncated);
  const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  // The bucket starts full (200) and refills at 200 a second.
  EXPECT_LE(full, static_cast<int>(200 + 200 * elapsed)) << truncated << " slipped";
  EXPECT_GT(full, 200);
  EXPECT_GT(truncated, 100);
  // And the flood did reach every worker.
  EXPECT_EQ(TakenBySocket("udp").size(), workers_);
  for (const int fd : flood) ::close(fd);
}

// One worker's UDP socket fails as if it had gone bad: the whole server
// logs it and ends with exit status 5, leaving no worker serving alone.
TEST_F(WorkersTest, OneWorkersFailureEndsTheServerWithALogLine) {
  StartServing({"LUMAFENDNS_TEST_FAIL_RECEIVE=worker-fails"});
  Client client;
  ASSERT_TRUE(client.Ask(port_, Query("example.com", 1)).has_value());
  client.Send(port_, Query("worker-fails.example.com", 1));
  EXPECT_EQ(server_.WaitForExit(5s), 5);
  EXPECT_EQ(log_.text(),
            "3 3 lumafendns: serving failed: receiving UDP: Bad file descriptor; stopping\n");
}

// A worker that cannot get its thread: the start fails, and the starting
// shell hears why, rather than a success from a server that then ends.
TEST_F(WorkersTest, AWorkerWithoutItsThreadFailsTheStart) {
  port_ = FreeUdpPort();
  server_.UsePrivateDirectory(Settings(port_));
  server_.UseCpus(workers_);
  server_.Start({"-silent"},
                {std::string("LD_PRELOAD=") + LUMAFENDNS_SYSLOG_STANDIN + " " +
                     LUMAFENDNS_WORKER_PROBE,
                 "LUMAFENDNS_TEST_SYSLOG=" + log_.path(), "LUMAFENDNS_TEST_NO_THREAD=1",
                 "ASAN_OPTIONS=verify_asan_link_order=0"});
  const std::string reason = "serving failed: Resource temporarily unavailable; stopping";
  EXPECT_EQ(server_.startedExitStatus(), 5);
  EXPECT_EQ(server_.errors(), "lumafendns: " + reason + "\n");
  EXPECT_EQ(server_.WaitForExit(5s), 5);
  EXPECT_EQ(log_.text(), "3 3 lumafendns: " + reason + "\n");
}

// A secret for the cookies, but none for the rate-limit table: the server
// does not start, and says why.
TEST_F(WorkersTest, NoRandomSecretForTheRateLimitEndsTheStartWithItsOwnStatus) {
  if (LUMAFENDNS_RRL == 0) GTEST_SKIP() << "built without a rate limit";
  port_ = FreeUdpPort();
  server_.UsePrivateDirectory(Settings(port_));
  std::vector<std::string> environment = SyslogStandIn(log_.path(), LUMAFENDNS_WORKER_PROBE);
  environment.push_back("LUMAFENDNS_TEST_NO_RANDOM=1");
  server_.Start({"-silent"}, environment);
  const std::string reason = "cannot draw the random secret of the rate limit: Function not implemented";
  EXPECT_EQ(server_.startedExitStatus(), 7);
  EXPECT_EQ(server_.errors(), "lumafendns: " + reason + "\n");
  EXPECT_EQ(server_.WaitForExit(5s), 7);
  EXPECT_EQ(log_.text(), "3 3 lumafendns: " + reason + "\n");
  EXPECT_FALSE(UdpPortIsBound(port_));
}

}  // namespace
}  // namespace lumafendns::e2e
