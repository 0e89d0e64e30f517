/*
 * Hashes bytes under a 16-byte key by mixing them, eight at a time, into four 64-bit words kept
 * only for the call. Words are loaded and written out by shifts, so the result does not depend on
 * the machine's byte order.
 */
#include "wire/siphash.h"

#include <cstddef>

namespace lumafendns {

namespace {

// `bits` must be 1 to 63: at 0 the right shift would be by 64, which is undefined.
constexpr std::uint64_t Rotate(std::uint64_t x, int bits) {
  return (x << bits) | (x >> (64 - bits));
}

// Eight bytes, least significant first.
std::uint64_t LoadLittle(const std::uint8_t* bytes, std::size_t count) {
  // Bytes not loaded stay 0, so a count of 0 gives 0 without reading `bytes`.
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < count; ++i) value |= std::uint64_t{bytes[i]} << (8 * i);
  return value;
}

struct SipState {
  std::uint64_t v0, v1, v2, v3;

  void Round() {
    v0 += v1;
    v1 = Rotate(v1, 13);
    v1 ^= v0;
    v0 = Rotate(v0, 32);
    v2 += v3;
    v3 = Rotate(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = Rotate(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = Rotate(v1, 17);
    v1 ^= v2;
    v2 = Rotate(v2, 32);
  }
  // The word enters v3 before the two rounds and v0 after them; swapping the two changes every
  // hash.
  void Compress(std::uint64_t word) {
    v3 ^= word;
    Round();
    Round();
    v0 ^= word;
  }
};

}  // namespace

std::uint64_t SipHash24(const SipKey& key, std::span<const std::uint8_t> data) {
  const std::uint64_t k0 = LoadLittle(key.data(), 8);
  const std::uint64_t k1 = LoadLittle(key.data() + 8, 8);
  SipState s{k0 ^ 0x736f6d6570736575ULL, k1 ^ 0x646f72616e646f6dULL,
             k0 ^ 0x6c7967656e657261ULL, k1 ^ 0x7465646279746573ULL};
  // For 20 bytes this is 16: two full words, then a last one with 4 bytes and the length. At most
  // 7 bytes are left over, so the top byte is free.
  const std::size_t whole = data.size() - data.size() % 8;
  for (std::size_t i = 0; i < whole; i += 8) s.Compress(LoadLittle(data.data() + i, 8));
  // The last word: the bytes left over and the length's low byte on top.
  s.Compress(LoadLittle(data.data() + whole, data.size() - whole) |
             (std::uint64_t{data.size() & 0xFF} << 56));
  s.v2 ^= 0xFF;
  for (int i = 0; i < 4; ++i) s.Round();
  return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

std::array<std::uint8_t, 8> SipHash24Bytes(const SipKey& key,
                                           std::span<const std::uint8_t> data) {
  const std::uint64_t hash = SipHash24(key, data);
  std::array<std::uint8_t, 8> bytes{};
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    bytes[i] = static_cast<std::uint8_t>(hash >> (8 * i));
  }
  return bytes;
}

}  // namespace lumafendns
