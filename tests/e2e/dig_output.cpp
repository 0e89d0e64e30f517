/*
 * Turns the text a DNS client printed into fields and record lists that tests can compare.
 * Searches over the whole text find opcode, status and flags, each left empty when its pattern is
 * absent. A walk over the lines then files each record under the latest section heading, with its
 * blanks squeezed so that column alignment does not matter in later matching.
 */
#include "dig_output.h"

#include <cctype>
#include <regex>
#include <sstream>

namespace lumafendns::e2e {

std::string Squeeze(const std::string& line) {
  std::string squeezed = std::regex_replace(line, std::regex("[ \t]+"), " ");
  while (!squeezed.empty() && squeezed.back() == ' ') squeezed.pop_back();
  return squeezed;
}

std::string Lower(std::string text) {
  for (char& ch : text) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return text;
}

Parsed ParseDigLike(const std::string& output) {
  Parsed parsed;
  parsed.all = output;
  std::smatch m;
  if (std::regex_search(output, m, std::regex(R"(opcode: ([A-Z0-9]+))"))) {
    parsed.opcode = m[1];
  }
  // kdig reports a failed zone transfer by its code alone.
  if (std::regex_search(output, m, std::regex(R"((?:status|rcode): ([A-Z]+))")) ||
      std::regex_search(output, m, std::regex(R"(server replied with error '([A-Z]+)')"))) {
    parsed.status = m[1] == "NOTIMPL" ? "NOTIMP" : m[1].str();
  }
  if (std::regex_search(output, m, std::regex(R"([Ff]lags: ([a-z ]*);)"))) {
    parsed.flags = Squeeze(m[1]);
  }
  const std::regex heading("(ANSWER|AUTHORITY|ADDITIONAL) SECTION");
  std::istringstream lines(output);
  std::string line;
  std::vector<std::string>* section = nullptr;
  while (std::getline(lines, line)) {
    // Headings are tested first because dig starts them with a semicolon, which would otherwise
    // close the section.
    if (std::regex_search(line, m, heading)) {
      section = m[1] == "ANSWER"      ? &parsed.answer
                : m[1] == "AUTHORITY" ? &parsed.authority
                                      : &parsed.additional;
    } else if (line.empty() || line[0] == ';') {
      section = nullptr;
    } else if (section != nullptr) {
      section->push_back(Squeeze(line));
      parsed.records.push_back(Squeeze(line));
    }
  }
  return parsed;
}

bool Complains(const std::string& output) {
  const std::string lower = Lower(output);
  for (const char* complaint : {"warning", "malformed", "extra", "trailing", "junk", "bad packet"}) {
    if (lower.find(complaint) != std::string::npos) return true;
  }
  return false;
}

// Equality comes first, so a record holding characters special to regular expressions still
// matches its own text. A pattern must cover the whole record, not just a part.
bool RecordMatches(const std::string& record, const std::string& expected) {
  return record == expected || std::regex_match(record, std::regex(expected));
}

}  // namespace lumafendns::e2e
