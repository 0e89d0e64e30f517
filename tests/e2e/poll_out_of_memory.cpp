// Preloaded into the program under test: memory runs out as soon as the
// service loop first waits, as under a memory limit (the exception a
// failed allocation throws, from inside the loop).
#include <poll.h>

#include <new>

extern "C" int poll(pollfd* /*entries*/, nfds_t /*count*/, int /*timeout*/) {
  throw std::bad_alloc();
}
