// The tools' DNS client side: one query for a name and type, and what the
// bytes of an answer hold, read with the message view and shown as dig
// shows record data.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "wire/bytes.h"

namespace lumafendns {

using Labels = std::vector<std::string>;

// A name that stands for every other where the domain name is empty, and
// the server answers every name: under the reserved top-level "invalid".
inline const Labels kStandInName{"lumafendns", "invalid"};

// The labels of a dotted name without its final dot, or nothing when a
// query cannot carry it (an empty label, a label over 63 bytes, a name
// over 255).
std::optional<Labels> SplitName(std::string_view dotted);

// The name as dig shows it, with the final dot: "example.com.".
std::string NameText(const Labels& labels);

// A query of class IN, recursion not desired.
std::vector<std::uint8_t> QueryFor(Wire16 id, const Labels& labels, std::uint16_t type);

// "NOERROR", "SERVFAIL", ..., or "RCODE 9".
std::string RcodeName(int rcode);

// What an answer holds.
struct AnswerSeen {
  Wire16 id{};
  bool response = false;  // QR is set
  int rcode = 0;
  std::uint16_t answerCount = 0;  // ANCOUNT
  // The data of each record of the asked type in the answer section, as
  // dig shows it: "192.0.2.1", "10 mail.example.com.", an SOA's two names
  // and five numbers.
  std::vector<std::string> data;
};

// The answer's header and records; nothing for fewer bytes than a header.
std::optional<AnswerSeen> ReadAnswer(std::span<const std::uint8_t> message,
                                     std::uint16_t type);

}  // namespace lumafendns
