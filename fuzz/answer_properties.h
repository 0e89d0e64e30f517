// The properties every answer of the server must have, whatever datagram it
// was given: checked by the fuzzer on every input, and by the test suite on
// every committed fuzz input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace lumafendns::check {

// Runs the datagram through the dispatcher and through the request path as
// the paced loop drives it, under each of the settings variants, then (with
// its first half) through the unpaced loop's batch over loopback, and
// returns what is wrong with an answer (empty when nothing is).
std::string AnswerViolation(const std::uint8_t* datagram, std::size_t size);

}  // namespace lumafendns::check
