// Preloaded into the program under test: the kernel gives no random bytes,
// as one without getrandom would not.
#include <sys/types.h>

#include <cerrno>
#include <cstddef>

extern "C" ssize_t getrandom(void* /*buffer*/, std::size_t /*length*/, unsigned /*flags*/) {
  errno = ENOSYS;
  return -1;
}
