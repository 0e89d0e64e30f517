// The floor of the load benchmark: a UDP responder that sends every
// datagram straight back, doing nothing else. No DNS server can answer
// faster on the same machine.
//   udp_echo PORT
#include <arpa/inet.h>
#include <sys/socket.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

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
  unsigned char buffer[65536];
  for (;;) {
    sockaddr_in client{};
    socklen_t length = sizeof client;
    const ssize_t n = ::recvfrom(fd, buffer, sizeof buffer, 0,
                                 reinterpret_cast<sockaddr*>(&client), &length);
    if (n < 0) continue;
    if (n >= 3) buffer[2] |= 0x80;  // mark it a response
    ::sendto(fd, buffer, static_cast<std::size_t>(n), 0,
             reinterpret_cast<sockaddr*>(&client), length);
  }
}
