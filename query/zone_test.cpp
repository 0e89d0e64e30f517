#include "query/zone_test.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string_view>

#include "query/kept_quirks.h"
#include "query/question_parser.h"
#include "reverse/reverse_name.h"
#include "wire/message_view.h"

namespace lumafendns {

namespace {

// d.c.b.a.in-addr.arpa: four address labels, then the last two in any
// letter case.
constexpr std::size_t kAddressLabels = 4;

bool HasReverseNameShape(const ParsedRequest& request) {
  const MessageView& message = request.message;
  const std::optional<ExactQuestion>& exact = request.exact;
  return exact && exact->labelCount == kAddressLabels + 2 &&
         EqualsIgnoringCase(message.QuestionLabel(*exact, kAddressLabels),
                            "in-addr") &&
         EqualsIgnoringCase(message.QuestionLabel(*exact, kAddressLabels + 1),
                            "arpa");
}

// The served domain's labels: one or two of 1 to 31 bytes, or none when
// the domain is no zone the server can be the authority for.
constexpr std::size_t kMostDomainLabels = 2;

// The wire lengths of the two labels JoinQueryLabels joins.
struct JoinedLengths {
  std::size_t first = 0;
  std::size_t second = 0;
};

JoinedLengths LengthsJoined(const QuestionRecord& question, int labelCount) {
  if (labelCount == 3) return {question.label2Length, question.label3Length};
  return {question.label1Length, question.label2Length};
}

// Whether the domain's text, where the prefix test compares it, lies on
// whole labels of the joined name: each of its dots stands where the two
// labels meet, and no other byte does; and it ends where a label ends
// (before the dot that joins them, or at the end of the name). The fold
// turns a space into the zero that ends a text, so the comparison stops at
// the domain's first space, and there the test holds as it always has. An
// empty domain compares nothing.
bool LiesOnWholeLabels(std::string_view domain, JoinedLengths name) {
  const std::size_t space = domain.find(' ');
  const std::size_t compared = std::min(space, domain.size());
  for (std::size_t i = 0; i < compared; ++i) {
    if ((domain[i] == '.') != (i == name.first)) return false;
  }
  return domain.empty() || space != std::string_view::npos ||
         compared == name.first || compared == name.first + 1 + name.second;
}

}  // namespace

// A name of one to three labels passes when it names the served domain (a
// prefix test on at most two labels, letters folded, that ends on a
// label's end). A longer name is only ever the reverse name of the host
// address.
bool PassesZoneTest(AnswerContext& context, const ParsedRequest& request) {
  if (request.labelCount == kReverseLabelCount) {
    return MatchReverseZone(context, *request.query, context.hostAddress) != 0 &&
           HasReverseNameShape(request);
  }
  const std::string_view domain(
      context.domainName.data(),
      strnlen(context.domainName.data(), context.domainName.size()));
  DomainText domainText = context.domainName;
  QuestionNameText nameText{};
  JoinQueryLabels(context, request.question, nameText, request.labelCount);
  UpperCaseName(nameText);
  UpperCaseName(domainText);
  return quirk::BeginsWithDomain(nameText.data(), domainText.data(),
                                 domain.size()) &&
         LiesOnWholeLabels(domain,
                           LengthsJoined(request.question, request.labelCount));
}

std::optional<std::size_t> FindDomainBelow(const AnswerContext& context,
                                           const ParsedRequest& request) {
  const std::string_view domain(
      context.domainName.data(),
      strnlen(context.domainName.data(), context.domainName.size()));
  std::array<std::string_view, kMostDomainLabels> labels;
  std::size_t count = 0;
  for (std::size_t start = 0; start <= domain.size();) {
    const std::size_t dot = std::min(domain.find('.', start), domain.size());
    const std::string_view label = domain.substr(start, dot - start);
    if (count == labels.size() || label.empty() ||
        !quirk::IsParsedLabelLength(static_cast<std::uint8_t>(label.size()))) {
      return std::nullopt;
    }
    labels[count++] = label;
    start = dot + 1;
  }
  const ExactQuestion& exact = *request.exact;
  if (exact.labelCount <= count) return std::nullopt;
  const std::size_t first = exact.labelCount - count;
  for (std::size_t i = 0; i < count; ++i) {
    if (!EqualsIgnoringCase(request.message.QuestionLabel(exact, first + i),
                            labels[i])) {
      return std::nullopt;
    }
  }
  return request.message.QuestionLabelOffset(exact, first);
}

int JoinQueryLabels(AnswerContext& /*context*/, const QuestionRecord& question,
                    QuestionNameText& destination, int labelCount) {
  auto text = [](const LabelText& label) {
    const char* chars = reinterpret_cast<const char*>(label.data());
    return std::string_view(chars, strnlen(chars, label.size()));
  };
  std::string_view first;
  std::string_view second;
  if (labelCount == 1 || labelCount == 2) {
    first = text(question.label1);
    second = text(question.label2);
  } else if (labelCount == 3) {
    first = text(question.label2);
    second = text(question.label3);
  } else {
    return 0;
  }
  std::size_t position = 0;
  auto append = [&](std::string_view part) {
    // The last byte stays zero: the text is always terminated.
    if (part.size() > destination.size() - 1 - position) {
      throw std::length_error("question name too long");
    }
    std::memcpy(destination.data() + position, part.data(), part.size());
    position += part.size();
  };
  append(first);
  append(".");
  append(second);
  return 0;
}

void UpperCaseName(std::span<char> text) {
  for (char& c : text) {
    if (c == '\0') return;
    c = static_cast<char>(static_cast<unsigned char>(c) & 0xDF);
  }
}

}  // namespace lumafendns
