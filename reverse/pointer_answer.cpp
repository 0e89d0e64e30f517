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

  const PointerTarget target = FindDomainTarget(context);
  if (!target.labelBytes) return kNoPointerTarget;
  nameArea = target.name;
  return *target.labelBytes;
}

PointerTarget FindDomainTarget(AnswerContext& context) {
  PointerTarget target;
  NameWorkArea nameLabels{};
  const int count = GetDomWithLabels(context, nameLabels, context.domainName);
  if (count <= 0 || count > kLongestTargetLabels) return target;
  // An empty label would end the name early and leave bytes behind it in
  // the record (a domain without a dot gives 00 00): no name to point to.
  const std::uint8_t firstLength = nameLabels[0];
  if (firstLength == 0 || nameLabels[1u + firstLength] == 0) return target;
  std::copy_n(nameLabels.begin(), count, target.name.begin());
  target.labelBytes = count;
  return target;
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
                    MessageBuilder& builder, Echo echo) {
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
    // Authority: the reverse name has ns111 of the served domain, which the
    // target names.
    return NameServerTail{kQuestionNamePointer,
                          NameServerName::InDomain(b.PointerTo(targetOffset))};
  }, echo);
}

}  // namespace lumafendns
