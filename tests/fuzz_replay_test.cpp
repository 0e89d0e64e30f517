// Every committed fuzz input (the seeds and the inputs that once found a
// fault) replayed through the fuzzers' own property checks.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "answer_properties.h"
#include "settings_properties.h"

namespace lumafendns::test {
namespace {

namespace fs = std::filesystem;

// A group directory that does not exist is skipped, so a kind may have a corpus and no
// regressions. The paths come in the order the directory yields them, which is unspecified, so no
// check may depend on it.
std::vector<fs::path> Inputs(const char* kind) {
  std::vector<fs::path> inputs;
  for (const char* group : {"corpus", "regressions"}) {
    const fs::path dir = fs::path(LUMAFENDNS_FUZZ_INPUTS) / group / kind;
    if (!fs::is_directory(dir)) continue;
    for (const auto& entry : fs::directory_iterator(dir)) inputs.push_back(entry.path());
  }
  return inputs;
}

std::vector<std::uint8_t> Contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void ExpectEveryInputKeepsItsProperties(
    const char* kind, std::string (*violation)(const std::uint8_t*, std::size_t)) {
  const auto inputs = Inputs(kind);
  // Without this, a wrong input path would leave the loop nothing to run and the test would pass.
  ASSERT_FALSE(inputs.empty());
  for (const fs::path& input : inputs) {
    const auto bytes = Contents(input);
    // An empty string means no violation. Any other text is shown with the input's path, and the
    // loop goes on to the remaining inputs.
    EXPECT_EQ(violation(bytes.data(), bytes.size()), "") << input;
  }
}

TEST(FuzzReplay, AnswerInputsKeepEveryProperty) {
  ExpectEveryInputKeepsItsProperties("answer", check::AnswerViolation);
}

TEST(FuzzReplay, SettingsInputsKeepEveryProperty) {
  ExpectEveryInputKeepsItsProperties("settings", check::SettingsViolation);
}

}  // namespace
}  // namespace lumafendns::test
