// The properties of one answer, whatever datagram it answers: its question,
// sections, OPT record and cookie, TSIG's place, the zone it speaks for,
// and agreement with the server's own message view and with libldns.
#pragma once

#include <cstddef>
#include <string>

#include "query/answer_context.h"
#include "wire/receive_buffer.h"

namespace lumafendns::check {

// Answers `buffer` in `context` with the dispatcher and returns what is
// wrong with the answer (empty when nothing is).
std::string CheckAnswer(AnswerContext& context, const ReceiveBuffer& buffer);

// The length of the datagram's first question, read here on its own: labels
// of 1 to 63 bytes, a name of at most 255 bytes, type and class, all inside
// the datagram; 0 when there is none.
std::size_t QuestionLength(const ReceiveBuffer& query, std::size_t size);

}  // namespace lumafendns::check
