#include "answer/extension_records.h"

#include <array>

#include "answer/failure_answer.h"
#include "wire/constants.h"

namespace lumafendns {

namespace {

constexpr std::array<std::uint8_t, 1> kRootName{0};
constexpr Wire16 kTypeOPT = ToWire16(rrtype::kOPT);
constexpr Wire16 kTypeTSIG = ToWire16(rrtype::kTSIG);
constexpr Wire16 kClassAnyBytes = ToWire16(kClassANY);
constexpr std::uint8_t kDnssecOkByte = 0x80;
constexpr std::size_t kTimeAndFudge = 8;

}  // namespace

void WriteOptRecord(MessageBuilder& builder, const OptFromQuery& opt,
                    std::uint8_t extendedCode, const AnswerCookie& cookie) {
  builder.StartSection(Section::kAdditional);
  const Wire32 ttl{extendedCode, 0, opt.dnssecOk ? kDnssecOkByte : std::uint8_t{0},
                   0};
  builder.BeginRecordOwnedBy(kRootName, kTypeOPT, ToWire16(kUdpPayloadSize), ttl);
  if (cookie.present) {
    builder.Put(ToWire16(kCookieOptionCode));
    builder.Put(ToWire16(static_cast<std::uint16_t>(cookie.data.size())));
    builder.Put(cookie.data);
  }
  builder.EndRecord();
}

void WriteOutNotAuthorized(AnswerContext& context, const ParsedRequest& request,
                           MessageBuilder& builder) {
  WriteOutFailure(context, request, builder, kNotAuthorized);
  if (const auto opt = request.AnswerOpt()) {
    WriteOptRecord(builder, *opt, ExtendedCode(kNotAuthorized), request.answerCookie);
  }
  const TsigFromQuery& tsig = *request.records.tsig;
  const MessageView& query = request.message;
  const std::optional<ReadName> key = query.NameAt(tsig.ownerOffset);
  if (!key) return builder.Fail();
  builder.StartSection(Section::kAdditional);
  builder.BeginRecordOwnedBy(std::span(key->wire.data(), key->length), kTypeTSIG,
                      kClassAnyBytes, Wire32{});
  builder.Put(query.Data() + tsig.algorithmOffset, tsig.algorithmLength);
  builder.Put(query.Data() + tsig.timeOffset, kTimeAndFudge);
  builder.Put(Wire16{});  // no MAC
  builder.Put(query.Data() + tsig.originalIdOffset, sizeof(Wire16));
  builder.Put(ToWire16(kTsigBadKey));
  builder.Put(Wire16{});  // no other data
  builder.EndRecord();
}

}  // namespace lumafendns
