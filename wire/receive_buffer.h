// The receive buffer: exactly 10000 bytes, cleared before
// every receive, so every byte after the datagram reads as zero. Readers of
// a query take this type rather than a bare pointer, so no caller can hand
// in a shorter buffer, and every read goes through At(), which also reads
// zero for an offset at or beyond the end.
//
// The buffer knows how far from its start bytes may be non-zero, and a clear
// zeroes only that stretch: from ClearForReceive() until MarkReceived() the
// whole buffer counts as written, so a receiver that never says how much it
// wrote costs a full clear next time, never a stale byte.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace lumafendns {

inline constexpr std::size_t kReceiveBufferSize = 10000;

class ReceiveBuffer {
 public:
  ReceiveBuffer() = default;

  // A buffer holding `datagram` (cut at 10000 bytes) followed by zeros.
  static ReceiveBuffer Holding(std::span<const std::uint8_t> datagram) {
    ReceiveBuffer buffer;
    const std::size_t n = std::min(datagram.size(), kReceiveBufferSize);
    std::copy_n(datagram.begin(), n, buffer.bytes_.begin());
    buffer.written_ = n;
    return buffer;
  }

  // Makes all 10000 bytes zero and returns where the next receive may write
  // (at most size() bytes).
  std::uint8_t* ClearForReceive() {
    std::fill_n(bytes_.begin(), written_, std::uint8_t{0});
    written_ = kReceiveBufferSize;
    return bytes_.data();
  }

  // The receive since ClearForReceive() wrote the first `count` bytes and
  // nothing else; a negative count (a failed receive) says nothing.
  void MarkReceived(std::ptrdiff_t count) {
    if (count >= 0) {
      written_ = std::min(static_cast<std::size_t>(count), kReceiveBufferSize);
    }
  }

  // Drops the first `count` of the `length` bytes received: the rest moves
  // to the start, and every byte after it reads as zero again.
  void DropFront(std::size_t count, std::size_t length) {
    length = std::min(length, kReceiveBufferSize);
    count = std::min(count, length);
    std::copy(bytes_.begin() + static_cast<std::ptrdiff_t>(count),
              bytes_.begin() + static_cast<std::ptrdiff_t>(length), bytes_.begin());
    const std::size_t end = std::max(written_, length);
    std::fill(bytes_.begin() + static_cast<std::ptrdiff_t>(length - count),
              bytes_.begin() + static_cast<std::ptrdiff_t>(end), std::uint8_t{0});
    written_ = length - count;
  }
  std::uint8_t At(std::size_t offset) const {
    return offset < kReceiveBufferSize ? bytes_[offset] : 0;
  }

  const std::uint8_t* data() const { return bytes_.data(); }
  static constexpr std::size_t size() { return kReceiveBufferSize; }

 private:
  std::array<std::uint8_t, kReceiveBufferSize> bytes_{};
  std::size_t written_ = 0;  // every byte from here on is zero
};

}  // namespace lumafendns
