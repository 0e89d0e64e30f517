#include "reverse/pointer_answer.h"

#include <algorithm>

#include "answer/positive_frame.h"
#include "answer/record_constants.h"
#include "reverse/reverse_name.h"

namespace lumafendns {

namespace {

// The stored name's bytes that reach the address text: all the parser copies.
constexpr std::size_t kStoredNameBytes = kLongestCopiedLabel + 1;

}  // namespace

int GetPriDomNameFromPTR(AnswerContext& context, PointerTargetArea& nameArea,
                         const QuestionRecord& question) {
  nameArea.fill(0);
  if (question.label1Length == 0) return kNoPointerTarget;

  NameWorkArea addressArea{};
  std::copy_n(question.label1.begin(), kStoredNameBytes, addressArea.begin());
  BuildAddressFormat(context, addressArea);
  const char* dotted = reinterpret_cast<const char*>(addressArea.data());
  if (!BeginsWithHostAddress(dotted, context.hostAddress)) {
    return kNoPointerTarget;
  }

  NameWorkArea nameLabels{};
  const int count = GetDomWithLabels(context, nameLabels, context.domainName);
  if (count <= 0 || count > kLongestTargetLabels) return kNoPointerTarget;
  // An empty label would end the name early and leave bytes behind it in
  // the record (a domain without a dot gives 00 00): no name to point to.
  const std::uint8_t firstLength = nameLabels[0];
  if (firstLength == 0 || nameLabels[1u + firstLength] == 0) {
    return kNoPointerTarget;
  }
  std::copy_n(nameLabels.begin(), count, nameArea.begin());
  return count;
}

PointerTarget FindPointerTarget(AnswerContext& context,
                                const QuestionRecord& question) {
  PointerTarget target;
  const int labelBytes = GetPriDomNameFromPTR(context, target.name, question);
  if (labelBytes != kNoPointerTarget) target.labelBytes = labelBytes;
  return target;
}

void WRiteoutPTRRec(AnswerContext& context, const ParsedRequest& request,
                    const HeaderRecord& header, const PointerTarget& target,
                    MessageBuilder& builder) {
  if (!target.labelBytes) {
    builder.Fail();  // a pointer question without a target name
    return;
  }
  WritePositiveAnswer(context, request, header, builder, [&](MessageBuilder& b) {
    // Answer: the question name points to the served domain.
    BeginServedRecord(b, kQuestionNamePointer, wire::kTypePTR);
    const std::size_t targetOffset = b.Offset();
    b.Put(target.name.data(), static_cast<std::size_t>(*target.labelBytes) + 1);
    b.EndRecord();
    // Authority: the served domain, by pointer to the target, has ns111.
    const Wire16 domainPointer = b.PointerTo(targetOffset);
    return NameServerTail{domainPointer, NameServerName::InDomain(domainPointer)};
  });
}

}  // namespace lumafendns
