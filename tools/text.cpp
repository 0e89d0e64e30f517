/*
 * Escapes text byte by byte for three kinds of output. QuoteEscaped treats quotes, backslashes and
 * printable ASCII alike for all three; the public functions differ in the lambda that spells the
 * remaining bytes.
 */
#include "tools/text.h"

namespace lumafendns {

namespace {

// A text with quote and backslash escaped by a backslash, and every byte
// that is not printable ASCII written as `unprintable` gives it.
template <typename Unprintable>
std::string QuoteEscaped(std::string_view text, Unprintable unprintable) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    // Where char is signed, byte 0xE9 would be negative and print as ffffffe9; as unsigned it
    // prints as e9.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20 || byte > 0x7E) {
      out += unprintable(byte);
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

std::string DisplayEscaped(std::string_view text) {
  return QuoteEscaped(text, [](unsigned char byte) {
    switch (byte) {
      case '\r': return std::string("\\r");
      case '\n': return std::string("\\n");
      case '\t': return std::string("\\t");
      default: return Printed("\\x%02x", byte);
    }
  });
}

std::string DisplayQuoted(std::string_view text) {
  std::string out = "\"";
  out += DisplayEscaped(text);
  out += '"';
  return out;
}

std::string JsonEscaped(std::string_view text) {
  return QuoteEscaped(text, [](unsigned char byte) { return Printed("\\u%04x", byte); });
}

std::string PrometheusLabelEscaped(std::string_view text) {
  return QuoteEscaped(text, [](unsigned char byte) {
    // The backslash is doubled because a label value reads a single one as an escape: byte 0x07 is
    // written \\x07 and read back as the text \x07.
    return byte == '\n' ? std::string("\\n") : Printed("\\\\x%02x", byte);
  });
}

}  // namespace lumafendns
