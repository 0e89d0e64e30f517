// Arbitrary bytes as the settings file.
#include <cstdio>
#include <cstdlib>

#include "settings_properties.h"

// Aborts when the settings break a rule, so the fuzzer records the input as a crash; otherwise it
// returns 0.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string violation = lumafendns::check::SettingsViolation(data, size);
  if (!violation.empty()) {
    std::fprintf(stderr, "settings property violated: %s\n", violation.c_str());
    std::abort();
  }
  return 0;
}
