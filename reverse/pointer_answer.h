// The pointer answer: the reverse name of the host address names the
// served domain.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <tuple>

#include "answer/positive_frame.h"
#include "query/answer_context.h"
#include "query/parsed_request.h"
#include "wire/message_builder.h"

namespace lumafendns {

// The longest target name's two labels: a domain text's characters, its dot
// turned into the second length byte, and the first length byte; at most 51.
inline constexpr int kLongestTargetLabels = std::tuple_size_v<DomainText> + 1;
// Room for the longest target name and its final zero.
using PointerTargetArea = std::array<std::uint8_t, kLongestTargetLabels + 1>;

// GetPriDomNameFromPTR's result when there is no target name.
inline constexpr int kNoPointerTarget = 999;

int GetPriDomNameFromPTR(AnswerContext& context, PointerTargetArea& nameArea,
                         const QuestionRecord& question);

// A question's target name as GetPriDomNameFromPTR finds it, so that the
// dispatcher, which must know whether there is one, finds it only once.
struct PointerTarget {
  PointerTargetArea name{};
  std::optional<int> labelBytes;  // the two labels' bytes, without the zero
};
PointerTarget FindPointerTarget(AnswerContext& context,
                                const QuestionRecord& question);
// The target name the served domain gives, whatever the question: none for
// a domain without a dot or with an empty label.
PointerTarget FindDomainTarget(AnswerContext& context);

// The pointer answer for a target name the dispatcher has found (it reads
// no address record, so it is not given one). A PTR question is echoed as
// the parser split it; ANY, whose type the parser did not record, as it
// was sent.
void WRiteoutPTRRec(AnswerContext& context, const ParsedRequest& request,
                    const HeaderRecord& header, const PointerTarget& target,
                    MessageBuilder& builder,
                    Echo echo = Echo::kParsedQuestion);

}  // namespace lumafendns
