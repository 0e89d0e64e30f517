// DNS over TCP against the real program: the same answers as over UDP,
// framing and pipelining, the lengths that close a connection, the limits
// (the connection cap, half-sent messages, many idle connections) that
// must leave UDP answered, the counters, and answers from each of two
// local addresses in a network namespace of the test's own.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <thread>

#include "server_under_test.h"

namespace lumafendns::e2e {
namespace {

using namespace std::chrono_literals;
using test::Bytes;
using test::Hex;
using test::Query;

// A query with an EDNS record (UDP size 1232) after its question.
Bytes WithEdns(Bytes query) {
  // Only the low byte of ARCOUNT is written, so the query must arrive with no additional record
  // and nothing after its question. The same two steps fit a bare 12-byte header, where the record
  // directly follows the header.
  query[11] = 1;  // ARCOUNT
  // Eleven bytes: the root name (00), type 41 (00 29), the UDP size 1232 in the class field (04
  // d0), four zero bytes of extended flags and a data length of 0.
  const Bytes opt = Hex("00 00 29 04 d0 00 00 00 00 00 00");
  query.insert(query.end(), opt.begin(), opt.end());
  return query;
}

// The id is the message's first two bytes, high byte first: id 5 is stored as 00 05. The message
// is taken by value, so one expected answer can be stamped with several ids.
Bytes WithId(Bytes message, std::uint16_t id) {
  message[0] = static_cast<std::uint8_t>(id >> 8);
  message[1] = static_cast<std::uint8_t>(id);
  return message;
}

// The server is not started by the fixture itself but by StartServing, so a test can first limit
// the CPUs or change the network namespace, both of which have to be settled before the server
// process exists.
class TcpTest : public ::testing::Test {
 protected:
  // The order matters: the port goes into the settings, and the settings must be written before
  // the server starts. A failed ASSERT returns from this helper only, not from the test that
  // called it.
  void StartServing() {
    port_ = FreeUdpPort();
    ASSERT_NE(port_, 0);
    WriteSettings(Settings(port_));
    ASSERT_TRUE(server_.Start());
    ASSERT_TRUE(server_.WaitUntilServing(port_));
  }
  // UDP still answered, promptly.
  void ExpectUdpAnswered() {
    const auto answer = udp_.Ask(port_, Query("example.com", 1), 1000ms);
    ASSERT_TRUE(answer.has_value());
    // 81 bytes is the whole A answer for example.com: 12 of header, 17 of question (13 for the
    // name, 4 for type and class) and 52 for the records.
    EXPECT_EQ(answer->size(), 81u);
  }
  std::uint16_t port_ = 0;
  ServerUnderTest server_;
  Client udp_;
};

TEST_F(TcpTest, EveryAnswerEqualsTheUdpAnswer) {
  StartServing();
  Bytes notify = Query("example.com", 6);
  // The opcode sits in bits 3 to 6 of this byte, so 4 << 3 gives 0x20. Assigning the whole byte
  // also clears the other flags in it.
  notify[2] = 0x20;  // opcode 4
  const struct Case {
    const char* label;
    Bytes query;
  } cases[] = {
      {"A", Query("example.com", 1)},
      {"A under the domain", Query("www.Example.COM", 1)},
      {"NS", Query("example.com", 2)},
      {"MX", Query("example.com", 15)},
      {"SOA", Query("example.com", 6)},
      {"PTR", Query("1.2.0.192.in-addr.arpa", 12)},
      {"AAAA, no data", Query("example.com", 28)},
      {"ANY", Query("example.com", 255)},
      {"ANY under the domain", Query("mail.example.com", 255)},
      {"ANY for the reverse name", Query("1.2.0.192.in-addr.arpa", 255)},
      {"a name that only begins with the domain's", Query("example.community", 1)},
      {"AXFR, refused", Query("example.com", 252)},
      {"IXFR, refused", Query("example.com", 251)},
      {"outside the zone", Query("example.org", 1)},
      {"class CH", Query("example.com", 16, 3)},
      {"NOTIFY", notify},
      {"bare header", Hex("12 34 01 00 00 00 00 00 00 00 00 00")},
  };
  // One connection carries all 34 queries, 17 cases with and without EDNS, so an answer to any but
  // the last must also leave the connection open.
  TcpClient tcp(port_);
  ASSERT_TRUE(tcp.connected());
  for (const Case& c : cases) {
    for (const bool edns : {false, true}) {
      SCOPED_TRACE(std::string(c.label) + (edns ? ", EDNS" : ""));
      const Bytes query = edns ? WithEdns(c.query) : c.query;
      // UDP is asked on both sides of the TCP query. If the serial steps from S to S+1 in between,
      // the TCP answer holds one of the two and still matches.
      const auto before = udp_.Ask(port_, query);
      const auto overTcp = tcp.Ask(query);
      const auto after = udp_.Ask(port_, query);
      ASSERT_TRUE(before && overTcp && after);
      // The SOA serial follows the clock: the TCP answer equals the UDP
      // answer of the same second.
      EXPECT_TRUE(*overTcp == *before || *overTcp == *after) << test::ToHex(*overTcp);
      // Neither the EDNS size of 1232 nor the larger room TCP offers may make an answer outgrow
      // the plain UDP limit.
      EXPECT_LE(overTcp->size(), 512u);
    }
  }
}

// Over TCP too, ANY gets the A answer, or the PTR answer at the reverse
// name, with the question as asked.
TEST_F(TcpTest, AnyGetsTheAnswerOfAOrOfPtr) {
  StartServing();
  TcpClient tcp(port_);
  ASSERT_TRUE(tcp.connected());
  for (const auto& [name, type] : {std::pair{"example.com", 1}, std::pair{"www.example.com", 1},
                                   std::pair{"1.2.0.192.in-addr.arpa", 12}}) {
    SCOPED_TRACE(name);
    const Bytes any = Query(name, 255);
    const auto answer = tcp.Ask(any);
    auto expected = tcp.Ask(Query(name, static_cast<std::uint16_t>(type)));
    ASSERT_TRUE(answer && expected);
    // Guards the copy below, which writes inside the question of `expected`.
    ASSERT_GE(expected->size(), any.size());
    // A question ends with two bytes of type and two of class, and both messages start with a
    // header and a question of the same length. For example.com the query is 29 bytes, so bytes 25
    // and 26 of the expected answer change from 00 01 to 00 ff. Everything else, ids included,
    // must then match.
    std::copy(any.end() - 4, any.end() - 2, expected->begin() + any.size() - 4);
    EXPECT_EQ(test::ToHex(*answer), test::ToHex(*expected));
  }
}

TEST_F(TcpTest, PipelinedAndSplitMessagesAreAllAnsweredInOrder) {
  StartServing();
  const Bytes expected = *udp_.Ask(port_, Query("example.com", 15));
  {
    SCOPED_TRACE("five messages in one write");
    TcpClient tcp(port_);
    Bytes burst;
    // The ids are what tell five otherwise equal answers apart: receiving 1 to 5 in turn proves
    // the order as well as the count.
    for (std::uint16_t id = 1; id <= 5; ++id) {
      const Bytes framed = TcpClient::Framed(WithId(Query("example.com", 15), id));
      burst.insert(burst.end(), framed.begin(), framed.end());
    }
    ASSERT_TRUE(tcp.SendRaw(burst));
    for (std::uint16_t id = 1; id <= 5; ++id) {
      const auto answer = tcp.Receive();
      ASSERT_TRUE(answer.has_value()) << id;
      EXPECT_EQ(*answer, WithId(expected, id));
    }
  }
  {
    SCOPED_TRACE("one byte at a time");
    TcpClient tcp(port_);
    // The pause lets the bytes arrive separately, so the server has to put together even the
    // two-byte length from two reads. The 29-byte query makes 31 such writes with its length.
    for (const std::uint8_t byte : TcpClient::Framed(Query("example.com", 15))) {
      ASSERT_TRUE(tcp.SendRaw(Bytes{byte}));
      std::this_thread::sleep_for(2ms);
    }
    const auto answer = tcp.Receive();
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(*answer, expected);
  }
}

TEST_F(TcpTest, LengthsOutsideAMessageCloseTheConnectionWithoutAnswer) {
  StartServing();
  // A message needs at least the 12 bytes of a header and may have at most 10000. The two short
  // cases send every byte they announce; the two long ones send only 12, so the server must close
  // on the length alone instead of waiting for the rest.
  const struct Case {
    const char* label;
    Bytes sent;
  } cases[] = {
      {"length 6", Hex("00 06 12 34 01 00 00 01")},
      {"length 11", Hex("00 0b 12 34 01 00 00 01 00 00 00 00 00")},
      {"length 60000", Hex("ea 60 12 34 01 00 00 01 00 00 00 00 00 00")},
      {"length 10001", Hex("27 11 12 34 01 00 00 01 00 00 00 00 00 00")},
      {"length 0 after an answered query",
       [] {
         Bytes b = TcpClient::Framed(Query("example.com", 1));
         b.push_back(0);
         b.push_back(0);
         return b;
       }()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TcpClient tcp(port_);
    ASSERT_TRUE(tcp.SendRaw(c.sent));
    // Only the last case is longer than 20 bytes (2 + 29 + 2 = 33); the others have 8 to 14. Its
    // answer has to be read first, as ClosedWithoutAnswer expects none.
    if (c.sent.size() > 20) {
      const auto first = tcp.Receive();
      ASSERT_TRUE(first.has_value());
      EXPECT_EQ(first->size(), 81u);
    }
    EXPECT_TRUE(tcp.ClosedWithoutAnswer(2000ms));
  }
  {
    SCOPED_TRACE("a length of 10000 is a message");
    TcpClient tcp(port_);
    Bytes big = Query("example.com", 1);
    // The header still announces one question, so the 9971 zero bytes after it are padding.
    // Together with the 10001 case this pins the limit from both sides; only the arrival of an
    // answer is checked, not its content.
    big.resize(10000, 0);
    const auto answer = tcp.Ask(big);
    ASSERT_TRUE(answer.has_value());
  }
  {
    SCOPED_TRACE("a response gets nothing, and the connection stays open");
    TcpClient tcp(port_);
    Bytes response = Query("example.com", 1);
    // Sets the QR bit, which marks a message as a response.
    response[2] |= 0x80;
    ASSERT_TRUE(tcp.SendRaw(TcpClient::Framed(response)));
    EXPECT_FALSE(tcp.Receive(300ms).has_value());
    // Silence alone would also fit a closed connection; an answer on the same one shows that it
    // stayed open.
    const auto answer = tcp.Ask(Query("example.com", 1));
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->size(), 81u);
  }
}

// The cap is each worker's: on one CPU the server has one.
TEST_F(TcpTest, AtTheConnectionCapANewConnectionIsStillAnswered) {
  // Must come before StartServing. With several workers the connections would be spread among
  // them, and a hundred might fill no single worker's cap.
  server_.UseCpus(1);
  StartServing();
  std::vector<std::unique_ptr<TcpClient>> idle;
  for (int i = 0; i < 100; ++i) {
    idle.push_back(std::make_unique<TcpClient>(port_));
    ASSERT_TRUE(idle.back()->connected());
    // Each one accepted before the next: the first is the idlest.
    ASSERT_TRUE(idle.back()->SendRaw(Bytes{0x00}));
    std::this_thread::sleep_for(1ms);
  }
  ExpectUdpAnswered();
  TcpClient late(port_);
  const auto answer = late.Ask(Query("example.com", 2));
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(*answer, *udp_.Ask(port_, Query("example.com", 2)));
  // The connection idle longest made room.
  EXPECT_TRUE(idle.front()->ClosedWithoutAnswer(2000ms));
  // The newest idle connection must survive: room is made from the oldest end. The short wait is
  // enough to see that no close follows.
  EXPECT_FALSE(idle.back()->ClosedWithoutAnswer(100ms));
}

TEST_F(TcpTest, HalfSentAndIdleConnectionsLeaveUdpAnswered) {
  StartServing();
  const struct Case {
    const char* label;
    int connections;
    Bytes sent;
  } cases[] = {
      {"50 connections that sent one byte", 50, Bytes{0x00}},
      {"50 connections that sent a length and half a header", 50, Hex("00 1d 12 34 01 00 00")},
      {"600 idle connections", 600, Bytes{}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Declared inside the loop, so the connections stay open through the checks below and are gone
    // before the next case opens its own.
    std::vector<std::unique_ptr<TcpClient>> clients;
    for (int i = 0; i < c.connections; ++i) {
      clients.push_back(std::make_unique<TcpClient>(port_));
      ASSERT_TRUE(clients.back()->connected());
      if (!c.sent.empty()) {
        ASSERT_TRUE(clients.back()->SendRaw(c.sent));
      }
    }
    for (int i = 0; i < 5; ++i) ExpectUdpAnswered();
    TcpClient tcp(port_);
    ASSERT_TRUE(tcp.Ask(Query("example.com", 1)).has_value());
  }
}

TEST_F(TcpTest, StatusCountersCountTcpMessages) {
  StartServing();
  TcpClient tcp(port_);
  ASSERT_TRUE(tcp.Ask(Query("example.com", 1)).has_value());
  ASSERT_TRUE(tcp.Ask(Query("example.com", 15)).has_value());
  ASSERT_TRUE(tcp.Ask(Query("1.2.0.192.in-addr.arpa", 12)).has_value());
  Bytes response = Query("example.com", 2);
  response[2] |= 0x80;  // not answered, but counted
  // No answer comes back to wait for, so the SOA query that follows on the same connection shows
  // that the server has got past this message.
  ASSERT_TRUE(tcp.SendRaw(TcpClient::Framed(response)));
  ASSERT_TRUE(tcp.Ask(Query("example.com", 6)).has_value());
  // Five of the six messages are sent here, the unanswered response included, as the NS one. The
  // sixth, which shows up in otherCount, reached the server while StartServing waited for it.
  const StatusRecord status = StatusOnceCounted(6);
  EXPECT_EQ(status.totalCount, 6u);
  EXPECT_EQ(status.addressCount, 1u);
  EXPECT_EQ(status.mxCount, 1u);
  EXPECT_EQ(status.ptrCount, 1u);
  EXPECT_EQ(status.nsCount, 1u);
  EXPECT_EQ(status.soaCount, 1u);
  EXPECT_EQ(status.otherCount, 1u);
  // A length that closes the connection is no message: not counted.
  TcpClient bad(port_);
  ASSERT_TRUE(bad.SendRaw(Hex("00 06 00 00 00 00 00 00")));
  ASSERT_TRUE(bad.ClosedWithoutAnswer(2000ms));
  // Gives the counters a change to wait for: the total goes from 6 to 7. Had the bad length been
  // counted too, it would come to 8.
  ASSERT_TRUE(udp_.Ask(port_, Query("example.com", 1)).has_value());
  EXPECT_EQ(StatusOnceCounted(7).totalCount, 7u);
  EXPECT_EQ(StatusOnceCounted(7).addressCount, 2u);
}

// Two addresses on the loopback device of a network namespace of the
// test's own: each answer comes from the address its query went to. A
// client on 127.0.0.1 would get an answer from 127.0.0.1 when the system
// picks the source.
TEST_F(TcpTest, AnswersLeaveFromTheAddressAsked) {
  // Must come before StartServing, as the server process inherits the namespace of the thread that
  // starts it. The thread does not go back afterwards.
  ASSERT_EQ(::unshare(CLONE_NEWNET), 0) << "a network namespace of its own needs root";
  ASSERT_EQ(RunCommand("ip link set lo up && ip address add 192.0.2.1/32 dev lo && "
                       "ip address add 192.0.2.2/32 dev lo")
                .status,
            0);
  StartServing();
  // A socket stays in the namespace it was created in, so this client is made after the unshare,
  // whereas udp_ was constructed with the fixture before it.
  const Client client;  // on 127.0.0.1 of this namespace
  for (const char* address : {"192.0.2.1", "192.0.2.2", "127.0.0.1"}) {
    SCOPED_TRACE(address);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port_);
    ASSERT_EQ(::inet_pton(AF_INET, address, &to.sin_addr), 1);
    const Bytes query = Query("example.com", 1);
    // The socket is left unconnected, so an answer from a wrong address is still received and
    // shows up in the comparison below. A connected socket would drop it, and the test would see
    // only a timeout.
    ASSERT_EQ(::sendto(client.fd(), query.data(), query.size(), 0,
                       reinterpret_cast<const sockaddr*>(&to), sizeof to),
              static_cast<ssize_t>(query.size()));
    pollfd p{client.fd(), POLLIN, 0};
    // Bounds the wait, so a missing answer fails the test here instead of blocking in recvfrom.
    ASSERT_EQ(::poll(&p, 1, 2000), 1);
    std::uint8_t answer[512];
    sockaddr_in from{};
    socklen_t length = sizeof from;
    ASSERT_EQ(::recvfrom(client.fd(), answer, sizeof answer, 0, reinterpret_cast<sockaddr*>(&from),
                         &length),
              81);
    char text[INET_ADDRSTRLEN];
    EXPECT_STREQ(::inet_ntop(AF_INET, &from.sin_addr, text, sizeof text), address);
    EXPECT_EQ(ntohs(from.sin_port), port_);
    // Connecting to each address in turn shows that the TCP listener, too, can be reached on all
    // three.
    TcpClient tcp(port_, address);
    ASSERT_TRUE(tcp.connected());
    const auto overTcp = tcp.Ask(query);
    ASSERT_TRUE(overTcp.has_value());
    EXPECT_EQ(overTcp->size(), 81u);
  }
}

}  // namespace
}  // namespace lumafendns::e2e
