// The unpaced loop's batch: receive buffers that stay zero beyond each
// datagram while only dirtied bytes are cleared, sends that go on past a
// failing answer, and whole batches over loopback answered exactly as the
// request path answers each datagram alone.
#include <gtest/gtest.h>

#include <poll.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "hex.h"
#include "loopback_socket.h"
#include "server/datagram_batch.h"
#include "server/request_path.h"

namespace lumafendns::test {
namespace {

// Offsets at or beyond `from` that are not zero.
std::size_t NonZeroFrom(const ReceiveBuffer& buffer, std::size_t from) {
  std::size_t count = 0;
  for (std::size_t i = from; i < buffer.size(); ++i) count += buffer.At(i) != 0;
  return count;
}

TEST(ReceiveBuffer, StaysZeroBeyondEachDatagramWhateverCameBefore) {
  struct Case {
    const char* label;
    std::size_t firstWrote;
    std::ptrdiff_t firstMarked;  // what the first receiver reported
    std::size_t secondWrote;
  } cases[] = {
      {"longer, then shorter", 9000, 9000, 20},
      {"whole buffer, then one byte", kReceiveBufferSize, kReceiveBufferSize, 1},
      {"shorter, then longer", 20, 20, 5000},
      {"a failed receive that wrote", 700, -1, 12},
      {"the same length again", 300, 300, 300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    auto buffer = std::make_unique<ReceiveBuffer>();
    std::memset(buffer->ClearForReceive(), 0xEE, c.firstWrote);
    buffer->MarkReceived(c.firstMarked);
    std::memset(buffer->ClearForReceive(), 0x11, c.secondWrote);
    buffer->MarkReceived(static_cast<std::ptrdiff_t>(c.secondWrote));
    EXPECT_EQ(NonZeroFrom(*buffer, c.secondWrote), 0u);
    EXPECT_EQ(buffer->At(c.secondWrote - 1), 0x11);
  }
  // A receiver that never reports: the next clear takes the whole buffer.
  auto buffer = std::make_unique<ReceiveBuffer>();
  std::memset(buffer->ClearForReceive(), 0xEE, kReceiveBufferSize);
  buffer->ClearForReceive();
  EXPECT_EQ(NonZeroFrom(*buffer, 0), 0u);
}

// A stand-in for sendmmsg: each message carries its number in iov_len; a
// message fails as often as `failures` says (-1 for always). Like the
// platform's call, it stops at the first failing message and returns the
// count sent before it, or -1 when that is the first.
struct SendScript {
  std::map<std::size_t, int> failures;
  std::vector<std::size_t> delivered;
  std::map<std::size_t, int> attempts;
  int calls = 0;
};
SendScript* gScript = nullptr;

int ScriptedSend(int /*socket*/, mmsghdr* messages, unsigned count, int /*flags*/) {
  ++gScript->calls;
  for (unsigned i = 0; i < count; ++i) {
    const std::size_t number = messages[i].msg_hdr.msg_iov->iov_len;
    ++gScript->attempts[number];
    auto failing = gScript->failures.find(number);
    if (failing != gScript->failures.end() && failing->second != 0) {
      if (failing->second > 0) --failing->second;
      return i == 0 ? -1 : static_cast<int>(i);
    }
    gScript->delivered.push_back(number);
  }
  return static_cast<int>(count);
}

TEST(SendAnswers, AFailingAnswerIsTriedOnceMoreAndTheRestGoOn) {
  constexpr std::size_t kAnswers = 8;
  struct Case {
    const char* label;
    std::map<std::size_t, int> failures;
    std::vector<std::size_t> delivered;
    std::vector<std::size_t> triedTwice;
  } cases[] = {
      {"none fails", {}, {0, 1, 2, 3, 4, 5, 6, 7}, {}},
      {"one fails once", {{3, 1}}, {0, 1, 2, 3, 4, 5, 6, 7}, {3}},
      {"one fails for good", {{3, -1}}, {0, 1, 2, 4, 5, 6, 7}, {3}},
      {"the first fails for good", {{0, -1}}, {1, 2, 3, 4, 5, 6, 7}, {0}},
      {"the first fails once", {{0, 1}}, {0, 1, 2, 3, 4, 5, 6, 7}, {0}},
      {"the last fails for good", {{7, -1}}, {0, 1, 2, 3, 4, 5, 6}, {7}},
      {"two in a row fail for good", {{4, -1}, {5, -1}}, {0, 1, 2, 3, 6, 7}, {4, 5}},
      {"every one fails for good",
       {{0, -1}, {1, -1}, {2, -1}, {3, -1}, {4, -1}, {5, -1}, {6, -1}, {7, -1}},
       {},
       {0, 1, 2, 3, 4, 5, 6, 7}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<iovec> vectors(kAnswers);
    std::vector<mmsghdr> answers(kAnswers);
    for (std::size_t i = 0; i < kAnswers; ++i) {
      vectors[i] = iovec{nullptr, i};
      answers[i] = mmsghdr{};
      answers[i].msg_hdr.msg_iov = &vectors[i];
      answers[i].msg_hdr.msg_iovlen = 1;
    }
    SendScript script{c.failures, {}, {}, 0};
    gScript = &script;
    const unsigned sent = SendAnswers(-1, answers, ScriptedSend);
    gScript = nullptr;
    EXPECT_EQ(script.delivered, c.delivered);
    EXPECT_EQ(sent, c.delivered.size());
    for (std::size_t i = 0; i < kAnswers; ++i) {
      const bool twice = std::count(c.triedTwice.begin(), c.triedTwice.end(), i) > 0;
      EXPECT_EQ(script.attempts[i], twice ? 2 : 1) << "answer " << i;
    }
    EXPECT_LE(script.calls, 1 + 2 * static_cast<int>(c.triedTwice.size()));
  }
}

// The request path for one datagram alone, in a fresh buffer: the answer
// the batch must send for it.
void Capture(void* place, const RequestJob&, const std::uint8_t* answer, std::size_t length) {
  static_cast<Bytes*>(place)->assign(answer, answer + length);
}

Bytes AnswerAlone(const ServerSettings& settings, const Bytes& datagram) {
  const ReceiveBuffer buffer = Buffer(datagram);
  RequestJob job;
  FillRequestJob(job, static_cast<std::int32_t>(std::min(datagram.size(), kReceiveBufferSize)),
                 settings, sockaddr_in{}, -1);
  Bytes answer;
  HandleRequest(job, buffer, AnswerSink{Capture, &answer});
  return answer;
}

class DatagramBatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::strcpy(settings_.domainName.data(), "example.com");
    std::strcpy(settings_.hostAddress.data(), "192.0.2.1");
    std::strcpy(settings_.port.data(), "53");
  }

  void SendTo(const LoopbackSocket& from, const Bytes& datagram) const {
    ::sendto(from.fd, datagram.data(), datagram.size(), 0,
             reinterpret_cast<const sockaddr*>(&server_.address), sizeof server_.address);
  }
  // Batches until `datagrams` have been taken (each batch at most
  // kBatchSize of them); returns how many were served.
  unsigned ServeQueued(std::size_t datagrams) {
    unsigned served = 0;
    for (std::size_t taken = 0; taken < datagrams;) {
      pollfd p{server_.fd, POLLIN, 0};
      if (::poll(&p, 1, 2000) != 1) break;
      const unsigned n = batch_->Receive(server_.fd);
      EXPECT_LE(n, kBatchSize);
      taken += n;
      served += batch_->Serve(settings_, status_, server_.fd);
      batch_->Send(server_.fd);
    }
    return served;
  }

  ServerSettings settings_;
  LoopbackSocket server_;
  std::unique_ptr<DatagramBatch> batch_ = std::make_unique<DatagramBatch>();
  StatusRecord status_;
};

TEST_F(DatagramBatchTest, EveryAnswerAsTheRequestPathGivesItToItsOwnSender) {
  // First long datagrams, so every slot is dirty far beyond what follows;
  // then short ones whose answers would show a stale byte: a failure
  // answer echoes the 100 bytes after the header.
  // (Small enough that a whole round fits in the socket's receive queue.)
  Bytes longFailure = Query("example.org", 1);
  longFailure.resize(1200, 0xEE);
  Bytes longAddress = Query("www.example.com", 1);
  longAddress.resize(400, 0x77);
  const std::vector<Bytes> rounds[] = {
      {longFailure, longAddress, longFailure, Bytes(1000, 0x01)},
      {Query("example.org", 1), Query("example.com", 16), Query("example.com", 2),
       Query("1.2.0.192.in-addr.arpa", 12), Hex("AB CD 01 00 00 01 00 00 00 00 00 00"),
       Bytes(11, 0x05), Query("example.com", 255), Query("mail.example.com", 15)},
  };
  LoopbackSocket clients[3];
  std::uint32_t handled = 0;
  for (const std::vector<Bytes>& round : rounds) {
    // More datagrams than one batch takes, round-robin over the clients.
    const std::size_t count = std::min<std::size_t>(kBatchSize + 5, 100);
    std::vector<Bytes> expected[3];
    for (std::size_t i = 0; i < count; ++i) {
      Bytes datagram = round[i % round.size()];
      if (datagram.size() >= 2) datagram[1] = static_cast<std::uint8_t>(i);
      SendTo(clients[i % 3], datagram);
      if (datagram.size() < kShortestHandled) continue;
      ++handled;
      const Bytes answer = AnswerAlone(settings_, datagram);
      if (!answer.empty()) expected[i % 3].push_back(answer);
    }
    ServeQueued(count);
    for (int c = 0; c < 3; ++c) {
      SCOPED_TRACE("client " + std::to_string(c));
      for (const Bytes& answer : expected[c]) {
        const auto received = clients[c].Receive(1000);
        ASSERT_TRUE(received.has_value());
        EXPECT_EQ(ToHex(*received), ToHex(answer));
      }
      EXPECT_FALSE(clients[c].Receive(20).has_value());
    }
  }
  EXPECT_EQ(status_.totalCount, handled);
  EXPECT_EQ(SumOfTypeCounts(status_), handled);
}

TEST_F(DatagramBatchTest, ShortDatagramsAreNeitherServedNorCounted) {
  LoopbackSocket client;
  for (const Bytes& datagram : {Bytes{}, Bytes(11, 0x01), Bytes(1, 0x00)}) {
    SendTo(client, datagram);
  }
  EXPECT_EQ(ServeQueued(3), 0u);
  EXPECT_EQ(status_.totalCount, 0u);
  EXPECT_FALSE(client.Receive(20).has_value());
}

}  // namespace
}  // namespace lumafendns::test
