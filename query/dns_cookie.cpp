/*
 * Turns a query's COOKIE option into the one the answer sends back. The option's bytes are first
 * sorted into a form; a server cookie is then judged by making it again from its own timestamp,
 * the client cookie, the address and the secret, and comparing the two, so nothing is stored per
 * client. The judgement decides whether the answer repeats that server cookie or gets a new one.
 * The functions ending in Now pass in the secret and clock kept here.
 */
#include "query/dns_cookie.h"

#include <algorithm>
#include <ctime>

namespace lumafendns {

namespace {

constexpr std::size_t kOptionHeaderSize = 4;  // code and length
constexpr std::size_t kLongestCookieOption = kClientCookieSize + kLongestServerCookie;
constexpr std::size_t kTimestampOffset = 4;   // after version and reserved bytes
constexpr std::size_t kHashOffset = 8;

// The cookie of an option of `length` bytes at `at`.
QueryCookie ReadCookieData(const MessageView& message, std::size_t at,
                           std::size_t length) {
  QueryCookie cookie;
  const bool clientOnly = length == kClientCookieSize;
  // Lengths 9 to 15 fall between the two forms and are malformed, as are those below 8 or above
  // 40.
  const bool withServer = length >= kClientCookieSize + kShortestServerCookie &&
                          length <= kLongestCookieOption;
  if (!clientOnly && !withServer) {
    cookie.form = CookieForm::kMalformed;
    return cookie;
  }
  cookie.form = clientOnly ? CookieForm::kClientOnly : CookieForm::kClientAndServer;
  std::copy_n(message.Data() + at, kClientCookieSize, cookie.client.begin());
  // Zero for a client-only option, so the copy below takes nothing; at most 40 - 8 = 32, the size
  // of the server array.
  cookie.serverLength = static_cast<std::uint8_t>(length - kClientCookieSize);
  std::copy_n(message.Data() + at + kClientCookieSize, cookie.serverLength,
              cookie.server.begin());
  return cookie;
}

std::uint32_t SystemSeconds() {
  return static_cast<std::uint32_t>(static_cast<std::uint64_t>(std::time(nullptr)));
}

SipKey gCookieSecret{};
CookieClock gCookieClock = nullptr;

}  // namespace

QueryCookie ReadCookieOption(const MessageView& message, const RecordView& opt) {
  QueryCookie cookie;
  const std::size_t end = std::min(opt.End(), message.Length());
  std::size_t at = opt.dataOffset;
  // A header must fit whole before it is read, which also keeps end - at below from wrapping under
  // zero.
  while (at + kOptionHeaderSize <= end) {
    const std::uint16_t code = message.Read16(at);
    const std::size_t length = message.Read16(at + 2);
    at += kOptionHeaderSize;
    const bool fits = length <= end - at;
    if (code == kCookieOptionCode) {
      // A second COOKIE option discards the one already read, so the first does not win.
      if (cookie.form != CookieForm::kNone || !fits) {
        cookie = QueryCookie{};
        cookie.form = CookieForm::kMalformed;
        return cookie;
      }
      cookie = ReadCookieData(message, at, length);
    }
    // An overrunning option of another code ends the walk but keeps a cookie read before it.
    if (!fits) break;
    at += length;
  }
  return cookie;
}

ServerCookie MakeServerCookie(const SipKey& secret, const ClientCookie& client,
                              std::uint32_t timestamp, const AddressBytes& address) {
  ServerCookie cookie{};
  cookie[0] = kServerCookieVersion;  // then three reserved zero bytes
  for (std::size_t i = 0; i < 4; ++i) {
    cookie[kTimestampOffset + i] =
        static_cast<std::uint8_t>(timestamp >> (8 * (3 - i)));
  }
  std::array<std::uint8_t, kClientCookieSize + kHashOffset + 4> hashed{};
  auto next = std::copy(client.begin(), client.end(), hashed.begin());
  // Must follow the timestamp loop: these 8 bytes hold version, reserved bytes and timestamp. With
  // the client cookie and the address they make 8 + 8 + 4 = 20 hashed bytes.
  next = std::copy_n(cookie.begin(), kHashOffset, next);
  std::copy(address.begin(), address.end(), next);
  const std::array<std::uint8_t, 8> hash = SipHash24Bytes(secret, hashed);
  std::copy(hash.begin(), hash.end(), cookie.begin() + kHashOffset);
  return cookie;
}

CookieStanding JudgeServerCookie(const SipKey& secret, const QueryCookie& cookie,
                                 const AddressBytes& address, std::uint32_t now) {
  // A well-formed server cookie of another length, such as 8 bytes, cannot be one made here;
  // leaving early means the loops below compare 16 bytes the query really sent.
  if (cookie.form != CookieForm::kClientAndServer ||
      cookie.serverLength != kServerCookieSize) {
    return {};
  }
  std::uint32_t timestamp = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    timestamp = timestamp << 8 | cookie.server[kTimestampOffset + i];
  }
  const ServerCookie expected = MakeServerCookie(secret, cookie.client, timestamp, address);
  // Every byte compared, whichever differs: the time taken tells nothing.
  std::uint8_t difference = 0;
  for (std::size_t i = 0; i < kServerCookieSize; ++i) {
    difference = static_cast<std::uint8_t>(difference | (expected[i] ^ cookie.server[i]));
  }
  // Serial arithmetic: the timestamp's distance from now, either way.
  const auto age = static_cast<std::int64_t>(static_cast<std::int32_t>(now - timestamp));
  // With timestamp 0xFFFFFFF0 and now 0x10 the age is 32 seconds, right across the wrap. Both
  // limits are inclusive: 3600 passes, 3601 fails. The 64-bit age lets even the lowest 32-bit
  // value be negated without overflow.
  const bool inTime = age <= kCookieLifetime && -age <= kCookieAheadLimit;
  if (difference != 0 || !inTime) return {};
  return CookieStanding{true, age >= kCookieRenewAge};
}

