// Preloaded into the program under test beside the system-log stand-in, to
// see and to break what its workers do:
// - LUMAFENDNS_TEST_SOCKET_LOG=FILE: each datagram taken with recvmmsg
//   appends "udp FD" to FILE, each connection accepted "tcp FD", FD being
//   the worker's socket or listener, so a test can tell which socket each
//   went to;
// - LUMAFENDNS_TEST_FAIL_RECEIVE=TEXT: a batch holding a datagram with
//   TEXT in it fails as a socket gone bad (EBADF) would;
// - LUMAFENDNS_TEST_NO_RANDOM=N: getrandom fails (ENOSYS) after its first
//   N calls;
// - LUMAFENDNS_TEST_NO_THREAD=1: no thread can be made (pthread_create
//   fails with EAGAIN, as at a process limit).
#include <dlfcn.h>
#include <pthread.h>
#include <sys/random.h>
#include <sys/socket.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

std::mutex gLogLock;

void Note(const char* kind, int fd, unsigned count) {
  const char* path = std::getenv("LUMAFENDNS_TEST_SOCKET_LOG");
  if (path == nullptr) return;
  const std::lock_guard<std::mutex> hold(gLogLock);
  std::FILE* log = std::fopen(path, "a");
  if (log == nullptr) return;
  for (unsigned i = 0; i < count; ++i) std::fprintf(log, "%s %d\n", kind, fd);
  std::fclose(log);
}

bool HoldsFailureText(const mmsghdr* messages, int count) {
  const char* text = std::getenv("LUMAFENDNS_TEST_FAIL_RECEIVE");
  if (text == nullptr || *text == '\0') return false;
  for (int i = 0; i < count; ++i) {
    const iovec& v = messages[i].msg_hdr.msg_iov[0];
    if (::memmem(v.iov_base, messages[i].msg_len, text, std::strlen(text)) != nullptr) return true;
  }
  return false;
}

}  // namespace

extern "C" {

int recvmmsg(int fd, mmsghdr* messages, unsigned count, int flags, timespec* timeout) {
  using Receive = int (*)(int, mmsghdr*, unsigned, int, timespec*);
  static const auto real = reinterpret_cast<Receive>(::dlsym(RTLD_NEXT, "recvmmsg"));
  const int taken = real(fd, messages, count, flags, timeout);
  if (taken > 0 && HoldsFailureText(messages, taken)) {
    errno = EBADF;
    return -1;
  }
  if (taken > 0) Note("udp", fd, static_cast<unsigned>(taken));
  return taken;
}

int accept4(int fd, sockaddr* address, socklen_t* length, int flags) {
  using Accept = int (*)(int, sockaddr*, socklen_t*, int);
  static const auto real = reinterpret_cast<Accept>(::dlsym(RTLD_NEXT, "accept4"));
  const int accepted = real(fd, address, length, flags);
  if (accepted >= 0) Note("tcp", fd, 1);
  return accepted;
}

ssize_t getrandom(void* buffer, size_t length, unsigned flags) {
  static std::atomic<int> calls{0};
  const char* allowed = std::getenv("LUMAFENDNS_TEST_NO_RANDOM");
  if (allowed != nullptr && calls.fetch_add(1) >= std::atoi(allowed)) {
    errno = ENOSYS;
    return -1;
  }
  using Random = ssize_t (*)(void*, size_t, unsigned);
  static const auto real = reinterpret_cast<Random>(::dlsym(RTLD_NEXT, "getrandom"));
  return real(buffer, length, flags);
}

int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*start)(void*),
                   void* argument) {
  if (std::getenv("LUMAFENDNS_TEST_NO_THREAD") != nullptr) return EAGAIN;
  using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
  static const auto real = reinterpret_cast<Create>(::dlsym(RTLD_NEXT, "pthread_create"));
  return real(thread, attributes, start, argument);
}

}  // extern "C"
