/*
 * Builds JSON text by appending to one string. Each value goes through BeforeValue, which uses the
 * stack of open brackets and the after-key flag to decide whether a comma is due. Calls must come
 * in JSON order, since nesting and matching brackets are not checked.
 */
#include "tools/json_writer.h"

#include <cmath>

#include "tools/text.h"

namespace lumafendns {

void JsonWriter::BeforeValue() {
  if (afterKey_) {
    afterKey_ = false;
    return;
  }
  if (!empty_.empty()) {
    if (!empty_.back()) out_ += ',';
    empty_.back() = false;
  }
}

JsonWriter& JsonWriter::Open(char bracket) {
  BeforeValue();
  out_ += bracket;
  // Pushed after BeforeValue, so that the comma before the bracket is decided by the enclosing
  // level.
  empty_.push_back(true);
  return *this;
}

JsonWriter& JsonWriter::Close(char bracket) {
  out_ += bracket;
  if (!empty_.empty()) empty_.pop_back();
  return *this;
}

JsonWriter& JsonWriter::BeginObject() { return Open('{'); }
JsonWriter& JsonWriter::EndObject() { return Close('}'); }
JsonWriter& JsonWriter::BeginArray() { return Open('['); }
JsonWriter& JsonWriter::EndArray() { return Close(']'); }

JsonWriter& JsonWriter::Key(std::string_view name) {
  String(name);
  out_ += ':';
  // Set only after String, whose own BeforeValue would clear it, and a comma would then follow the
  // colon.
  afterKey_ = true;
  return *this;
}

JsonWriter& JsonWriter::Raw(std::string_view value) {
  BeforeValue();
  out_ += value;
  return *this;
}

JsonWriter& JsonWriter::String(std::string_view text) {
  BeforeValue();
  out_ += '"';
  out_ += JsonEscaped(text);
  out_ += '"';
  return *this;
}

JsonWriter& JsonWriter::StringOrNull(std::string_view text) {
  return text.empty() ? Null() : String(text);
}

JsonWriter& JsonWriter::Bool(bool value) { return Raw(value ? "true" : "false"); }
JsonWriter& JsonWriter::Null() { return Raw("null"); }

JsonWriter& JsonWriter::Fixed(double value, int decimals) {
  if (!std::isfinite(value)) return Null();
  return Raw(Printed("%.*f", decimals, value));
}

}  // namespace lumafendns
