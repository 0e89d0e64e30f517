#include "answer/truncated_answer.h"

#include "answer/extension_records.h"
#include "query/query_records.h"
#include "wire/constants.h"
#include "wire/message_builder.h"
#include "wire/message_view.h"

namespace lumafendns {

std::size_t WriteTruncatedAnswer(const ReceiveBuffer& query, std::size_t length,
                                 const AddressBytes& client,
                                 std::span<std::uint8_t> answer) {
  if (length < kHeaderSize) return 0;
  const MessageView view(query, static_cast<std::int32_t>(length));
  // QR, the opcode as it came, TC, RD as it came; no AA, no RA, NOERROR.
  const std::uint8_t flags = static_cast<std::uint8_t>(
      kQrBit | (view.FirstFlagsByte() & (kOpcodeBits | kRdBit)) | kTcBit);
  MessageBuilder builder(answer);
  builder.PutHeader({query.At(header_offset::kId), query.At(header_offset::kId + 1)},
                    {flags, kRcodeNoError});
  const auto question = view.Question();
  if (question) {
    builder.Put(query.data() + kQuestionOffset, question->Length());
    builder.EndQuestion();
    if (view.QuestionCount() == 1) {
      const QueryRecords records = ReadQueryRecords(view);
      if (!records.malformed && records.opt) {
        WriteOptRecord(builder, *records.opt, 0,
                       AnswerCookieNow(records.opt->cookie, client));
      }
    }
  }
  const std::int32_t written = builder.Finish();
  return written > 0 ? static_cast<std::size_t>(written) : 0;
}

bool ProvesClientAddress(const ReceiveBuffer& query, std::size_t length,
                         const AddressBytes& client) {
  const MessageView view(query, static_cast<std::int32_t>(length));
  if (!view.HasHeader() || view.Count(Section::kAdditional) == 0 ||
      view.QuestionCount() != 1 || !view.Question()) {
    return false;
  }
  const QueryRecords records = ReadQueryRecords(view);
  return !records.malformed && records.opt &&
         HasValidServerCookieNow(records.opt->cookie, client);
}

}  // namespace lumafendns
