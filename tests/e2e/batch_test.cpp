// The program built without pauses takes and answers datagrams in batches.
// Under bursts from several sockets every answer reaches its own sender
// byte for byte, as the request path answers that datagram alone; the
// counters come out as the model of what was sent says; and senders that
// are gone, or cannot be answered at all, cost the others nothing.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/udp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>

#include "lumafendns_config.h"
#include "server/request_path.h"
#include "server_under_test.h"

namespace lumafendns::e2e {
namespace {

using namespace std::chrono_literals;
using test::Hex;
using test::Query;
using test::ToHex;

constexpr const char* kDomain = "example.com";
constexpr const char* kHost = "192.0.2.1";

void Capture(void* place, const RequestJob&, const std::uint8_t* answer, std::size_t length) {
  static_cast<Bytes*>(place)->assign(answer, answer + length);
}

// What the library's request path answers for `datagram` alone, under the
// settings the server runs with (empty: no answer).
Bytes LibraryAnswer(const Bytes& datagram) {
  ServerSettings settings;
  std::strcpy(settings.domainName.data(), kDomain);
  std::strcpy(settings.hostAddress.data(), kHost);
  const auto length = static_cast<std::int32_t>(std::min(datagram.size(), kReceiveBufferSize));
  RequestJob job;
  FillRequestJob(job, length, settings, sockaddr_in{}, -1);
  Bytes answer;
  HandleRequest(job, ReceiveBuffer::Holding(datagram), AnswerSink{Capture, &answer});
  return answer;
}

// A datagram with its ID set to `id`, and the counter it must land in
// (none for one shorter than a header).
struct Sent {
  Bytes datagram;
  std::uint32_t StatusRecord::*counter;
};

Sent WithId(Sent sent, std::size_t id) {
  if (sent.datagram.size() >= 2) {
    sent.datagram[0] = static_cast<std::uint8_t>(id >> 8);
    sent.datagram[1] = static_cast<std::uint8_t>(id);
  }
  return sent;
}

// `count` datagrams of every kind the server tells apart, in turn: answered
// types, failures, a bare header, a response, datagrams too short to count,
// and one long and one overlong datagram. Small enough, all together, to
// fit in the server's receive queue even before it reads any of them.
std::vector<Sent> Burst(std::size_t count) {
  using S = StatusRecord;
  Bytes response = Query("example.com", 1);
  response[2] |= 0x80;
  const Sent kinds[] = {
      {Query("example.com", 1), &S::addressCount},
      {Query("www.example.com", 1), &S::addressCount},
      {Query("example.com", 2), &S::nsCount},
      {Query("mail.example.com", 15), &S::mxCount},
      {Query("example.com", 6), &S::soaCount},
      {Query("1.2.0.192.in-addr.arpa", 12), &S::ptrCount},
      {Query("example.com", 28), &S::addressCount},
      {Query("example.com", 16), &S::otherCount},
      {Query("example.com", 255), &S::otherCount},
      {Query("example.org", 1), &S::addressCount},
      {Hex("AB CD 01 00 00 01 00 00 00 00 00 00"), &S::otherCount},
      {response, &S::addressCount},
      {Bytes(11, 0x01), nullptr},
      {Bytes{}, nullptr},
  };
  Bytes longQuery = Query("example.com", 15);
  longQuery.resize(3000, 0xEE);
  Bytes overlong = Query("example.com", 2);
  overlong.resize(12000, 0x00);
  std::vector<Sent> burst;
  for (std::size_t i = 0; i < count; ++i) {
    const Sent& kind = i == count / 3       ? Sent{longQuery, &S::mxCount}
                       : i == 2 * count / 3 ? Sent{overlong, &S::nsCount}
                                            : kinds[i % std::size(kinds)];
    burst.push_back(WithId(kind, i));
  }
  return burst;
}

// Every datagram from the server's port that a client receives until
// `count` have come or none comes for `quiet`, then a short wait for any
// extra one. (Datagrams from elsewhere, such as a late answer of some other
// program to a port that this client now holds, are no answers.)
std::vector<std::string> ReceiveAll(const Client& client, std::uint16_t serverPort,
                                    std::size_t count, std::chrono::milliseconds quiet = 3000ms) {
  std::vector<std::string> answers;
  const auto next = [&](std::chrono::milliseconds wait) {
    auto received = client.Receive(wait);
    while (received && received->fromPort != serverPort) received = client.Receive(wait);
    return received;
  };
  while (answers.size() < count) {
    const auto received = next(quiet);
    if (!received) break;
    answers.push_back(ToHex(received->bytes));
  }
  if (const auto extra = next(50ms)) answers.push_back(ToHex(extra->bytes));
  return answers;
}

class BatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (LUMAFENDNS_PACE_US > 0) GTEST_SKIP() << "the paced build serves one datagram a pass";
    port_ = FreeUdpPort();
    ASSERT_NE(port_, 0);
    WriteSettings(Settings(port_, kDomain, kHost));
    ASSERT_TRUE(server_.Start());
    ASSERT_TRUE(server_.WaitUntilServing(port_));
  }
  std::uint16_t port_ = 0;
  ServerUnderTest server_;
};

