#include "answer_properties.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "query/dispatcher.h"
#include "query/dns_cookie.h"
#include "wire/message_view.h"
#include "server/datagram_batch.h"
#include "server/request_path.h"
#include "server/settings.h"
#include "server/status_writer.h"
#include "message_properties.h"
#include "wire_reader.h"

namespace lumafendns::check {

namespace {

struct Variant {
  const char* domain;
  const char* host;
};

constexpr Variant kVariants[] = {
    {"example.com", "192.0.2.1"},
    {"", "192.0.2.1"},
    {".", "10.0.0.1"},
    {"abcdefghijklmnopqrstuvwx.abcdefghijklmnopqrstuvwx", "255.255.255.255"},
    {"example.com", "1234.-5..999999"},
    {"in-addr.arpa", ""},
    {"example.com", "1.2.3.4"},
};

template <std::size_t N>
void PutText(std::array<char, N>& field, const char* text) {
  field.fill(0);
  std::memcpy(field.data(), text, std::min(std::strlen(text), N - 1));
}


std::vector<std::uint8_t> AnswerBytes(const AnswerContext& context) {
  const auto length = static_cast<std::size_t>(std::max(context.GetAnswerLength(), 0));
  if (length == 0) return {};
  return {context.answerBuffer.get(), context.answerBuffer.get() + length};
}

// One context per variant lives on from one input to the next, as the
// server's does, so each input is answered in a buffer that the previous
// input's answer wrote: it must get the bytes that a fresh context gives.
std::string ReuseViolation(std::size_t variant, const ReceiveBuffer& buffer,
                           std::int32_t length, const std::vector<std::uint8_t>& fresh) {
  static std::array<std::unique_ptr<AnswerContext>, std::size(kVariants)> kept;
  std::unique_ptr<AnswerContext>& context = kept[variant];
  if (!context) {
    context = std::make_unique<AnswerContext>(kAnswerBufferSize);
    PutText(context->domainName, kVariants[variant].domain);
    PutText(context->hostAddress, kVariants[variant].host);
  }
  context->requestLength = length;
  GetDNSAnser(*context, buffer);
  return AnswerBytes(*context) == fresh
             ? ""
             : "a reused answer buffer gave other bytes than a fresh one";
}

// The request path as the loop drives it: job, context, dispatcher, send
// (to no socket), count and status write.
std::string CheckRequestPath(ServerSettings& settings, const ReceiveBuffer& buffer,
                             std::int32_t length) {
  static std::FILE* devNull = std::fopen("/dev/null", "wb");
  settings.statusFile = devNull;
  StatusRecord status;
  status.totalCount = 6;
  status.otherCount = 6;
  ServeDatagram(settings, status, buffer, length, sockaddr_in{}, -1);
  WriteStatusRecord(status, settings);
  return status.totalCount == 7 && SumOfTypeCounts(status) == 7
             ? ""
             : "the status record lost its sum";
}

void Capture(void* place, const RequestJob&, const std::uint8_t* answer, std::size_t length) {
  static_cast<std::vector<std::uint8_t>*>(place)->assign(answer, answer + length);
}

// The answer the request path gives `datagram` alone from `client`, in a
// fresh buffer.
std::vector<std::uint8_t> AnswerAlone(const ServerSettings& settings,
                                      std::span<const std::uint8_t> datagram,
                                      const sockaddr_in& client) {
  RequestJob job;
  FillRequestJob(job, static_cast<std::int32_t>(std::min(datagram.size(), kReceiveBufferSize)),
                 settings, client, -1);
  std::vector<std::uint8_t> answer;
  HandleRequest(job, ReceiveBuffer::Holding(datagram), AnswerSink{Capture, &answer});
  return answer;
}

// The unpaced loop's batch between two loopback sockets. It lives on from
// one input to the next, so a byte that a longer datagram left in a
// receive buffer would show in a later answer or count.
struct BatchRig {
  BatchRig() {
    for (int* fd : {&server, &client}) {
      *fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      if (::bind(*fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) ready = false;
    }
    socklen_t length = sizeof serverAddress;
    ::getsockname(server, reinterpret_cast<sockaddr*>(&serverAddress), &length);
    length = sizeof clientAddress;
    ::getsockname(client, reinterpret_cast<sockaddr*>(&clientAddress), &length);
  }
  ~BatchRig() {
    ::close(server);
    ::close(client);
  }
  bool Arrives(int fd) const {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 2000) == 1;
  }

