// The no-data answer: the name exists but holds no record of the asked
// type. Authoritative, no error, the exact question, and for names of the
// served domain the zone's SOA in the authority section, so that resolvers
// cache the empty answer.
#pragma once

#include "answer/soa_answer.h"
#include "query/answer_context.h"
#include "wire/message_view.h"
#include "wire/receive_buffer.h"

namespace lumafendns {

// With the zone's SOA, owned by the served domain: `soa` completed by
// populateAnswerSOA for the question and `labelCount`.
int WriteOutNoData(AnswerContext& context, const ReceiveBuffer& query,
                   const ExactQuestion& exact, const QuestionRecord& question,
                   const SoaRecord& soa, int labelCount);

// Without an authority record (the reverse name, which is no zone of ours).
int WriteOutNoDataWithoutSoa(AnswerContext& context,
                             const ReceiveBuffer& query,
                             const ExactQuestion& exact);

}  // namespace lumafendns
