// Text helpers the tools share: printf-style formatting into a string, the
// text of a fixed-width field, and the three escapings of settings texts
// for a terminal, for JSON and for Prometheus labels.
#pragma once

#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

namespace lumafendns {

// `format` filled in as snprintf does, up to 511 characters.
template <typename... Values>
std::string Printed(const char* format, Values... values) {
  char text[512];
  std::snprintf(text, sizeof text, format, values...);
  return text;
}

// A text field up to its first NUL, or its whole width.
template <std::size_t Width>
std::string TextOf(const std::array<char, Width>& field) {
  return std::string(field.data(), strnlen(field.data(), Width));
}

// A settings text for display: quote and backslash escaped by a backslash,
// every byte that is not printable ASCII as \r, \n, \t or \xHH.
std::string DisplayEscaped(std::string_view text);
// The same, in double quotes.
std::string DisplayQuoted(std::string_view text);
// The same for the contents of a JSON string: \u00HH, plain ASCII whatever
// the text holds.
std::string JsonEscaped(std::string_view text);
// A Prometheus label value: line feed escaped as the format requires, other
// unprintable bytes written out as the text \xHH.
std::string PrometheusLabelEscaped(std::string_view text);

}  // namespace lumafendns
