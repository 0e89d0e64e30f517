// The unpaced service loop's batch: up to LUMAFENDNS_BATCH datagrams taken
// with one recvmmsg, each one answered and counted through ServeDatagram,
// their answers sent with one sendmmsg, each to its own sender.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "lumafendns_config.h"
#include "query/answer_context.h"
#include "wire/receive_buffer.h"
#include "server/request_path.h"
#include "server/status_writer.h"
#include "server/rate_limit.h"
#include "server/udp_socket.h"

namespace lumafendns {

inline constexpr unsigned kBatchSize = LUMAFENDNS_BATCH;

// The platform's sendmmsg, or a stand-in with its signature.
using SendMessages = int (*)(int socket, mmsghdr* messages, unsigned count,
                             int flags);

// Sends `answers` in order, as many per call as the platform takes. An
// answer whose send fails is tried once more, at the head of the next call;
// when that fails too it is left unsent and the ones after it go on.
// Returns how many were sent.
unsigned SendAnswers(int serverSocket, std::span<mmsghdr> answers,
                     SendMessages send = ::sendmmsg);

class DatagramBatch {
 public:
  DatagramBatch();
  DatagramBatch(const DatagramBatch&) = delete;
  DatagramBatch& operator=(const DatagramBatch&) = delete;

  // Waits for a datagram and takes it with those queued behind it, up to
  // kBatchSize, each into its own receive buffer, with the address it was
  // sent to. Returns how many it took: 0 when the receive failed. With
  // MSG_DONTWAIT in `flags` it does not wait.
  unsigned Receive(int serverSocket, int flags = MSG_WAITFORONE);

  // Serves the datagrams taken, in order: each of at least 12 bytes through
  // ServeDatagram, which counts it in `status`; its answer is kept for Send,
  // to leave from the address its query was sent to.
  // Shorter ones are dropped. With `limiter`, a datagram over its source's
  // rate is dropped, or slipped a truncated answer, and neither answered
  // nor counted by the request path; one with a valid server cookie is not
  // put to the limiter at all. Returns how many were served.
  unsigned Serve(const ServerSettings& settings, StatusRecord& status,
                 int serverSocket, RateLimiter* limiter = nullptr);

  // Sends the answers kept by Serve; returns how many were sent.
  unsigned Send(int serverSocket, SendMessages send = ::sendmmsg);

 private:
  // Keeps the truncated answer to datagram `i`, from `client` (its cookie's),
  // in the next send slot.
  void KeepTruncated(unsigned i, const sockaddr_in& client);
  // The answer sink of Serve: copies the answer into the next send slot.
  static void Keep(void* batch, const RequestJob& job,
                   const std::uint8_t* answer, std::size_t length);

  // Received datagrams and their senders, as recvmmsg fills them.
  std::array<ReceiveBuffer, kBatchSize> buffers_;
  std::array<sockaddr_in, kBatchSize> senders_;
  std::array<iovec, kBatchSize> receiveVectors_;
  std::array<PacketInfoSpace, kBatchSize> receivedInfo_;
  std::array<mmsghdr, kBatchSize> received_;
  unsigned receivedCount_ = 0;
  unsigned serving_ = 0;  // the datagram Serve is answering

  // Room for the next answer: as much as the largest answer needs, or what
  // is left of answerBytes_.
  std::span<std::uint8_t> AnswerRoom();
  // Keeps the `length` bytes written at AnswerRoom() as the next answer,
  // to `to`, leaving from the address datagram `i` was sent to.
  void KeepWritten(std::size_t length, const sockaddr_in& to, unsigned i);

  // Answers and where they go, as sendmmsg takes them. Each answer is laid
  // right after the one before, and the bytes are left unset until an
  // answer is written there, so a batch of short answers touches a page or
  // two, not a page an answer.
  std::array<std::uint8_t, kBatchSize * std::size_t{kAnswerBufferSize}> answerBytes_;
  std::size_t answerBytesUsed_ = 0;
  std::array<sockaddr_in, kBatchSize> answerTo_;
  std::array<iovec, kBatchSize> answerVectors_;
  std::array<PacketInfoSpace, kBatchSize> answerInfo_;
  std::array<mmsghdr, kBatchSize> answers_;
  unsigned answerCount_ = 0;
};

}  // namespace lumafendns
