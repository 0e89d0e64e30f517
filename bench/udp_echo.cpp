// The floor of the load benchmark: a UDP responder that sends every
// datagram straight back, doing nothing else, with as few system calls as
// Linux allows (batches of up to 64 datagrams each way, as the fastest
// servers take them). No DNS server can answer faster on the same machine.
//   udp_echo PORT
#include <arpa/inet.h>
#include <sys/socket.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr unsigned kBatch = 64;
constexpr std::size_t kLargest = 4096;

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: udp_echo PORT\n");
    return 2;
  }
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_port = htons(static_cast<std::uint16_t>(std::atoi(argv[1])));
  local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
    std::perror("udp_echo: bind");
    return 1;
  }
  static std::array<std::array<unsigned char, kLargest>, kBatch> buffers;
  static std::array<sockaddr_in, kBatch> peers;
  static std::array<iovec, kBatch> vectors;
  static std::array<mmsghdr, kBatch> messages;
  for (;;) {
    for (unsigned i = 0; i < kBatch; ++i) {
      vectors[i] = {buffers[i].data(), kLargest};
      messages[i] = {};
      messages[i].msg_hdr.msg_iov = &vectors[i];
      messages[i].msg_hdr.msg_iovlen = 1;
      messages[i].msg_hdr.msg_name = &peers[i];
      messages[i].msg_hdr.msg_namelen = sizeof(sockaddr_in);
    }
    const int received = ::recvmmsg(fd, messages.data(), kBatch, MSG_WAITFORONE, nullptr);
    if (received <= 0) continue;
    for (int i = 0; i < received; ++i) {
      vectors[i].iov_len = messages[i].msg_len;
      if (messages[i].msg_len >= 3) buffers[i][2] |= 0x80;  // mark it a response
    }
    ::sendmmsg(fd, messages.data(), static_cast<unsigned>(received), 0);
  }
}
