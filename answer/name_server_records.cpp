/*
 * Writes the authority and glue records, spelling the name server's name at most once and pointing
 * to it afterwards.
 */
#include "answer/name_server_records.h"

#include "answer/record_constants.h"

namespace lumafendns {

void WriteNameServerRecords(MessageBuilder& builder, const AddressBytes& host,
                            const Wire16& owner, const NameServerName& name) {
  // Authority: the domain's name server.
  builder.StartSection(Section::kAuthority);
  BeginServedRecord(builder, owner, wire::kTypeNS);
  std::size_t nameServerOffset = 0;
  if (name.writtenAt) {
    nameServerOffset = *name.writtenAt;
    builder.PutPointer(nameServerOffset);
  } else {
    // Taken before the label is written, so that the glue record's owner points at the length byte
    // of ns111. The data is then 6 + 2 = 8 bytes.
    nameServerOffset = builder.Offset();
    builder.Put(kNameServerLabel);
    builder.Put(name.domainPointer);
  }
  builder.EndRecord();
  // Additional: the name server's address.
  builder.StartSection(Section::kAdditional);
  BeginServedRecord(builder, builder.PointerTo(nameServerOffset), wire::kTypeA);
  builder.Put(host);
  builder.EndRecord();
}

}  // namespace lumafendns
