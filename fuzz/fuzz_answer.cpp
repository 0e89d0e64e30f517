// Arbitrary bytes as a received datagram, under several settings, through
// the dispatcher, the request path and the unpaced loop's batch.
#include <cstdio>
#include <cstdlib>

#include "answer_properties.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string violation = lumafendns::check::AnswerViolation(data, size);
  if (!violation.empty()) {
    std::fprintf(stderr, "answer property violated: %s\n", violation.c_str());
    std::abort();
  }
  return 0;
}
