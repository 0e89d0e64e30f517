// The tail every positive answer ends with: the served domain's name
// server ns111 in the authority section, and its address, the host
// address, in the additional section.
#pragma once

#include <cstddef>
#include <optional>

#include "query/answer_context.h"
#include "wire/message_builder.h"

namespace lumafendns {

// Where the name server's name stands: already written at an offset of the
// message, or to be written in the authority record as ns111 in front of
// the domain pointer.
struct NameServerName {
  static NameServerName At(std::size_t offset) { return {offset, {}}; }
  static NameServerName InDomain(const Wire16& domainPointer) {
    return {std::nullopt, domainPointer};
  }
  std::optional<std::size_t> writtenAt;
  Wire16 domainPointer;
};

// The authority record (owner `owner`, type NS) and the glue record with
// the host address.
void WriteNameServerRecords(MessageBuilder& builder, const AddressBytes& host,
                            const Wire16& owner, const NameServerName& name);

}  // namespace lumafendns
