/*
 * Writes the replies for the host's reverse name and for names below it, and finds where that name
 * begins inside a longer question. The SOA and NS answers go through WritePositiveAnswer, whose
 * callback writes the record and returns the offset of the name server's name, so that the
 * authority section can point back to it. The two negative replies build their message directly:
 * header, question, then the SOA record as authority. The writers that take a target read its
 * labelBytes unchecked, so it must hold a value.
 */
#include "reverse/reverse_zone.h"

#include <array>
#include <cstring>
#include <string_view>

#include "answer/header_question.h"
#include "answer/positive_frame.h"
#include "answer/record_constants.h"
#include "wire/constants.h"

namespace lumafendns {

namespace {

// The SOA record's data: returns where MNAME starts.
std::size_t PutReverseSoaData(MessageBuilder& builder, const SoaRecord& soa,
                              const PointerTarget& target) {
  // Kept before anything is written, because the RNAME pointer below and the caller's authority
  // record both refer back to this offset.
  const std::size_t mname = builder.Offset();
  builder.Put(kNameServerLabel);
  // labelBytes leaves out the final zero, so one more byte is copied to end the name: 12 + 1 = 13
  // for example.com.
  builder.Put(target.name.data(), static_cast<std::size_t>(*target.labelBytes) + 1);
  builder.Put(kMailboxLabel);
  // Adding the size of the ns111 label skips it and lands on the target's first length byte, so
  // RNAME reads as hm followed by the target. Behind a question name of 255 bytes, the longest DNS
  // allows, this offset exceeds 255.
  builder.Put(builder.LongPointerTo(mname + kNameServerLabel.size()));
  builder.Put(soa.serial);
  builder.Put(soa.refresh);
  builder.Put(soa.retry);
  builder.Put(soa.expire);
  builder.Put(soa.minimum);
  return mname;
}

std::size_t PutReverseSoaRecord(MessageBuilder& builder, const Wire16& owner,
                                const SoaRecord& soa, const PointerTarget& target) {
  builder.BeginRecord(owner, soa.rrType, soa.rrClass, soa.ttl);
  const std::size_t mname = PutReverseSoaData(builder, soa, target);
  builder.EndRecord();
  return mname;
}

// The reverse name's four address labels and in-addr.arpa.
constexpr std::size_t kAddressParts = 4;
constexpr std::size_t kReverseLabels = kAddressParts + 2;
constexpr std::size_t kLongestPart = 3;

// The host text's four parts, when it is four dotted parts of one to three
// digits.
std::optional<std::array<std::string_view, kAddressParts>> AddressParts(
    const HostText& host) {
  // The parts returned are views into the host text and stay valid only as long as it does.
  const std::string_view text(host.data(), strnlen(host.data(), host.size()));
  std::array<std::string_view, kAddressParts> parts;
  std::size_t start = 0;
  for (std::size_t i = 0; i < kAddressParts; ++i) {
    // The first three parts must each end at a dot, so 1.2.3 fails here. The last part takes the
    // whole rest: for 1.2.3.4.5 it is 4.5, which the digit test below refuses.
    const std::size_t dot = i + 1 < kAddressParts ? text.find('.', start) : text.size();
    if (dot == std::string_view::npos) return std::nullopt;
    const std::string_view part = text.substr(start, dot - start);
    if (part.empty() || part.size() > kLongestPart ||
        part.find_first_not_of("0123456789") != std::string_view::npos) {
      return std::nullopt;
    }
    parts[i] = part;
    start = dot + 1;
  }
  return parts;
}

}  // namespace

void WriteOutReverseSOA(AnswerContext& context, const ParsedRequest& request,
                        const HeaderRecord& header, const SoaRecord& soa,
                        const PointerTarget& target, MessageBuilder& builder) {
  WritePositiveAnswer(
      context, request, header, builder,
      [&](MessageBuilder& b) {
        const std::size_t mname =
            PutReverseSoaRecord(b, kQuestionNamePointer, soa, target);
        // MNAME inside the answer's SOA record already spells out the name server, so the
        // authority record needs only a pointer to it.
        return NameServerTail{kQuestionNamePointer, NameServerName::At(mname)};
      },
      Echo::kExactQuestion);
}

void WriteOutReverseNS(AnswerContext& context, const ParsedRequest& request,
                       const HeaderRecord& header, const PointerTarget& target,
                       MessageBuilder& builder) {
  WritePositiveAnswer(
      context, request, header, builder,
      [&](MessageBuilder& b) {
        BeginServedRecord(b, kQuestionNamePointer, wire::kTypeNS);
        // Taken once the record has been begun, so that it marks the name in the record's data and
        // not the owner in front of it.
        const std::size_t nameServer = b.Offset();
        b.Put(kNameServerLabel);
        b.Put(target.name.data(), static_cast<std::size_t>(*target.labelBytes) + 1);
        b.EndRecord();
        return NameServerTail{kQuestionNamePointer, NameServerName::At(nameServer)};
      },
      Echo::kExactQuestion);
}

// The question is the reverse name itself here, so a pointer to the question name serves as the
// SOA record's owner. The answer section stays empty.
void WriteOutReverseNoData(AnswerContext& /*context*/, const ParsedRequest& request,
                           const SoaRecord& soa, const PointerTarget& target,
                           MessageBuilder& builder) {
  builder.PutHeader(request.message.Id(), kFlagsAuthoritative);
  PutExactQuestion(builder, request);
  builder.StartSection(Section::kAuthority);
  PutReverseSoaRecord(builder, kQuestionNamePointer, soa, target);
}

void WriteOutReverseNameError(AnswerContext& /*context*/,
                              const ParsedRequest& request,
                              const SoaRecord& soa, const PointerTarget& target,
                              std::size_t reverseOffset, MessageBuilder& builder) {
  builder.PutHeader(request.message.Id(), kFlagsNameError);
  PutExactQuestion(builder, request);
  builder.StartSection(Section::kAuthority);
  // The owner must be the zone and not the longer name asked for. reverseOffset was measured in
  // the request and holds in the reply because the exact question is echoed straight after the
  // header.
  PutReverseSoaRecord(builder, builder.LongPointerTo(reverseOffset), soa, target);
}

std::optional<std::size_t> FindReverseNameBelow(const AnswerContext& context,
                                                const ParsedRequest& request) {
  const auto parts = AddressParts(context.hostAddress);
  if (!parts || !request.exact || request.exact->labelCount <= kReverseLabels) {
    return std::nullopt;
  }
  const MessageView& message = request.message;
  const ExactQuestion& exact = *request.exact;
  const std::size_t first = exact.labelCount - kReverseLabels;
  for (std::size_t i = 0; i < kAddressParts; ++i) {
    // d.c.b.a for the host a.b.c.d
    if (message.QuestionLabel(exact, first + i) != (*parts)[kAddressParts - 1 - i]) {
      return std::nullopt;
    }
  }
  // DNS names ignore letter case, so IN-ADDR.ARPA must match too; the address labels above are
  // digits and compare exactly.
  if (!EqualsIgnoringCase(message.QuestionLabel(exact, first + kAddressParts),
                          "in-addr") ||
      !EqualsIgnoringCase(message.QuestionLabel(exact, first + kAddressParts + 1),
                          "arpa")) {
    return std::nullopt;
  }
  return message.QuestionLabelOffset(exact, first);
}

}  // namespace lumafendns
