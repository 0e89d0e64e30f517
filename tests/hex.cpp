#include "hex.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "query/dispatcher.h"
#include "server/request_path.h"

namespace lumafendns::test {

Bytes Hex(std::string_view text) {
  Bytes bytes;
  std::string digits;
  for (const char c : text) {
    if (std::isxdigit(static_cast<unsigned char>(c))) digits += c;
  }
  // Counted after the filter has dropped what is not a hex digit: "12 3" leaves three digits and
  // throws.
  if (digits.size() % 2 != 0) throw std::invalid_argument("odd hex digits");
  for (std::size_t i = 0; i < digits.size(); i += 2) {
    bytes.push_back(
        static_cast<std::uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

std::string ToHex(const std::uint8_t* bytes, std::size_t count) {
  std::string text;
  // Room for a space, two digits and the closing zero.
  char piece[4];
  for (std::size_t i = 0; i < count; ++i) {
    std::snprintf(piece, sizeof piece, i == 0 ? "%02X" : " %02X", bytes[i]);
    text += piece;
  }
  return text;
}

std::string ToHex(const Bytes& bytes) { return ToHex(bytes.data(), bytes.size()); }

Bytes WireName(std::string_view dotted) {
  Bytes wire;
  while (!dotted.empty()) {
    const std::size_t dot = dotted.find('.');
    const std::string_view label = dotted.substr(0, dot);
    // The length is not checked against the 63-byte limit, so tests can build names a reader must
    // refuse: 64 letters give the length byte 0x40. An empty name skips the loop and becomes the
    // root byte alone.
    wire.push_back(static_cast<std::uint8_t>(label.size()));
    wire.insert(wire.end(), label.begin(), label.end());
    if (dot == std::string_view::npos) break;
    dotted.remove_prefix(dot + 1);
  }
  wire.push_back(0);
  return wire;
}

Bytes Query(std::string_view name, std::uint16_t type, std::uint16_t qclass,
            std::uint16_t id) {
  Bytes query{static_cast<std::uint8_t>(id >> 8),
              static_cast<std::uint8_t>(id), 0x00, 0x00, 0x00, 0x01, 0, 0,
              0, 0, 0, 0};
  const Bytes wire = WireName(name);
  query.insert(query.end(), wire.begin(), wire.end());
  for (const std::uint16_t field : {type, qclass}) {
    query.push_back(static_cast<std::uint8_t>(field >> 8));
    query.push_back(static_cast<std::uint8_t>(field));
  }
  return query;
}

ReceiveBuffer Buffer(const Bytes& datagram) {
  return ReceiveBuffer::Holding(datagram);
}

ContextFor::ContextFor(std::string_view domain, std::string_view host,
                       std::int32_t requestLength) {
  // At most size - 1 bytes are copied, so a longer text is cut and the array's last byte is left
  // as it was.
  std::memcpy(context.domainName.data(), domain.data(),
              std::min(domain.size(), context.domainName.size() - 1));
  std::memcpy(context.hostAddress.data(), host.data(),
              std::min(host.size(), context.hostAddress.size() - 1));
  context.requestLength = requestLength;
}

Bytes Answer(std::string_view domain, std::string_view host,
             const Bytes& datagram) {
  ContextFor request(domain, host, static_cast<std::int32_t>(datagram.size()));
  const ReceiveBuffer buffer = Buffer(datagram);
  const std::uint8_t* answer = GetDNSAnser(request.context, buffer);
  const std::int32_t length = request.context.GetAnswerLength();
  if (answer == nullptr || length <= 0) return {};
  return Bytes(answer, answer + length);
}

Bytes RequestPathAnswer(const ServerSettings& settings, const Bytes& query) {
  const auto buffer = std::make_unique<ReceiveBuffer>(ReceiveBuffer::Holding(query));
  RequestJob job;
  FillRequestJob(job, static_cast<std::int32_t>(query.size()), settings, sockaddr_in{}, -1);
  Bytes answer;
  HandleRequest(job, *buffer,
                AnswerSink{[](void* place, const RequestJob&, const std::uint8_t* bytes,
                              std::size_t length) {
                             static_cast<Bytes*>(place)->assign(bytes, bytes + length);
                           },
                           &answer});
  return answer;
}

}  // namespace lumafendns::test
