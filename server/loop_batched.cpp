#include <memory>

#include "server/datagram_batch.h"
#include "server/loops.h"
#include "server/udp_socket.h"

namespace lumafendns {

void ServeInBatches(const ServerSettings& settings, StatusRecord& status) {
  auto batch = std::make_unique<DatagramBatch>();
  int serverSocket = -1;
  bool bound = false;
  for (;;) {
    if (!KeepSocketSetUp(settings, serverSocket, bound)) return;
    if (batch->Receive(serverSocket) == 0) continue;
    const unsigned served = batch->Serve(settings, status, serverSocket);
    batch->Send(serverSocket);
    if (served > 0) WriteStatusRecord(status, settings);
  }
}

}  // namespace lumafendns
