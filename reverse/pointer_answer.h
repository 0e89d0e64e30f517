// The pointer answer: the reverse name of the host address names the
// served domain.
#pragma once

#include <array>
#include <cstdint>

#include "query/answer_context.h"

namespace lumafendns {

// Room for the longest target name (51 bytes) and its final zero.
using PointerTargetArea = std::array<std::uint8_t, 52>;

// GetPriDomNameFromPTR's result when there is no target name.
inline constexpr int kNoPointerTarget = 999;

int GetPriDomNameFromPTR(AnswerContext& context, PointerTargetArea& nameArea,
                         const QuestionRecord& question);
int WRiteoutPTRRec(AnswerContext& context, const QuestionRecord& question,
                   const HeaderRecord& header, const AddressRecord& address,
                   int labelCount);

// True when GetPriDomNameFromPTR finds a target name for the question.
bool HasPointerTarget(AnswerContext& context, const QuestionRecord& question);

}  // namespace lumafendns
