// One received datagram on its way from the service loop to the answer.
#pragma once

#include <netinet/in.h>

#include <cstdint>

#include "query/answer_context.h"
#include "wire/receive_buffer.h"
#include "server/settings.h"

namespace lumafendns {

struct RequestJob {
  std::int32_t requestLength = 0;
  DomainText domainName{};
  HostText hostAddress{};
  sockaddr_in clientAddress{};
  int serverSocket = -1;
  AnswerContext* answerContext = nullptr;  // set only inside HandleRequest
};

// A job for `requestLength` bytes from `client`, with the served names.
void FillRequestJob(RequestJob& job, std::int32_t requestLength,
                    const ServerSettings& settings, const sockaddr_in& client,
                    int serverSocket);

// Where an answer goes: the job, and the answer's bytes.
using AnswerSink = void (*)(const RequestJob& job, const std::uint8_t* answer,
                            std::size_t length);

// Sends the answer to the job's client on the job's socket.
void SendToClient(const RequestJob& job, const std::uint8_t* answer,
                  std::size_t length);

// Answers the datagram and hands the answer, if any, to `sink`. Never lets
// a failure escape.
void HandleRequest(RequestJob& job, const ReceiveBuffer& datagram,
                   AnswerSink sink = SendToClient);

}  // namespace lumafendns
