#include "reverse/pointer_answer.h"

#include <algorithm>
#include <stdexcept>

#include "answer/address_answer.h"
#include "answer/answer_cursor.h"
#include "answer/header_question.h"
#include "reverse/reverse_name.h"

namespace lumafendns {

namespace {

constexpr std::size_t kStoredNameBytes = 50;
constexpr int kLongestTargetLabels = 51;

}  // namespace

int GetPriDomNameFromPTR(AnswerContext& context, PointerTargetArea& nameArea,
                         const QuestionRecord& question) {
  try {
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
  } catch (...) {
    ReportFailure(context, "GetPriDomNameFromPTR");
    return kNoPointerTarget;
  }
}

PointerTarget FindPointerTarget(AnswerContext& context,
                                const QuestionRecord& question) {
  PointerTarget target;
  target.labelBytes = GetPriDomNameFromPTR(context, target.name, question);
  return target;
}

int WRiteoutPTRRec(AnswerContext& context, const QuestionRecord& question,
                   const HeaderRecord& header, const PointerTarget& target) {
  try {
    AnswerCursor cursor(context);
    if (!WriteHeaderAndQuestion(context, cursor, header, question)) {
      return cursor.Written();
    }
    // Answer: the question name points to the served domain.
    PutRecordStart(cursor, wire::kTypePTR);
    if (!target.found()) {
      throw std::logic_error("pointer question without a target name");
    }
    const std::size_t targetLength =
        static_cast<std::size_t>(target.labelBytes) + 1;
    cursor.Put(0x00);
    cursor.Put(static_cast<std::uint8_t>(targetLength));
    const std::size_t targetOffset = cursor.Offset();
    cursor.Put(target.name.data(), targetLength);
    // Authority: ns111 in the served domain.
    cursor.PutPointer(targetOffset);
    PutTypeClassTtl(cursor, wire::kTypeNS);
    cursor.Put(wire::kNameServerDataLength);
    const std::size_t nameServerOffset = cursor.Offset();
    cursor.Put(wire::kNameServerLabel);
    cursor.PutPointer(targetOffset);
    // Additional: the name server's address.
    WriteNameServerAddress(context, cursor, nameServerOffset);
    return cursor.Written();
  } catch (...) {
    ReportFailure(context, "WRiteoutPTRRec");
    return 0;
  }
}

}  // namespace lumafendns
