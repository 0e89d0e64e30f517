// One received message on its way from the service loop to the answer:
// the request job, the answer and the count.
#pragma once

#include <netinet/in.h>

#include <cstddef>
#include <cstdint>

#include "query/answer_context.h"
#include "wire/receive_buffer.h"
#include "server/settings.h"
#include "server/status_writer.h"
#include "wire/constants.h"

namespace lumafendns {

struct RequestJob {
  std::int32_t requestLength = 0;
  DomainText domainName{};
  HostText hostAddress{};
  sockaddr_in clientAddress{};  // where the answer goes: the sender
  // The client the query comes from, as four bytes of its IPv4 address:
  // what its server cookie is bound to. The sender's by default; a proxy
  // in front of the server may name the real client here, and the answer
  // still goes to clientAddress.
  AddressBytes client{};
  int serverSocket = -1;
  AnswerContext* answerContext = nullptr;  // set only inside HandleRequest
  // The type the status counter counts the datagram under, as the parsed
  // request gives it; set by HandleRequest.
  std::int32_t countedType = -1;
};

// The four bytes of an IPv4 socket address, in wire order.
AddressBytes AddressBytesOf(const sockaddr_in& address);

// A job for `requestLength` bytes from `client`, with the served names.
void FillRequestJob(RequestJob& job, std::int32_t requestLength,
                    const ServerSettings& settings, const sockaddr_in& client,
                    int serverSocket);

// Where an answer goes: `take` is given `place`, the job and the answer's
// bytes, which live only until it returns.
struct AnswerSink {
  void (*take)(void* place, const RequestJob& job, const std::uint8_t* answer,
               std::size_t length);
  void* place = nullptr;
};

// Sends the answer to the job's client on the job's socket.
void SendToClient(void* unused, const RequestJob& job,
                  const std::uint8_t* answer, std::size_t length);
inline constexpr AnswerSink kSendToClient{SendToClient};

// Answers the datagram and hands the answer, if any, to `sink`. Never lets
// a failure escape.
void HandleRequest(RequestJob& job, const ReceiveBuffer& datagram,
                   AnswerSink sink = kSendToClient);

// Datagrams shorter than a DNS header are dropped: not answered, not
// counted.
inline constexpr std::size_t kShortestHandled = kHeaderSize;

// One handled datagram as either loop drives it, after its receive: the
// request job, the answer and the count. The loop writes the status file
// after it. `sink` takes the answer (by default, sends it).
void ServeDatagram(const ServerSettings& settings, StatusRecord& status,
                   const ReceiveBuffer& buffer, std::int32_t requestLength,
                   const sockaddr_in& client, int serverSocket,
                   AnswerSink sink = kSendToClient);
// The same for a query from `client` that `sender` passed on, behind a
// PROXY header: the client is the one its cookie is bound to, the answer
// goes to the sender.
void ServeDatagramFor(const ServerSettings& settings, StatusRecord& status,
                      const ReceiveBuffer& buffer, std::int32_t requestLength,
                      const sockaddr_in& sender, const sockaddr_in& client, int serverSocket,
                      AnswerSink sink = kSendToClient);

}  // namespace lumafendns
