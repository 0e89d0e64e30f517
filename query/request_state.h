// What the dispatcher keeps in a context from one request to the next: the
// parsed request and the records the answer is built from. Each request
// overwrites them all before reading them.
#pragma once

#include "answer/soa_answer.h"
#include "query/answer_context.h"
#include "query/parsed_request.h"

namespace lumafendns {

struct RequestState {
  ParsedRequest request;
  HeaderRecord blankHeader;   // stays all zero
  HeaderRecord answerHeader;  // populateHeader's
  SoaRecord soa;
  AddressRecord address;
};

}  // namespace lumafendns
