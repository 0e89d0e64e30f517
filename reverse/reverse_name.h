// Recognising the reverse name of the host address, and splitting the
// domain name into the two labels of a pointer target.
#pragma once

#include <array>
#include <cstdint>

#include "query/answer_context.h"
#include "wire/receive_buffer.h"

namespace lumafendns {

// The work area the pointer answer builds address texts and names in: room
// for all the parser stores of a raw name (50 bytes) or a split domain
// name (51), with zeros to spare after either.
using NameWorkArea = std::array<std::uint8_t, 80>;

// Offset past which BuildAddressFormat leaves the area as it found it.
inline constexpr std::size_t kAddressTextWidth = 18;

int MatchReverseZone(AnswerContext& context, const ReceiveBuffer& query,
                     const HostText& hostAddress);
void BuildAddressFormat(AnswerContext& context, NameWorkArea& buffer);
int GetDomWithLabels(AnswerContext& context, NameWorkArea& destination,
                     const DomainText& name);

// True when the zero-terminated `text` (at most 17 bytes) begins with the
// host address text.
bool BeginsWithHostAddress(const char* text, const HostText& hostAddress);

}  // namespace lumafendns
