// The checker's text output: the values, the answers and the warnings.
#include "checkconf/settings_check.h"
#include "tools/text.h"

namespace lumafendns {

namespace {

// One row of a block: the name in a column of 14, then the text.
std::string Row(const char* name, const std::string& text) {
  // Only the name goes through the format; the text is appended as it is, so its length and any
  // percent sign in it do not matter.
  std::string row = Printed("  %-14s ", name);
  row += text;
  row += '\n';
  return row;
}

// `question` is the name that was asked. It appears only when there is no data to show, and an
// empty one gives a plain "none", as there is no name to build the sentence around.
std::string ServedLine(const ServedAnswer& answer, const std::string& question) {
  if (answer.outcome == Outcome::kAnswer) return answer.data;
  if (answer.outcome == Outcome::kNotAsked || question.empty()) return "none";
  return "none: " + question + " gets " + OutcomeText(answer);
}

std::string DomainLine(const ServedAnswers& served) {
  // Tested before the empty domain, which would otherwise be reported as a name no query can ask
  // for.
  if (served.everyName) return "empty: every name is answered, asked as " + served.askedName;
  if (served.domain.empty()) return "none that a query can name";
  return served.domain;
}

std::string PointerLine(const ServedAnswers& served) {
  if (served.ptr.outcome == Outcome::kAnswer) return served.reverseName + " -> " + served.ptr.data;
  return served.reverseName + " gets " + OutcomeText(served.ptr);
}

}  // namespace

// Each warning ends in a newline, which CheckText relies on to split the result. The path is
// escaped here, but the warning texts are copied unchanged.
std::string CheckWarningLines(const SettingsCheck& check) {
  std::string out;
  const std::string file = DisplayEscaped(check.path);
  for (const SettingsWarning& warning : check.warnings) {
    out += file;
    if (warning.line > 0) {
      out += ':';
      out += std::to_string(warning.line);
    }
    out += ": ";
    out += warning.text;
    out += '\n';
  }
  return out;
}

std::string CheckText(const SettingsCheck& check) {
  const ServedAnswers& served = check.served;
  const auto values = ValuesOf(check.settings);
  std::string out = "lumafendns-checkconf: " + DisplayEscaped(check.path) + "\n\n";
  out += "The server will hold:\n";
  for (std::size_t k = 0; k < kValueCount; ++k) out += Row(kFieldNames[k], DisplayQuoted(values[k]));
  // This is the status held in the settings, not the checker's own check.exitStatus. Row already
  // ends its line, so the extra newline makes the blank line between blocks.
  out += Row("exitStatus", std::to_string(check.settings.exitStatus)) + "\n";

  out += "It will serve:\n";
  out += Row("UDP and TCP", "port " + std::to_string(served.udpPort) +
                                (served.udpPort == 0 ? " (the system picks a free port)" : ""));
  out += Row("domain", DomainLine(served));
  const std::string& question = served.domain;
  out += Row("A", ServedLine(served.a, question));
  out += Row("NS", ServedLine(served.ns, question));
  out += Row("MX", ServedLine(served.mx, question));
  out += Row("SOA", ServedLine(served.soa, question));
  out += Row("PTR", PointerLine(served));
  // The reverse rows were asked for the reverse name, so that name, not the domain, goes into
  // their "none" text.
  out += Row("reverse SOA", ServedLine(served.reverseSoa, served.reverseName));
  out += Row("reverse NS", ServedLine(served.reverseNs, served.reverseName));
  const std::string namesUnder = NamesUnderLine(served);
  if (!namesUnder.empty()) out += "  " + namesUnder + "\n";
  out += "\n";

  if (check.warnings.empty()) return out + "No warnings.\n";
  out += check.warnings.size() == 1 ? std::string("1 warning:\n")
                                    : Printed("%zu warnings:\n", check.warnings.size());
  const std::string lines = CheckWarningLines(check);
  // Indents the lines one by one. For "a: x\nb: y\n" the first newline is at 4, so end is 5 and
  // five characters are copied; the next end is 10, the size, and the loop stops. A last line
  // without a newline would make find return npos, end wrap to 0 and the loop start over.
  for (std::size_t start = 0; start < lines.size();) {
    const std::size_t end = lines.find('\n', start) + 1;
    out += "  ";
    out.append(lines, start, end - start);
    start = end;
  }
  return out;
}

}  // namespace lumafendns
