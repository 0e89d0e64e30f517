// The properties the settings read from any file must have: checked by the
// fuzzer on every input, and by the test suite on every committed input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace lumafendns::check {

// Reads `bytes` as a settings file and returns what is wrong with the
// settings it gives (empty when nothing is).
std::string SettingsViolation(const std::uint8_t* bytes, std::size_t size);

}  // namespace lumafendns::check
