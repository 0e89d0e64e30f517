#include "query/host_address.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace lumafendns {

namespace {

// One step a character of the longest dotted address, 255.255.255.255.
constexpr int kConversionSteps = sizeof("255.255.255.255") - 1;
constexpr std::size_t kPartCount = std::tuple_size_v<AddressBytes>;
constexpr std::size_t kPartWidth = 3;  // characters a slot keeps
using PartSlot = std::array<char, kPartWidth + 1>;

}  // namespace

void GetDNSTypeAddr(AnswerContext& /*context*/, AddressBytes& result,
                    const HostText& text) {
  std::array<PartSlot, kPartCount> slots{};
  const std::size_t length = strnlen(text.data(), text.size());
  auto at = [&](std::size_t i) { return i < length ? text[i] : '\0'; };

  std::size_t part = 0;
  std::size_t start = 0;
  std::size_t cursor = 0;
  for (int step = 0; step < kConversionSteps; ++step) {
    const char c = at(cursor);
    if (c != '.' && c != '\0') {
      ++cursor;
      continue;
    }
    if (part < kPartCount) {
      // A part of four or more characters keeps its first three.
      const std::size_t count = std::min(cursor - start, kPartWidth);
      for (std::size_t i = 0; i < count; ++i) slots[part][i] = at(start + i);
    }
    ++part;
    start = cursor + 1;
    cursor += 2;  // the byte after a separator is taken untested
  }
  for (std::size_t i = 0; i < kPartCount; ++i) {
    result[i] = static_cast<std::uint8_t>(std::atoi(slots[i].data()));
  }
}

}  // namespace lumafendns
