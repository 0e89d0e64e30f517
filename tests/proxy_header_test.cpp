// The PROXY protocol v2 header in front of a proxied message, read as a
// table of the headers a proxy sends and of those an attacker would craft;
// and the list of sources it is taken from.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <algorithm>
#include <string>

#include "hex.h"
#include "server/proxy_header.h"
#include "server/proxy_sources.h"
#include "wire/receive_buffer.h"

namespace lumafendns::test {
namespace {

const std::string kSignature = "0d0a0d0a 000d0a51 5549540a ";
// 192.0.2.1 port 4660 to 127.0.0.1 port 53.
const std::string kAddresses = "c0000201 7f000001 1234 0035 ";
// The DNS message behind the header: it is not the header's to read.
const std::string kQuery = "| abcd 0100 0001 0000 0000 0000";

struct Expected {
  ProxyHeaderKind kind;
  std::size_t length = 0;
  const char* source = "";  // "address:port" for kProxy
};

std::string SourceText(const sockaddr_in& source) {
  char text[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, &source.sin_addr, text, sizeof text);
  return std::string(text) + ":" + std::to_string(ntohs(source.sin_port));
}

void ExpectRead(const Bytes& bytes, const Expected& expected) {
  const ProxyHeader header = ReadProxyHeader(bytes);
  EXPECT_EQ(header.kind, expected.kind);
  EXPECT_EQ(header.length, expected.length);
  if (expected.kind == ProxyHeaderKind::kProxy) {
    EXPECT_EQ(header.source.sin_family, AF_INET);
    EXPECT_EQ(SourceText(header.source), expected.source);
  }
}

std::string Tlv(std::uint8_t type, std::size_t length) {
  char head[16];
  std::snprintf(head, sizeof head, "%02x %04zx ", type, length);
  return head + std::string(2 * length, 'e');
}

TEST(ProxyHeader, TableOfHeaders) {
  using enum ProxyHeaderKind;
  const std::string maxTlvs = Tlv(0x04, kProxyHeaderMax - 16 - 12 - 3);
  const struct {
    const char* label;
    std::string hex;
    Expected expected;
  } cases[] = {
      {"PROXY, INET over DGRAM", kSignature + "21 12 000c" + kAddresses + kQuery,
       {kProxy, 28, "192.0.2.1:4660"}},
      {"PROXY, INET over STREAM", kSignature + "21 11 000c" + kAddresses + kQuery,
       {kProxy, 28, "192.0.2.1:4660"}},
      {"the message may be missing", kSignature + "21 12 000c" + kAddresses,
       {kProxy, 28, "192.0.2.1:4660"}},
      {"LOCAL, unspecified, as dnsdist's health checks", kSignature + "20 00 0000" + kQuery,
       {kLocal, 16}},
      {"LOCAL, INET: the addresses are ignored", kSignature + "20 12 000c" + kAddresses + kQuery,
       {kLocal, 28}},
      {"LOCAL with a TLV", kSignature + "20 00 0003 04 0000" + kQuery, {kLocal, 19}},
      {"TLVs are skipped", kSignature + "21 12 0014" + kAddresses + Tlv(0x01, 2) + Tlv(0x04, 0),
       {kProxy, 36, "192.0.2.1:4660"}},
      {"TLVs up to the bound", kSignature + "21 12 00f0" + kAddresses + maxTlvs,
       {kProxy, kProxyHeaderMax, "192.0.2.1:4660"}},

      {"a wrong signature", "0d0a0d0a 000d0a51 5549540b 21 12 000c" + kAddresses, {kInvalid}},
      {"PROXY protocol v1 text", "50524f5859205443503420", {kInvalid}},
      {"a DNS query", "abcd 0100 0001 0000 0000 0000", {kInvalid}},
      {"version 1", kSignature + "11 12 000c" + kAddresses, {kInvalid}},
      {"version 3", kSignature + "31 12 000c" + kAddresses, {kInvalid}},
      {"command 2", kSignature + "22 12 000c" + kAddresses, {kInvalid}},
      {"command 15", kSignature + "2f 12 000c" + kAddresses, {kInvalid}},
      {"PROXY, INET6", kSignature + "21 21 0024" + kAddresses + kAddresses + kAddresses,
       {kInvalid}},
      {"LOCAL, INET6", kSignature + "20 22 0024" + kAddresses + kAddresses + kAddresses,
       {kInvalid}},
      {"PROXY, UNIX", kSignature + "21 31 00d8" + std::string(432, '0'), {kInvalid}},
      {"PROXY, unspecified family", kSignature + "21 00 0000", {kInvalid}},
      {"INET, unspecified transport", kSignature + "21 10 000c" + kAddresses, {kInvalid}},
      {"INET, transport 3", kSignature + "21 13 000c" + kAddresses, {kInvalid}},
      {"INET, unspecified transport, LOCAL", kSignature + "20 10 000c" + kAddresses,
       {kInvalid}},

      {"one byte over the bound", kSignature + "21 12 00f1" + kAddresses + maxTlvs + "00",
       {kInvalid}},
      {"a length of 65535, nothing behind it", kSignature + "21 12 ffff", {kInvalid}},
      {"a length short of the addresses", kSignature + "21 12 000b" + kAddresses, {kInvalid}},
      {"a length of 0 for INET", kSignature + "21 12 0000" + kAddresses, {kInvalid}},
      {"two bytes too few for a TLV", kSignature + "21 12 000e" + kAddresses + "04 00",
       {kInvalid}},
      {"a TLV longer than the header", kSignature + "21 12 0014" + kAddresses + "04 0006" +
                                           std::string(10, 'e') + "ee",
       {kInvalid}},
      {"a TLV that runs past the bound", kSignature + "21 12 000f" + kAddresses + "04 ffff",
       {kInvalid}},
      {"a TLV, then a byte", kSignature + "21 12 0010" + kAddresses + "04 0000 00", {kInvalid}},
      {"LOCAL, a length that cuts a TLV", kSignature + "20 00 0002 04 00" + kQuery,
       {kInvalid}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ExpectRead(Hex(c.hex), c.expected);
  }
}

// Every proper beginning of a valid header may still become one; a byte
// that no header has there makes it invalid at once.
TEST(ProxyHeader, CutShortItIsIncompleteUntilAByteIsWrong) {
  for (const std::string& hex :
       {kSignature + "21 12 0014" + kAddresses + Tlv(0x01, 2) + Tlv(0x04, 0),
        kSignature + "20 00 0000"}) {
    const Bytes whole = Hex(hex);
    ASSERT_NE(ReadProxyHeader(whole).kind, ProxyHeaderKind::kInvalid);
    for (std::size_t cut = 0; cut < whole.size(); ++cut) {
      SCOPED_TRACE(cut);
      const Bytes start(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut));
      EXPECT_EQ(ReadProxyHeader(start).kind, ProxyHeaderKind::kIncomplete);
    }
  }
  const Bytes whole = Hex(kSignature + "21 12 000c" + kAddresses);
  // The signature, version, command and family are judged as they come.
  for (std::size_t at = 0; at < 14; ++at) {
    SCOPED_TRACE(at);
    Bytes wrong(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(at) + 1);
    wrong[at] ^= 0x40;
    EXPECT_EQ(ReadProxyHeader(wrong).kind, ProxyHeaderKind::kInvalid);
  }
}

TEST(ProxyHeader, TheClientIsTheSourceOrForLocalTheProxy) {
  sockaddr_in proxy{};
  proxy.sin_family = AF_INET;
  proxy.sin_addr.s_addr = htonl(0x7F000002);
  proxy.sin_port = htons(40000);
  const ProxyHeader proxied = ReadProxyHeader(Hex(kSignature + "21 12 000c" + kAddresses));
  EXPECT_EQ(SourceText(ProxiedClient(proxied, proxy)), "192.0.2.1:4660");
  const ProxyHeader local = ReadProxyHeader(Hex(kSignature + "20 12 000c" + kAddresses));
  EXPECT_EQ(SourceText(ProxiedClient(local, proxy)), "127.0.0.2:40000");
}

sockaddr_in Peer(std::uint32_t address, std::uint16_t port) {
  sockaddr_in peer{};
  peer.sin_family = AF_INET;
  peer.sin_addr.s_addr = htonl(address);
  peer.sin_port = htons(port);
  return peer;
}

// From a listed proxy a datagram needs a whole header; from anyone else
// header bytes are the start of the message.
TEST(ProxiedDatagram, ListedSourcesNeedAHeaderOthersAreTakenWhole) {
  const sockaddr_in proxy = Peer(0x7F000002, 40000);
  const struct {
    const char* label;
    std::string hex;
    bool listed;
    bool drop;
    std::size_t headerLength;
    const char* client;
  } cases[] = {
      {"PROXY from a listed proxy", kSignature + "21 12 000c" + kAddresses + kQuery, true, false,
       28, "192.0.2.1:4660"},
      {"LOCAL from a listed proxy", kSignature + "20 00 0000" + kQuery, true, false, 16,
       "127.0.0.2:40000"},
      {"a plain query from a listed proxy", "abcd 0100 0001 0000 0000 0000", true, true, 0, ""},
      {"half a header from a listed proxy", kSignature + "21 12 000c c0000201", true, true, 0,
       ""},
      {"a version 1 header from a listed proxy", kSignature + "11 12 000c" + kAddresses, true,
       true, 0, ""},
      {"a header from another source", kSignature + "21 12 000c" + kAddresses + kQuery, false,
       false, 0, "127.0.0.2:40000"},
      {"a plain query from another source", "abcd 0100 0001 0000 0000 0000", false, false, 0,
       "127.0.0.2:40000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const ProxiedDatagram taken = ReadProxiedDatagram(Hex(c.hex), proxy, c.listed);
    EXPECT_EQ(taken.drop, c.drop);
    if (c.drop) continue;
    EXPECT_EQ(taken.headerLength, c.headerLength);
    EXPECT_EQ(SourceText(taken.client), c.client);
  }
}

// The header cut off in the receive buffer: the message moves to its
// start and nothing of the header or the old tail is left behind it.
TEST(ProxiedDatagram, TheHeaderIsCutOffTheReceiveBuffer) {
  const Bytes query = Hex(kQuery);
  const Bytes datagram = Hex(kSignature + "21 12 000c" + kAddresses + kQuery);
  ReceiveBuffer buffer = ReceiveBuffer::Holding(Bytes(600, 0xEE));
  std::copy(datagram.begin(), datagram.end(), buffer.ClearForReceive());
  buffer.MarkReceived(static_cast<std::ptrdiff_t>(datagram.size()));
  buffer.DropFront(28, datagram.size());
  EXPECT_EQ(ToHex(buffer.data(), query.size()), ToHex(query));
  for (std::size_t i = query.size(); i < buffer.size(); ++i) {
    ASSERT_EQ(buffer.At(i), 0) << i;
  }
  // Marked or not, and cleared again afterwards, no byte stays.
  std::fill_n(buffer.ClearForReceive(), 700, std::uint8_t{0xEE});
  buffer.DropFront(28, 40);
  for (std::size_t i = 12; i < buffer.size(); ++i) ASSERT_EQ(buffer.At(i), 0) << i;
  buffer.ClearForReceive();
  for (std::size_t i = 0; i < buffer.size(); ++i) ASSERT_EQ(buffer.At(i), 0) << i;
}

in_addr Address(const char* text) {
  in_addr address{};
  EXPECT_EQ(::inet_pton(AF_INET, text, &address), 1) << text;
  return address;
}

TEST(ProxySources, ListedAddressesAndPrefixes) {
  const ProxySource list[] = {{0x0A000000, 8}, {0x7F000002, 32}, {0xC0000280, 25}};
  const struct {
    const char* source;
    bool listed;
  } cases[] = {
      {"10.0.0.0", true},     {"10.255.255.255", true}, {"11.0.0.0", false},
      {"9.255.255.255", false}, {"127.0.0.2", true},    {"127.0.0.1", false},
      {"127.0.0.3", false},   {"192.0.2.128", true},    {"192.0.2.255", true},
      {"192.0.2.127", false}, {"0.0.0.0", false},       {"255.255.255.255", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(InProxyList(list, Address(c.source)), c.listed) << c.source;
  }
  const ProxySource everyone[] = {{0, 0}};
  EXPECT_TRUE(InProxyList(everyone, Address("203.0.113.9")));
  EXPECT_FALSE(InProxyList({}, Address("127.0.0.1")));
}

}  // namespace
}  // namespace lumafendns::test
