// The host address text turned into the four bytes that every positive
// answer carries: the first 15 characters are looked at, and each of the
// first four dot-separated parts is read by atoi over its first three
// characters.
#pragma once

#include "query/answer_context.h"

namespace lumafendns {

void GetDNSTypeAddr(AnswerContext& context, AddressBytes& result,
                    const HostText& text);

}  // namespace lumafendns
