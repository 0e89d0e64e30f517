#include "wire/siphash.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "server/random_key.h"

namespace lumafendns {
namespace {

// The reference key 00 01 .. 0f and messages 00 01 .. (n-1), from the
// SipHash paper's test vectors.
SipKey ReferenceKey() {
  SipKey key{};
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(i);
  return key;
}

std::vector<std::uint8_t> Counting(std::size_t n) {
  std::vector<std::uint8_t> bytes(n);
  for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<std::uint8_t>(i);
  return bytes;
}

TEST(SipHash, ReferenceVectors) {
  struct Row {
    std::size_t length;
    std::uint64_t hash;
  };
  // Empty, one short of a word, a whole word, past it, and the paper's
  // 15-byte example.
  const Row rows[] = {
      {0, 0x726fdb47dd0e0e31ULL}, {1, 0x74f839c593dc67fdULL},
      {7, 0xab0200f58b01d137ULL}, {8, 0x93f5f5799a932462ULL},
      {9, 0x9e0082df0ba9e4b0ULL}, {15, 0xa129ca6149be45e5ULL},
      {16, 0x3f2acc7f57c29bdbULL}, {63, 0x958a324ceb064572ULL},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(SipHash24(ReferenceKey(), Counting(row.length)), row.hash) << row.length;
  }
}

TEST(SipHash, BytesAreTheHashLeastSignificantFirst) {
  const auto bytes = SipHash24Bytes(ReferenceKey(), Counting(15));
  const std::array<std::uint8_t, 8> expected{0xe5, 0x45, 0xbe, 0x49, 0x61, 0xca, 0x29, 0xa1};
  EXPECT_EQ(bytes, expected);
}

TEST(SipHash, TheKeyChangesTheHash) {
  SipKey other = ReferenceKey();
  other[15] ^= 1;
  EXPECT_NE(SipHash24(ReferenceKey(), Counting(15)), SipHash24(other, Counting(15)));
}

TEST(RandomKey, TwoDrawsDiffer) {
  const auto first = DrawRandomKey();
  const auto second = DrawRandomKey();
  ASSERT_TRUE(first && second);
  EXPECT_NE(*first, *second);
}

}  // namespace
}  // namespace lumafendns
