// The receive buffer: exactly 10000 bytes, cleared before every receive, so
// every byte after the datagram reads as zero. Readers of a query take this
// type rather than a bare pointer, so no caller can hand in a shorter
// buffer, and every read goes through At(), which also reads zero for an
// offset at or beyond the end.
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
    return buffer;
  }

  // Clears all 10000 bytes and returns where the next receive may write.
  std::uint8_t* ClearForReceive() {
    bytes_.fill(0);
    return bytes_.data();
  }

  std::uint8_t At(std::size_t offset) const {
    return offset < kReceiveBufferSize ? bytes_[offset] : 0;
  }

  const std::uint8_t* data() const { return bytes_.data(); }
  static constexpr std::size_t size() { return kReceiveBufferSize; }

 private:
  std::array<std::uint8_t, kReceiveBufferSize> bytes_{};
};

}  // namespace lumafendns
