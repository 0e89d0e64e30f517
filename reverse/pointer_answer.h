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

// A question's target name as GetPriDomNameFromPTR finds it, so that the
// dispatcher, which must know whether there is one, finds it only once.
struct PointerTarget {
  PointerTargetArea name{};
  int labelBytes = kNoPointerTarget;  // the result of GetPriDomNameFromPTR
  bool found() const { return labelBytes != kNoPointerTarget; }
};
PointerTarget FindPointerTarget(AnswerContext& context,
                                const QuestionRecord& question);

// The pointer answer for a target name the dispatcher has found (it reads
// neither the address record nor the label count, so it is not given them).
int WRiteoutPTRRec(AnswerContext& context, const QuestionRecord& question,
                   const HeaderRecord& header, const PointerTarget& target);

}  // namespace lumafendns
