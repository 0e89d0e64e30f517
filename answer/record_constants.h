// What the records of the server's answers share: class IN and a TTL of
// 8224 seconds, and the hosts they name in the served domain.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "wire/message_builder.h"
#include "wire/bytes.h"
#include "wire/constants.h"

namespace lumafendns {

inline constexpr Wire32 kTtl{0x00, 0x00, 0x20, 0x20};  // 8224 seconds

// A record of class IN with the server's TTL; see MessageBuilder.
inline void BeginServedRecord(MessageBuilder& builder, const Wire16& owner,
                              const Wire16& type) {
  builder.BeginRecord(owner, type, wire::kClassIN, kTtl);
}

// A text as one wire label: its length byte, then its characters.
template <std::size_t N>
constexpr std::array<std::uint8_t, N> LengthPrefixed(const char (&text)[N]) {
  std::array<std::uint8_t, N> label{};
  label[0] = static_cast<std::uint8_t>(N - 1);
  for (std::size_t i = 0; i + 1 < N; ++i) {
    label[i + 1] = static_cast<std::uint8_t>(text[i]);
  }
  return label;
}

// The name server, the mail host and the zone's mailbox, each one label in
// front of the served domain.
inline constexpr auto kNameServerLabel = LengthPrefixed("ns111");
inline constexpr auto kMailLabel = LengthPrefixed("mail");
inline constexpr auto kMailboxLabel = LengthPrefixed("hm");
inline constexpr Wire16 kMailPreference{0x00, 0x0A};  // 10

}  // namespace lumafendns
