#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>
#include <memory>

#include "server/loops.h"
#include "server/pause.h"
#include "server/request_path.h"
#include "server/udp_socket.h"
#include "wire/receive_buffer.h"

namespace lumafendns {

namespace {
constexpr socklen_t kAddressLength = sizeof(sockaddr_in);
}  // namespace

void ServeOneAtATime(const ServerSettings& settings, StatusRecord& status) {
  auto buffer = std::make_unique<ReceiveBuffer>();
  int serverSocket = -1;
  bool bound = false;
  for (;;) {
    if (!KeepSocketSetUp(settings, serverSocket, bound)) return;
    sockaddr_in client{};
    socklen_t clientLength = kAddressLength;
    std::uint8_t* bytes = buffer->ClearForReceive();
    const ssize_t peeked =
        ::recvfrom(serverSocket, bytes, kReceiveBufferSize, MSG_PEEK,
                   reinterpret_cast<sockaddr*>(&client), &clientLength);
    // The receives below take the same datagram again, no longer.
    buffer->MarkReceived(peeked);
    if (peeked < static_cast<ssize_t>(kShortestHandled)) {
      if (peeked >= 0) {
        ::recvfrom(serverSocket, bytes, kReceiveBufferSize, 0,
                   reinterpret_cast<sockaddr*>(&client), &clientLength);
      }
      Pause();
      continue;
    }
    const ssize_t received =
        ::recvfrom(serverSocket, bytes, static_cast<std::size_t>(peeked), 0,
                   reinterpret_cast<sockaddr*>(&client), &clientLength);
    ServeDatagram(settings, status, *buffer,
                  static_cast<std::int32_t>(received), client, serverSocket);
    WriteStatusRecord(status, settings);
    Pause();
    Pause();
  }
}

}  // namespace lumafendns
