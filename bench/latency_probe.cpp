// Isolated-query latency: sends one A query at a time to 127.0.0.1:PORT,
// waits for its answer (at most a second), then waits SPACING_MS before the
// next. Prints: sent answered average_us p99_us
//   latency_probe PORT COUNT SPACING_MS
#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: latency_probe PORT COUNT SPACING_MS\n");
    return 2;
  }
  const int port = std::atoi(argv[1]);
  const int count = std::atoi(argv[2]);
  const int spacing = std::atoi(argv[3]);
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in server{};
  server.sin_family = AF_INET;
  server.sin_port = htons(static_cast<std::uint16_t>(port));
  // Connecting the datagram socket lets the loop use plain send and recv, and the kernel then
  // delivers only datagrams that come from this address and port.
  server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::connect(fd, reinterpret_cast<sockaddr*>(&server), sizeof server);
  // example.com, type A, class IN.
  unsigned char query[] = {0, 0, 0x00, 0x00, 0x00, 0x01, 0, 0, 0, 0, 0, 0,
                           7, 'e', 'x', 'a', 'm', 'p', 'l', 'e', 3, 'c', 'o', 'm', 0,
                           0x00, 0x01, 0x00, 0x01};
  std::vector<double> micros;
  unsigned char answer[4096];
  for (int i = 0; i < count; ++i) {
    // The ID is the low 16 bits of the counter, high byte first: query 258 carries the bytes 1 and
    // 2. It tells this query's answer from a late one to an earlier query, and it repeats after
    // 65536 queries.
    query[0] = static_cast<unsigned char>(i >> 8);
    query[1] = static_cast<unsigned char>(i);
    const auto start = std::chrono::steady_clock::now();
    ::send(fd, query, sizeof query, 0);
    pollfd p{fd, POLLIN, 0};
    // A datagram with another ID is dropped and the wait goes on. When poll times out the loop
    // ends with nothing recorded, so a lost query shows only as answered being below sent and does
    // not enter the average.
    while (::poll(&p, 1, 1000) == 1) {
      const ssize_t n = ::recv(fd, answer, sizeof answer, 0);
      if (n >= 2 && answer[0] == query[0] && answer[1] == query[1]) {
        micros.push_back(std::chrono::duration<double, std::micro>(
                             std::chrono::steady_clock::now() - start).count());
        break;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(spacing));
  }
  double average = 0;
  for (const double m : micros) average += m;
  average = micros.empty() ? 0 : average / static_cast<double>(micros.size());
  std::sort(micros.begin(), micros.end());
  // Needs the sorted order. With 200 answers the index is 198, the second largest time; below 100
  // answers it is the largest.
  const double p99 =
      micros.empty() ? 0 : micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
  std::printf("%d %zu %.1f %.1f\n", count, micros.size(), average, p99);
  return 0;
}
