/*
 * Fills a SipHash key from getrandom, and gives no key at all rather than a partly filled one.
 */
#include "server/random_key.h"

#include <cerrno>
#include <cstddef>

#if __has_include(<sys/random.h>)
#include <sys/random.h>
#endif

namespace lumafendns {

std::optional<SipKey> DrawRandomKey() {
  SipKey key{};
  std::size_t filled = 0;
  while (filled < key.size()) {
    const ssize_t got = ::getrandom(key.data() + filled, key.size() - filled, 0);
    if (got > 0) {
      // A call may return fewer bytes than asked for; the next one continues behind them.
      filled += static_cast<std::size_t>(got);
    } else if (got < 0 && errno != EINTR) {
      // An interrupted call is tried again; any other error ends the draw.
      return std::nullopt;
    }
  }
  return key;
}

}  // namespace lumafendns
