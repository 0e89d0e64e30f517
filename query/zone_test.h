// Which zone a question's name falls in: the served domain (a prefix test
// on the parser's labels that holds on whole labels only), the reverse
// name of the host address, or a name below either of them.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>

#include "query/answer_context.h"
#include "query/parsed_request.h"

namespace lumafendns {

// The question-name text of the zone test: two labels of at most 31
// characters joined by a dot, and the terminating zero.
using QuestionNameText = std::array<char, 64>;

int JoinQueryLabels(AnswerContext& context, const QuestionRecord& question,
                    QuestionNameText& destination, int labelCount);
void UpperCaseName(std::span<char> text);

// Whether the parsed question names the served domain or the reverse name.
bool PassesZoneTest(AnswerContext& context, const ParsedRequest& request);

// Where the served domain begins inside a question below it, or nothing.
std::optional<std::size_t> FindDomainBelow(const AnswerContext& context,
                                           const ParsedRequest& request);

}  // namespace lumafendns
