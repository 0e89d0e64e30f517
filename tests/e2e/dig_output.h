// What a DNS client printed, read the way dig lays it out: status, flags and
// the records of each section.
#pragma once

#include <string>
#include <vector>

namespace lumafendns::e2e {

struct Parsed {
  std::string opcode;
  std::string status;  // NOTIMP also where the client writes NOTIMPL
  std::string flags;
  // "name ttl class type data", one space between fields.
  std::vector<std::string> answer;
  std::vector<std::string> authority;
  std::vector<std::string> additional;
  std::vector<std::string> records;  // all three sections in order
  std::string all;
};

Parsed ParseDigLike(const std::string& output);

// The line with its runs of blanks made one space, trailing blanks dropped.
std::string Squeeze(const std::string& line);
std::string Lower(std::string text);

// The complaints a client makes about a message it finds malformed.
bool Complains(const std::string& output);

// Whether `record` is `expected`, or matches it as a regular expression.
bool RecordMatches(const std::string& record, const std::string& expected);

}  // namespace lumafendns::e2e