TEST_F(BatchTest, BurstFromSeveralSocketsGetsEveryAnswerToItsOwnSender) {
  constexpr std::size_t kClients = 5;
  const std::vector<Sent> burst = Burst(200);
  Client clients[kClients];
  std::vector<std::string> expected[kClients];
  for (std::size_t i = 0; i < burst.size(); ++i) {
    if (burst[i].counter == nullptr) continue;  // dropped unanswered
    const Bytes answer = LibraryAnswer(burst[i].datagram);
    if (!answer.empty()) expected[i % kClients].push_back(ToHex(answer));
  }
  for (std::size_t i = 0; i < burst.size(); ++i) {
    clients[i % kClients].Send(port_, burst[i].datagram);
  }
  for (std::size_t c = 0; c < kClients; ++c) {
    SCOPED_TRACE("client " + std::to_string(c));
    EXPECT_EQ(ReceiveAll(clients[c], port_, expected[c].size()), expected[c]);
  }
}

TEST_F(BatchTest, CountersEqualTheModelOnceTheBurstIsAnswered) {
  const std::vector<Sent> burst = Burst(200);
  StatusRecord model;
  model.totalCount = 1;  // the start-up
  model.otherCount = 1;
  for (const Sent& sent : burst) {
    if (sent.counter == nullptr) continue;
    ++model.totalCount;
    ++(model.*sent.counter);
  }
  Client clients[4];
  for (std::size_t i = 0; i < burst.size(); ++i) clients[i % 4].Send(port_, burst[i].datagram);
  const StatusRecord status = StatusOnceCounted(model.totalCount);
  EXPECT_EQ(status.totalCount, model.totalCount);
  EXPECT_EQ(status.addressCount, model.addressCount);
  EXPECT_EQ(status.soaCount, model.soaCount);
  EXPECT_EQ(status.mxCount, model.mxCount);
  EXPECT_EQ(status.nsCount, model.nsCount);
  EXPECT_EQ(status.ptrCount, model.ptrCount);
  EXPECT_EQ(status.otherCount, model.otherCount);
  EXPECT_EQ(status.portNumber, port_);
  EXPECT_EQ(StatusFileSize(), 120u);
  // And nothing more is counted afterwards.
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(ReadStatus()->totalCount, model.totalCount);
}

// Queries of `rounds` rounds from three clients, with the datagrams of
// `interleave` between theirs in every round; each client must get all its
// answers, in order.
void ExpectEveryClientAnswered(std::uint16_t port, int rounds,
                               const std::function<void(int round)>& interleave) {
  Client clients[3];
  std::vector<std::string> expected[3];
  for (int round = 0; round < rounds; ++round) {
    for (int c = 0; c < 3; ++c) {
      const auto id = static_cast<std::uint16_t>(round * 3 + c);
      constexpr std::uint16_t kTypes[] = {1, 15, 2};
      const Bytes query = Query(c == 1 ? "mail.example.com" : "example.com", kTypes[c], 1, id);
      expected[c].push_back(ToHex(LibraryAnswer(query)));
      clients[c].Send(port, query);
      interleave(round);
    }
  }
  for (int c = 0; c < 3; ++c) {
    SCOPED_TRACE("client " + std::to_string(c));
    EXPECT_EQ(ReceiveAll(clients[c], port, expected[c].size()), expected[c]);
  }
}

TEST_F(BatchTest, SenderGoneInTheMiddleOfABatchCostsTheOthersNothing) {
  constexpr int kRounds = 40;
  auto gone = std::make_unique<Client>();
  std::uint32_t goneSent = 0;
  // Its queries lie between the others' in the queue; it closes half-way,
  // so the answers to what it sent meet a closed port.
  ExpectEveryClientAnswered(port_, kRounds, [&](int round) {
    if (!gone) return;
    gone->Send(port_, Query("example.com", 2, 1, 0xEEEE));
    ++goneSent;
    if (round == kRounds / 2) gone.reset();
  });
  const std::uint32_t total = 1 + 3 * kRounds + goneSent;
  EXPECT_EQ(StatusOnceCounted(total).totalCount, total);
  EXPECT_FALSE(server_.WaitForExit(10ms).has_value());
}

// A UDP datagram from 127.0.0.1 port 0, sent through a raw socket: the
// server receives and counts it, but no answer can be sent to port 0.
class PortZeroSender {
 public:
  PortZeroSender() : fd_(::socket(AF_INET, SOCK_RAW, IPPROTO_UDP)) {}
  ~PortZeroSender() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool ok() const { return fd_ >= 0; }
  void Send(std::uint16_t port, const Bytes& payload) const {
    Bytes packet(sizeof(udphdr));
    udphdr header{};
    header.source = 0;
    header.dest = htons(port);
    header.len = htons(static_cast<std::uint16_t>(sizeof(udphdr) + payload.size()));
    header.check = 0;  // none, which IPv4 allows
    std::memcpy(packet.data(), &header, sizeof header);
    packet.insert(packet.end(), payload.begin(), payload.end());
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::sendto(fd_, packet.data(), packet.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  }

 private:
  int fd_;
};

TEST_F(BatchTest, AnswerThatCannotBeSentInTheMiddleOfABatchCostsTheOthersNothing) {
  const PortZeroSender unanswerable;
  if (!unanswerable.ok()) GTEST_SKIP() << "needs a raw socket (root)";
  constexpr int kRounds = 30;
  ExpectEveryClientAnswered(port_, kRounds, [&](int) {
    unanswerable.Send(port_, Query("example.com", 6, 1, 0xEEEE));
  });
  // Every datagram is counted, the unanswerable ones too.
  const StatusRecord status = StatusOnceCounted(1 + 6 * kRounds);
  EXPECT_EQ(status.totalCount, 1u + 6 * kRounds);
  EXPECT_EQ(status.soaCount, 3u * kRounds);
  EXPECT_FALSE(server_.WaitForExit(10ms).has_value());
}

}  // namespace
}  // namespace lumafendns::e2e
