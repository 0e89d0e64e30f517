// A small reader of DNS messages, kept apart from the server's writers: it
// walks an answer from its header to its last byte and says what is wrong
// with it, if anything.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace lumafendns::check {

// The record types the checks name.
inline constexpr std::uint16_t kSoa = 6;
inline constexpr std::uint16_t kOpt = 41;
inline constexpr std::uint16_t kTsig = 250;

struct ReadRecord {
  std::string owner;
  std::uint16_t type = 0;
  std::uint16_t rclass = 0;
  std::uint32_t ttl = 0;
  std::string data;  // names dotted, numbers in decimal, space-separated
                     // (an OPT record's: each byte)
};

struct ReadMessage {
  std::uint16_t id = 0;
  std::uint16_t flags = 0;
  std::uint16_t counts[4] = {};
  std::string questionName;
  std::uint16_t questionType = 0;
  std::uint16_t questionClass = 0;
  std::size_t questionEnd = 0;  // offset of the first byte after the question
  std::vector<ReadRecord> records;  // answer, authority, additional in order
};

// Reads `size` bytes as a complete message of at most one question. Every compression pointer must
// point backwards (its 14 offset bits: the reverse zone's and the no-data
// answers' pointers may reach past offset 255), at the start of a label
// already read;
// every record's data must fill its RDLENGTH exactly; the message must end
// with its last record. Returns an empty string, or what is wrong.
std::string ReadWholeMessage(const std::uint8_t* bytes, std::size_t size,
                             ReadMessage& message);

}  // namespace lumafendns::check
