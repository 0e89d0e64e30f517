// DNS cookies: the COOKIE option a query carries in its OPT record, and the
// server cookie the answer carries back, laid out as interoperable servers
// make it: version 1, three reserved zero bytes, a 4-byte timestamp and an
// 8-byte SipHash-2-4 over the client cookie, version, reserved bytes,
// timestamp and the client's IPv4 address, under the server secret.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "query/answer_context.h"
#include "wire/message_view.h"
#include "wire/siphash.h"

namespace lumafendns {

inline constexpr std::uint16_t kCookieOptionCode = 10;
inline constexpr std::size_t kClientCookieSize = 8;
// A server cookie is 8 to 32 bytes; this server makes 16.
inline constexpr std::size_t kShortestServerCookie = 8;
inline constexpr std::size_t kLongestServerCookie = 32;
inline constexpr std::size_t kServerCookieSize = 16;
inline constexpr std::uint8_t kServerCookieVersion = 1;

using ClientCookie = std::array<std::uint8_t, kClientCookieSize>;
using ServerCookie = std::array<std::uint8_t, kServerCookieSize>;

// Where the time stands in a server cookie's bounds, in seconds: a cookie
// is valid from kCookieAheadLimit ahead of the clock to kCookieLifetime
// after its timestamp, and echoed as it came while younger than
// kCookieRenewAge.
inline constexpr std::int64_t kCookieLifetime = 3600;
inline constexpr std::int64_t kCookieAheadLimit = 300;
inline constexpr std::int64_t kCookieRenewAge = 1800;

enum class CookieForm : std::uint8_t {
  kNone,             // no COOKIE option
  kClientOnly,       // 8 bytes
  kClientAndServer,  // 16 to 40 bytes
  kMalformed,        // any other length, past the OPT data, or twice
};

// The COOKIE option as the query carries it.
struct QueryCookie {
  CookieForm form = CookieForm::kNone;
  ClientCookie client{};
  std::array<std::uint8_t, kLongestServerCookie> server{};
  std::uint8_t serverLength = 0;
};

// Reads the COOKIE option among the options of `opt`, an OPT record of
// `message`. Options after one whose length runs past the record's data
// are not looked at.
QueryCookie ReadCookieOption(const MessageView& message, const RecordView& opt);

// The server cookie for `client` from `address` at `timestamp` (seconds of
// the Unix time, modulo 2^32).
ServerCookie MakeServerCookie(const SipKey& secret, const ClientCookie& client,
                              std::uint32_t timestamp, const AddressBytes& address);

// Whether the query's server cookie is one this server made for its client
// cookie and `address` under `secret`, and how old it is at `now`.
struct CookieStanding {
  bool valid = false;
  bool renew = false;  // valid, but old enough to be replaced
};
CookieStanding JudgeServerCookie(const SipKey& secret, const QueryCookie& cookie,
                                 const AddressBytes& address, std::uint32_t now);

// The COOKIE option's data an answer carries: the client cookie and the
// server cookie, the query's when valid and young, else a fresh one.
inline constexpr std::size_t kAnswerCookieSize = kClientCookieSize + kServerCookieSize;
struct AnswerCookie {
  bool present = false;  // only for a query with a well-formed COOKIE option
  std::array<std::uint8_t, kAnswerCookieSize> data{};
};
AnswerCookie AnswerCookieFor(const SipKey& secret, const QueryCookie& cookie,
                             const AddressBytes& address, std::uint32_t now);

// The server secret, drawn once at start before any thread serves and only
// read after that; tests set their own. Never logged or written.
void SetCookieSecret(const SipKey& secret);
const SipKey& CookieSecret();

// The cookies' clock: seconds of the Unix time, modulo 2^32. Tests put a
// clock of their own in its place (nullptr: the system's clock again).
using CookieClock = std::uint32_t (*)();
void SetCookieClock(CookieClock clock);
std::uint32_t CookieNow();

// The answer cookie for `cookie` from `address`, under the server secret,
// at the cookies' clock (read only when the query has a cookie).
AnswerCookie AnswerCookieNow(const QueryCookie& cookie, const AddressBytes& address);

// Whether `cookie` from `address` holds a valid server cookie now.
bool HasValidServerCookieNow(const QueryCookie& cookie, const AddressBytes& address);

}  // namespace lumafendns
