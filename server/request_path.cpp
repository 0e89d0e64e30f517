#include "server/request_path.h"

#include <sys/socket.h>

#include <cstring>
#include <memory>

#include "query/dispatcher.h"

namespace lumafendns {

void FillRequestJob(RequestJob& job, std::int32_t requestLength,
                    const ServerSettings& settings, const sockaddr_in& client,
                    int serverSocket) {
  job.requestLength = requestLength;
  std::memcpy(job.domainName.data(), settings.domainName.data(),
              job.domainName.size());
  std::memcpy(job.hostAddress.data(), settings.hostAddress.data(),
              job.hostAddress.size());
  job.clientAddress = client;
  job.serverSocket = serverSocket;
}

void SendToClient(void* /*unused*/, const RequestJob& job,
                  const std::uint8_t* answer, std::size_t length) {
  // The result is ignored: no retry, no report.
  ::sendto(job.serverSocket, answer, length, 0,
           reinterpret_cast<const sockaddr*>(&job.clientAddress),
           sizeof(job.clientAddress));
}

void HandleRequest(RequestJob& job, const ReceiveBuffer& datagram,
                   AnswerSink sink) {
  std::unique_ptr<AnswerContext> context;
  try {
    context = std::make_unique<AnswerContext>(kAnswerBufferSize);
    job.answerContext = context.get();
    // The domain name as a zero-terminated text of at most 49 characters.
    const std::size_t domainLength =
        strnlen(job.domainName.data(), context->domainName.size() - 1);
    std::memcpy(context->domainName.data(), job.domainName.data(),
                domainLength);
    std::memcpy(context->hostAddress.data(), job.hostAddress.data(),
                context->hostAddress.size());
    context->hostAddress.back() = '\0';
    context->requestLength = job.requestLength;

    const std::uint8_t* answer = GetDNSAnser(*context, datagram);
    const std::int32_t length = context->GetAnswerLength();
    if (answer != nullptr && length > 0 && length <= context->bufferSize) {
      sink.take(sink.place, job, answer, static_cast<std::size_t>(length));
    }
  } catch (...) {
    // Nothing is sent; the loop counts the datagram and goes on.
  }
  context.reset();
  job.answerContext = nullptr;
}

void ServeDatagram(const ServerSettings& settings, StatusRecord& status,
                   const ReceiveBuffer& buffer, std::int32_t requestLength,
                   const sockaddr_in& client, int serverSocket,
                   AnswerSink sink) {
  auto job = std::make_unique<RequestJob>();
  FillRequestJob(*job, requestLength, settings, client, serverSocket);
  HandleRequest(*job, buffer, sink);
  job.reset();
  UpdateStatusRecord(status, buffer, settings);
}

}  // namespace lumafendns