AnswerCookie AnswerCookieFor(const SipKey& secret, const QueryCookie& cookie,
                             const AddressBytes& address, std::uint32_t now) {
  AnswerCookie answer;
  if (cookie.form != CookieForm::kClientOnly &&
      cookie.form != CookieForm::kClientAndServer) {
    return answer;
  }
  answer.present = true;
  std::copy(cookie.client.begin(), cookie.client.end(), answer.data.begin());
  const CookieStanding standing = JudgeServerCookie(secret, cookie, address, now);
  ServerCookie server{};
  if (standing.valid && !standing.renew) {
    std::copy_n(cookie.server.begin(), kServerCookieSize, server.begin());
  } else {
    // Client-only queries end up here too, since their standing is never valid.
    server = MakeServerCookie(secret, cookie.client, now, address);
  }
  std::copy(server.begin(), server.end(), answer.data.begin() + kClientCookieSize);
  return answer;
}

void SetCookieSecret(const SipKey& secret) { gCookieSecret = secret; }

const SipKey& CookieSecret() { return gCookieSecret; }

void SetCookieClock(CookieClock clock) { gCookieClock = clock; }

std::uint32_t CookieNow() {
  return gCookieClock != nullptr ? gCookieClock() : SystemSeconds();
}

AnswerCookie AnswerCookieNow(const QueryCookie& cookie, const AddressBytes& address) {
  if (cookie.form != CookieForm::kClientOnly &&
      cookie.form != CookieForm::kClientAndServer) {
    return {};
  }
  return AnswerCookieFor(CookieSecret(), cookie, address, CookieNow());
}

bool HasValidServerCookieNow(const QueryCookie& cookie, const AddressBytes& address) {
  if (cookie.form != CookieForm::kClientAndServer) return false;
  // A cookie due for renewal still counts: at age 2000 it is valid here, though the answer
  // replaces it.
  return JudgeServerCookie(CookieSecret(), cookie, address, CookieNow()).valid;
}

}  // namespace lumafendns
