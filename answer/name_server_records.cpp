#include "answer/name_server_records.h"

#include "answer/address_answer.h"
#include "answer/record_constants.h"

namespace lumafendns {

void WriteNameServerRecords(AnswerContext& context, AnswerCursor& cursor,
                            const Wire16& owner, const NameServerName& name) {
  // Authority: the domain's name server.
  BeginServedRecord(cursor, owner, wire::kTypeNS);
  std::size_t nameServerOffset = 0;
  if (name.writtenAt) {
    nameServerOffset = *name.writtenAt;
    cursor.PutPointer(nameServerOffset);
  } else {
    nameServerOffset = cursor.Offset();
    cursor.Put(kNameServerLabel);
    cursor.Put(name.domainPointer);
  }
  cursor.EndRecord();
  // Additional: the name server's address.
  BeginServedRecord(cursor, AnswerCursor::PointerTo(nameServerOffset),
                    wire::kTypeA);
  AddressBytes bytes{};
  GetDNSTypeAddr(context, bytes, context.hostAddress);
  cursor.Put(bytes);
  cursor.EndRecord();
}

}  // namespace lumafendns
