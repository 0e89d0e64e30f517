#include "answer/address_answer.h"

#include <cstdlib>
#include <cstring>

#include "answer/header_question.h"

namespace lumafendns {

namespace {

constexpr int kConversionSteps = 15;
constexpr std::size_t kPartCount = 4;
constexpr std::size_t kPartWidth = 3;  // characters a slot keeps
using PartSlot = std::array<char, kPartWidth + 1>;


}  // namespace

void GetDNSTypeAddr(AnswerContext& context, AddressBytes& result,
                    const HostText& text) {
  try {
    std::array<PartSlot, kPartCount> slots{};
    const std::size_t length = strnlen(text.data(), text.size());
    auto at = [&](std::size_t i) { return i < length ? text[i] : '\0'; };

    std::size_t part = 0;
    std::size_t start = 0;
    std::size_t cursor = 0;
    for (int step = 0; step < kConversionSteps; ++step) {
      const char c = at(cursor);
      if (c != '.' && c != '\0') {
        ++cursor;
        continue;
      }
      if (part < kPartCount) {
        // A part of four or more characters keeps its first three.
        const std::size_t count = std::min(cursor - start, kPartWidth);
        for (std::size_t i = 0; i < count; ++i) slots[part][i] = at(start + i);
      }
      ++part;
      start = cursor + 1;
      cursor += 2;  // the byte after a separator is taken untested
    }
    for (std::size_t i = 0; i < kPartCount; ++i) {
      result[i] = static_cast<std::uint8_t>(std::atoi(slots[i].data()));
    }
  } catch (...) {
    ReportFailure(context, "GetDNSTypeAddr");
  }
}

int populateAnswerARec(AnswerContext& context, AddressRecord& address,
                       const ReceiveBuffer& /*datagram*/,
                       const QuestionRecord& /*question*/, int /*labelCount*/) {
  try {
    address.rrType = wire::kTypeA;
    address.rrClass = wire::kClassIN;
    address.ttl = wire::kTtl;
    address.rdLength = wire::kAddressLength;
    AddressBytes bytes{};
    GetDNSTypeAddr(context, bytes, context.hostAddress);
    address.rdata = bytes;
    return static_cast<int>(sizeof(AddressRecord));
  } catch (...) {
    ReportFailure(context, "populateAnswerARec");
    return 0;
  }
}

void WriteNameServerAddress(AnswerContext& context, AnswerCursor& cursor,
                            std::size_t nameServerOffset) {
  cursor.PutPointer(nameServerOffset);
  PutTypeClassTtl(cursor, wire::kTypeA);
  cursor.Put(wire::kAddressLength);
  AddressBytes bytes{};
  GetDNSTypeAddr(context, bytes, context.hostAddress);
  cursor.Put(bytes);
}

int WriteOutARecord(AnswerContext& context, const QuestionRecord& question,
                    const HeaderRecord& header, const AddressRecord& address,
                    int labelCount) {
  try {
    AnswerCursor cursor(context);
    if (!WriteHeaderAndQuestion(context, cursor, header, question)) {
      return cursor.Written();
    }
    // Answer: the question name has the host address.
    cursor.Put(wire::kQuestionNamePointer);
    cursor.Put(address.rrType);
    cursor.Put(address.rrClass);
    cursor.Put(address.ttl);
    cursor.Put(address.rdLength);
    cursor.Put(address.rdata);
    // Authority: the served domain has the name server ns111 in it.
    const Wire16 domainPointer = DomainPointer(context, question, labelCount);
    cursor.Put(domainPointer);
    PutTypeClassTtl(cursor, wire::kTypeNS);
    cursor.Put(wire::kNameServerDataLength);
    const std::size_t nameServerOffset = cursor.Offset();
    cursor.Put(wire::kNameServerLabel);
    cursor.Put(domainPointer);
    // Additional: the name server's address.
    WriteNameServerAddress(context, cursor, nameServerOffset);
    return cursor.Written();
  } catch (...) {
    ReportFailure(context, "WriteOutARecord");
    return 0;
  }
}

}  // namespace lumafendns
