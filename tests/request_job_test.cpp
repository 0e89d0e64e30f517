// The request job: one answer datagram, sent to where the query came from.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <optional>

#include "hex.h"
#include "loopback_socket.h"
#include "server/request_path.h"

namespace lumafendns::test {
namespace {

class RequestJobTest : public ::testing::Test {
 protected:
  RequestJobTest() {
    std::strcpy(settings_.domainName.data(), "example.com");
    std::strcpy(settings_.hostAddress.data(), "192.0.2.1");
  }
  void Handle(const Bytes& datagram) {
    RequestJob job;
    FillRequestJob(job, static_cast<std::int32_t>(datagram.size()), settings_,
                   client_.address, server_.fd);
    HandleRequest(job, Buffer(datagram));
    EXPECT_EQ(job.answerContext, nullptr);
  }
  ServerSettings settings_;
  LoopbackSocket server_;
  LoopbackSocket client_;
};

TEST_F(RequestJobTest, AnswerIsOneDatagramOfExactlyItsLength) {
  Handle(Query("example.com", 1));
  const auto answer = client_.Receive();
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->size(), 81u);
  // The query's ID 12 34 comes back, and 84 00 sets the response and authoritative bits with
  // response code 0.
  EXPECT_EQ(ToHex(answer->data(), 4), "12 34 84 00");
  EXPECT_FALSE(client_.Receive(50).has_value());
}

TEST_F(RequestJobTest, NoAnswerMeansNothingIsSent) {
  Bytes response = Query("example.com", 1);
  // The top bit of byte 2 marks a datagram as a response, and a response must get no answer.
  response[2] |= 0x80;
  Handle(response);
  EXPECT_FALSE(client_.Receive(100).has_value());
  Handle(Query("example.org", 1));  // the next one is answered
  const auto answer = client_.Receive();
  ASSERT_TRUE(answer.has_value());
  // 80 05 is a response without the authoritative bit and with code 5, REFUSED, as example.org is
  // not the served domain.
  EXPECT_EQ(ToHex(answer->data(), 4), "12 34 80 05");
}

TEST_F(RequestJobTest, UnreachableSenderIsIgnored) {
  RequestJob job;
  const Bytes query = Query("example.com", 1);
  sockaddr_in nowhere{};
  nowhere.sin_family = AF_INET;
  nowhere.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  nowhere.sin_port = 0;  // sendto fails
  FillRequestJob(job, static_cast<std::int32_t>(query.size()), settings_, nowhere,
                 -1);
  HandleRequest(job, Buffer(query));
  // The same query sent to a working address must still be answered after the failed send.
  Handle(query);
  EXPECT_TRUE(client_.Receive().has_value());
}

TEST_F(RequestJobTest, JobCopiesTheServedNamesByWidth) {
  RequestJob job;
  std::memset(settings_.domainName.data(), 'z', 49);
  // Length 40 and socket 7 are only stored and compared here; nothing is sent.
  FillRequestJob(job, 40, settings_, client_.address, 7);
  EXPECT_EQ(job.requestLength, 40);
  EXPECT_EQ(std::string(job.domainName.data()), std::string(49, 'z'));
  EXPECT_STREQ(job.hostAddress.data(), "192.0.2.1");
  EXPECT_EQ(job.serverSocket, 7);
  EXPECT_EQ(job.clientAddress.sin_port, client_.address.sin_port);
}

}  // namespace
}  // namespace lumafendns::test