  int server = -1;
  int client = -1;
  bool ready = true;
  sockaddr_in serverAddress{};
  sockaddr_in clientAddress{};  // the server cookies are made for it
  std::unique_ptr<DatagramBatch> batch = std::make_unique<DatagramBatch>();
};

// The datagram and its first half sent to the batch: each answer and the
// counts must be the ones the request path gives each datagram alone.
std::string CheckBatchPath(const ServerSettings& settings, const std::uint8_t* datagram,
                           std::size_t size) {
  static BatchRig rig;
  if (!rig.ready) return "no loopback sockets for the batch";
  constexpr std::size_t kLargestUdp = 65507;
  const std::span<const std::uint8_t> whole(datagram, std::min(size, kLargestUdp));
  const std::span<const std::uint8_t> parts[] = {whole, whole.first(whole.size() / 2)};
  StatusRecord expected;
  std::vector<std::vector<std::uint8_t>> answers;
  for (const auto part : parts) {
    ::sendto(rig.client, part.data(), part.size(), 0,
             reinterpret_cast<const sockaddr*>(&rig.serverAddress), sizeof rig.serverAddress);
    if (part.size() < kShortestHandled) continue;
    const ReceiveBuffer held = ReceiveBuffer::Holding(part);
    const auto partLength = static_cast<std::int32_t>(part.size());
    CountRequest(expected,
                 CountedQueryType(MessageView(held, partLength).Question(), held),
                 settings);
    auto answer = AnswerAlone(settings, part, rig.clientAddress);
    if (!answer.empty()) answers.push_back(std::move(answer));
  }
  StatusRecord status;
  for (unsigned taken = 0; taken < std::size(parts);) {
    if (!rig.Arrives(rig.server)) return "a datagram sent to the batch never arrived";
    taken += rig.batch->Receive(rig.server);
    rig.batch->Serve(settings, status, rig.server);
    rig.batch->Send(rig.server);
  }
  std::vector<std::uint8_t> received(kLargestUdp);
  for (const auto& answer : answers) {
    if (!rig.Arrives(rig.client)) return "the batch sent fewer answers than the request path";
    const ssize_t n = ::recv(rig.client, received.data(), received.size(), 0);
    if (n != static_cast<ssize_t>(answer.size()) ||
        !std::equal(answer.begin(), answer.end(), received.begin())) {
      return "the batch answered otherwise than the request path";
    }
  }
  if (::recv(rig.client, received.data(), received.size(), MSG_DONTWAIT) >= 0) {
    return "the batch sent more answers than the request path";
  }
  return EncodeStatusRecord(status) == EncodeStatusRecord(expected)
             ? ""
             : "the batch counted otherwise than the request path";
}

std::uint32_t FixedCookieClock() { return 1559731985; }

// The fixed clock for the length of one input.
struct CookieClockHeld {
  CookieClockHeld() { SetCookieClock(FixedCookieClock); }
  CookieClockHeld(const CookieClockHeld&) = delete;
  CookieClockHeld& operator=(const CookieClockHeld&) = delete;
  ~CookieClockHeld() { SetCookieClock(nullptr); }
};

// ANY gets one record set: the answer that the same question of type A
// gets, or of type PTR, byte for byte but for the type in the echoed
// question.
std::string AnyViolation(const Variant& variant, const ReceiveBuffer& buffer,
                         std::int32_t length, const std::vector<std::uint8_t>& answer) {
  const std::size_t questionLength =
      QuestionLength(buffer, static_cast<std::size_t>(length));
  if (questionLength == 0 || answer.empty()) return "";
  const std::size_t typeAt = 12 + questionLength - 4;
  if (buffer.At(typeAt) != 0 || buffer.At(typeAt + 1) != 255) return "";
  // A record after the question may point into the question, and read the
  // type's bytes as part of its owner's name: the type is the type alone
  // when no record follows, or the whole query reads as a message (whose
  // pointers lead only to the starts of labels).
  const bool recordsFollow = buffer.At(6) | buffer.At(7) | buffer.At(8) | buffer.At(9) |
                             buffer.At(10) | buffer.At(11);
  ReadMessage whole;
  if (recordsFollow &&
      !ReadWholeMessage(buffer.data(), static_cast<std::size_t>(length), whole).empty()) {
    return "";
  }
  for (const std::uint8_t type : {std::uint8_t{1}, std::uint8_t{12}}) {
    std::vector<std::uint8_t> asked(buffer.data(), buffer.data() + length);
    asked[typeAt + 1] = type;
    AnswerContext context(kAnswerBufferSize);
    PutText(context.domainName, variant.domain);
    PutText(context.hostAddress, variant.host);
    context.requestLength = length;
    GetDNSAnser(context, ReceiveBuffer::Holding(asked));
    std::vector<std::uint8_t> expected = AnswerBytes(context);
    if (expected.size() > typeAt + 1) expected[typeAt + 1] = 255;
    if (expected == answer) return "";
  }
  return "ANY got neither the answer of A nor that of PTR";
}

}  // namespace

std::string AnswerViolation(const std::uint8_t* datagram, std::size_t size) {
  // One cookie clock for every path, so that their answers can be compared.
  const CookieClockHeld clock;
  const ReceiveBuffer buffer =
      ReceiveBuffer::Holding(std::span<const std::uint8_t>(datagram, size));
  const auto length = static_cast<std::int32_t>(std::min(size, kReceiveBufferSize));
  for (std::size_t v = 0; v < std::size(kVariants); ++v) {
    const Variant& variant = kVariants[v];
    AnswerContext context(kAnswerBufferSize);
    PutText(context.domainName, variant.domain);
    PutText(context.hostAddress, variant.host);
    context.requestLength = length;
    std::string violation = CheckAnswer(context, buffer);
    if (violation.empty()) {
      violation = ReuseViolation(v, buffer, length, AnswerBytes(context));
    }
    if (violation.empty()) violation = AnyViolation(variant, buffer, length, AnswerBytes(context));
    if (violation.empty()) {
      ServerSettings settings;
      PutText(settings.domainName, variant.domain);
      PutText(settings.hostAddress, variant.host);
      violation = CheckRequestPath(settings, buffer, length);
    }
    if (!violation.empty()) {
      return violation + " (domain '" + variant.domain + "', host '" + variant.host + "')";
    }
  }
  const Variant& served = kVariants[0];
  ServerSettings settings;
  PutText(settings.domainName, served.domain);
  PutText(settings.hostAddress, served.host);
  return CheckBatchPath(settings, datagram, size);
}

}  // namespace lumafendns::check
