// A JSON writer for the tools' one-line objects: members and elements are
// separated as they are written, strings escaped to plain ASCII.
#pragma once

#include <concepts>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumafendns {

class JsonWriter {
 public:
  JsonWriter& BeginObject();
  JsonWriter& EndObject();
  JsonWriter& BeginArray();
  JsonWriter& EndArray();
  // The name of the object member whose value comes next.
  JsonWriter& Key(std::string_view name);

  JsonWriter& String(std::string_view text);
  // An empty text as null.
  JsonWriter& StringOrNull(std::string_view text);
  JsonWriter& Bool(bool value);
  JsonWriter& Null();
  template <std::integral Integer>
  JsonWriter& Number(Integer value) {
    return Raw(std::to_string(value));
  }
  template <std::integral Integer>
  JsonWriter& NumberOrNull(const std::optional<Integer>& value) {
    return value ? Number(*value) : Null();
  }
  // A number with `decimals` digits after the point; null when it is not
  // finite, which JSON cannot hold.
  JsonWriter& Fixed(double value, int decimals);

  // What has been written, with a final line feed.
  std::string Line() const { return out_ + "\n"; }

 private:
  JsonWriter& Raw(std::string_view value);
  JsonWriter& Open(char bracket);
  JsonWriter& Close(char bracket);
  void BeforeValue();

  std::string out_;
  std::vector<bool> empty_;  // for each open object or array: nothing in it yet
  bool afterKey_ = false;
};

}  // namespace lumafendns
