/*
 * Takes one received datagram through to its answer and its count. ServeDatagram passes one
 * address as both sender and client to ServeDatagramFor, which fills a job, runs HandleRequest and
 * then counts the type that run left in the job. HandleRequest copies the job's names into the
 * thread's reused context, gets the answer from GetDNSAnser and passes it to the sink.
 */
#include "server/request_path.h"

#include <sys/socket.h>

#include <cstring>
#include <memory>
#include <new>

#include "query/dispatcher.h"
#include "query/parsed_request.h"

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
  // Only a default: ServeDatagramFor overwrites it when the query came through a proxy.
  job.client = AddressBytesOf(client);
  job.serverSocket = serverSocket;
}

AddressBytes AddressBytesOf(const sockaddr_in& address) {
  AddressBytes bytes{};
  // Keeps the copy below from reading past the address if either size changes.
  static_assert(sizeof(address.sin_addr) == sizeof(bytes));
  std::memcpy(bytes.data(), &address.sin_addr, bytes.size());
  return bytes;
}

void SendToClient(void* /*unused*/, const RequestJob& job,
                  const std::uint8_t* answer, std::size_t length) {
  // The result is ignored: no retry, no report.
  ::sendto(job.serverSocket, answer, length, 0,
           reinterpret_cast<const sockaddr*>(&job.clientAddress),
           sizeof(job.clientAddress));
}

namespace {

// The one context the service thread answers every request in: made on the
// first request, then kept with its answer buffer and records, so that no
// request allocates.
AnswerContext* ReusedContext() {
  thread_local std::unique_ptr<AnswerContext> context;
  // A failed allocation leaves the pointer null, so the next request tries again.
  if (!context) context.reset(new (std::nothrow) AnswerContext(kAnswerBufferSize));
  return context.get();
}

}  // namespace

void HandleRequest(RequestJob& job, const ReceiveBuffer& datagram,
                   AnswerSink sink) {
  AnswerContext* context = ReusedContext();
  if (context == nullptr) {  // nothing is sent; the loop counts it
    // Without a context there is no parsed request, so the type is read from the datagram's own
    // question.
    job.countedType = CountedQueryType(
        MessageView(datagram, job.requestLength).Question(), datagram);
    return;
  }
  job.answerContext = context;
  // The domain name as a zero-terminated text of at most 49 characters.
  context->domainName.fill('\0');
  // The bound leaves the last byte to the zero fill, so even a name without a terminator ends up
  // terminated.
  const std::size_t domainLength =
      strnlen(job.domainName.data(), context->domainName.size() - 1);
  std::memcpy(context->domainName.data(), job.domainName.data(), domainLength);
  std::memcpy(context->hostAddress.data(), job.hostAddress.data(),
              context->hostAddress.size());
  // The host text is copied whole, terminator or not, so its last byte is forced to zero.
  context->hostAddress.back() = '\0';
  context->clientAddress = job.client;
  context->requestLength = job.requestLength;

  const std::uint8_t* answer = GetDNSAnser(*context, datagram);
  // Stands after GetDNSAnser, which works on the same context, and outside the length check, so a
  // datagram that gets no answer still has its type set.
  job.countedType = CountedQueryType(*context, datagram);
  const std::int32_t length = context->GetAnswerLength();
  // A null answer, or a length that is zero, negative or beyond the buffer, sends nothing.
  if (answer != nullptr && length > 0 && length <= context->bufferSize) {
    sink.take(sink.place, job, answer, static_cast<std::size_t>(length));
  }
  // The context outlives the job, so the job gives up its pointer here.
  job.answerContext = nullptr;
}

void ServeDatagram(const ServerSettings& settings, StatusRecord& status,
                   const ReceiveBuffer& buffer, std::int32_t requestLength,
                   const sockaddr_in& client, int serverSocket,
                   AnswerSink sink) {
  ServeDatagramFor(settings, status, buffer, requestLength, client, client, serverSocket, sink);
}

void ServeDatagramFor(const ServerSettings& settings, StatusRecord& status,
                      const ReceiveBuffer& buffer, std::int32_t requestLength,
                      const sockaddr_in& sender, const sockaddr_in& client, int serverSocket,
                      AnswerSink sink) {
  RequestJob job;
  FillRequestJob(job, requestLength, settings, sender, serverSocket);
  // Must follow FillRequestJob, which has just set this field to the sender.
  job.client = AddressBytesOf(client);
  HandleRequest(job, buffer, sink);
  CountRequest(status, job.countedType, settings);
}

}  // namespace lumafendns
