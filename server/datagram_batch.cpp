#include "server/datagram_batch.h"

#include <algorithm>
#include <cstring>

#include "answer/truncated_answer.h"
#include "server/proxy_header.h"
#include "server/proxy_sources.h"

namespace lumafendns {

namespace {

constexpr socklen_t kAddressLength = sizeof(sockaddr_in);

}  // namespace

// Each answer gets at most two failures, so the loop ends. With five answers of which the third
// fails, the first call returns 2, the second fails at the third answer and skips it, and the
// third call sends the last two: the result is 4.
unsigned SendAnswers(int serverSocket, std::span<mmsghdr> answers,
                     SendMessages send) {
  std::size_t next = 0;
  unsigned sent = 0;
  bool failedOnce = false;  // the answer at `next` has failed once already
  while (next < answers.size()) {
    const auto remaining = static_cast<unsigned>(answers.size() - next);
    const int result = send(serverSocket, answers.data() + next, remaining, 0);
    if (result > 0) {
      const unsigned taken = std::min(static_cast<unsigned>(result), remaining);
      next += taken;
      sent += taken;
      // A call stops at the first answer that fails.
      failedOnce = taken < remaining;
    } else if (!failedOnce) {
      failedOnce = true;
    } else {
      ++next;  // failed twice: that sender gets no answer
      failedOnce = false;
    }
  }
  return sent;
}

DatagramBatch::DatagramBatch() {
  for (unsigned i = 0; i < kBatchSize; ++i) {
    senders_[i] = sockaddr_in{};
    receiveVectors_[i] = iovec{nullptr, kReceiveBufferSize};  // set by Receive
    received_[i] = mmsghdr{MessageFor(senders_[i], receiveVectors_[i]), 0};
    answerTo_[i] = sockaddr_in{};
    answerVectors_[i] = iovec{nullptr, 0};  // set as each answer is kept
    answers_[i] = mmsghdr{MessageFor(answerTo_[i], answerVectors_[i]), 0};
  }
}

unsigned DatagramBatch::Receive(int serverSocket, int flags) {
  for (unsigned i = 0; i < kBatchSize; ++i) {
    receiveVectors_[i].iov_base = buffers_[i].ClearForReceive();
    // The kernel overwrites this length with that of the address it stored, so it has to be
    // restored before every call.
    received_[i].msg_hdr.msg_namelen = kAddressLength;
    ExpectPacketInfo(received_[i].msg_hdr, receivedInfo_[i]);
    received_[i].msg_len = 0;
    senders_[i] = sockaddr_in{};
  }
  // Blocks for the first datagram only (unless told not to), then takes
  // what is already queued.
  const int taken = ::recvmmsg(serverSocket, received_.data(), kBatchSize,
                               flags, nullptr);
  // An error returns -1 and counts as no datagrams, so a following Serve does nothing.
  receivedCount_ = taken > 0 ? static_cast<unsigned>(taken) : 0;
  // The kernel writes into the buffers of the datagrams it returns, and
  // into no other.
  for (unsigned i = 0; i < kBatchSize; ++i) {
    buffers_[i].MarkReceived(i < receivedCount_ ? received_[i].msg_len : 0);
  }
  return receivedCount_;
}

unsigned DatagramBatch::Serve(const ServerSettings& settings,
                              StatusRecord& status, int serverSocket,
                              RateLimiter* limiter) {
  answerCount_ = 0;
  answerBytesUsed_ = 0;
  const RateClock::time_point now = RateClock::now();
  unsigned served = 0;
  for (unsigned i = 0; i < receivedCount_; ++i) {
    std::uint32_t length = received_[i].msg_len;
    // From a listed proxy: the header comes off, and names the client.
    const ProxiedDatagram proxied =
        ReadProxiedDatagram({buffers_[i].data(), std::min<std::size_t>(length, kReceiveBufferSize)},
                            senders_[i], IsListedProxy(senders_[i].sin_addr));
    if (proxied.drop) continue;
    if (proxied.headerLength > 0) {
      buffers_[i].DropFront(proxied.headerLength, length);
      length -= static_cast<std::uint32_t>(proxied.headerLength);
      received_[i].msg_len = length;
    }
    if (length < kShortestHandled) continue;
    // A query whose server cookie proves its client's address is never
    // limited, nor charged to its source.
    if (limiter != nullptr &&
        !ProvesClientAddress(buffers_[i], length, AddressBytesOf(proxied.client))) {
      const RateVerdict verdict = limiter->Check(proxied.client.sin_addr, now);
      if (verdict == RateVerdict::kDrop) continue;
      if (verdict == RateVerdict::kSlip) {
        KeepTruncated(i, proxied.client);
        continue;
      }
    }
    serving_ = i;
    ServeDatagramFor(settings, status, buffers_[i], static_cast<std::int32_t>(length),
                     senders_[i], proxied.client, serverSocket, AnswerSink{Keep, this});
    ++served;
  }
  return served;
}

unsigned DatagramBatch::Send(int serverSocket, SendMessages send) {
  const unsigned sent = SendAnswers(
      serverSocket, std::span<mmsghdr>(answers_.data(), answerCount_), send);
  answerCount_ = 0;
  answerBytesUsed_ = 0;
  return sent;
}

std::span<std::uint8_t> DatagramBatch::AnswerRoom() {
  const std::size_t left = answerBytes_.size() - answerBytesUsed_;
  return {answerBytes_.data() + answerBytesUsed_,
          std::min(left, static_cast<std::size_t>(kAnswerBufferSize))};
}

void DatagramBatch::KeepWritten(std::size_t length, const sockaddr_in& to, unsigned i) {
  const unsigned slot = answerCount_;
  answerVectors_[slot] = iovec{answerBytes_.data() + answerBytesUsed_, length};
  answerBytesUsed_ += length;
  answerTo_[slot] = to;
  SendFrom(answers_[slot].msg_hdr, answerInfo_[slot], DestinationOf(received_[i].msg_hdr));
  answers_[slot].msg_len = 0;
  answerCount_ = slot + 1;
}

void DatagramBatch::KeepTruncated(unsigned i, const sockaddr_in& client) {
  if (answerCount_ >= kBatchSize) return;
  const std::size_t length = WriteTruncatedAnswer(buffers_[i], received_[i].msg_len,
                                                  AddressBytesOf(client), AnswerRoom());
  if (length == 0) return;
  KeepWritten(length, senders_[i], i);
}

void DatagramBatch::Keep(void* place, const RequestJob& job,
                         const std::uint8_t* answer, std::size_t length) {
  DatagramBatch& batch = *static_cast<DatagramBatch*>(place);
  if (batch.answerCount_ >= kBatchSize) return;
  const std::span<std::uint8_t> room = batch.AnswerRoom();
  if (length > room.size()) return;
  std::memcpy(room.data(), answer, length);
  batch.KeepWritten(length, job.clientAddress, batch.serving_);
}

}  // namespace lumafendns
