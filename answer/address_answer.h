// The address answer, and the conversion of the host address text into the
// four bytes that every positive answer carries.
#pragma once

#include <array>
#include <cstdint>

#include "query/answer_context.h"
#include "wire/receive_buffer.h"

namespace lumafendns {

using AddressBytes = std::array<std::uint8_t, 4>;

void GetDNSTypeAddr(AnswerContext& context, AddressBytes& result,
                    const HostText& text);
int populateAnswerARec(AnswerContext& context, AddressRecord& address,
                       const ReceiveBuffer& datagram,
                       const QuestionRecord& question, int labelCount);
int WriteOutARecord(AnswerContext& context, const QuestionRecord& question,
                    const HeaderRecord& header, const AddressRecord& address,
                    int labelCount);

}  // namespace lumafendns
