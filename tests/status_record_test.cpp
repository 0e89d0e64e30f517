// The status record: what each datagram counts as, and its 120-byte image.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "hex.h"
#include "server/status_writer.h"
#include "temp_dir.h"

namespace lumafendns::test {
namespace {

// Checks how a datagram's query type is found, which counter it raises, and how the record is laid
// out in its file. The type comes either from a peek at raw bytes or from the parsed question with
// the peek as fallback. The fixture supplies settings and an open stream; updating changes the
// record in memory, and a separate write puts its image into that stream. The closing tests cover
// encoding and decoding, and how the file is created.
TEST(PeekQueryType, TakesTheByteTwoBeforeTheLastOne) {
  Bytes withAdditional = Query("example.com", 1);
  // An OPT record whose last byte of value 1 lies inside it.
  for (std::uint8_t b : Hex("00 00 29 05 01 00 00 00 00 00 00")) {
    withAdditional.push_back(b);
  }
  // The name takes 1 + 60 + 1 + 40 + 1 = 103 bytes after the 12-byte header, so type and class
  // start at offset 115, out of the peek's reach.
  Bytes longName = Query(std::string(60, 'a') + "." + std::string(40, 'b'), 2);
  // A plain question ends in type and class, 00 01 00 01 for A: the last 1 is the class, and two
  // bytes before it lies the low byte of the type. That byte is read as signed, so 255 gives -1,
  // the same as finding no 1 at all, and 0xAA gives -86.
  struct Case {
    const char* label;
    Bytes datagram;
    std::int32_t type;
  } cases[] = {
      {"A", Query("example.com", 1), 1},
      {"AAAA", Query("example.com", 28), 28},
      {"ANY reads as -1", Query("example.com", 255), -1},
      {"257 by its low byte", Query("example.com", 257), 1},
      {"MX", Query("example.com", 15), 15},
      {"no byte of value 1", Hex("12 34 00 00 00 00 00 00 00 00 00 00 00"), -1},
      {"additional record", withAdditional, 0x29},
      {"class beyond offset 99: the header decides", longName, 0},
      {"value 1 at offset 2", Hex("AA BB 01 00 00 00 00 00 00 00 00 00"), -86},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PeekQueryType(Buffer(c.datagram)), c.type) << c.label;
  }
}

TEST(CountedQueryType, TheExactQuestionsWholeTypeElseThePeek) {
  // The last bytes will be CC 01 DD 01, so the peek lands on the 01 before DD and reports type 1
  // instead of 15.
  Bytes mxWithCookie = Query("example.com", 15);
  mxWithCookie[11] = 1;  // ARCOUNT
  // A cookie whose bytes hold 01: the peek alone would count it elsewhere.
  for (std::uint8_t b : Hex("00 00 29 04 D0 00 00 00 00 00 0C 00 0A 00 08 AA 01 BB 01 CC 01 DD 01")) {
    mxWithCookie.push_back(b);
  }
  // The last case is a bare 12-byte header that announces one question. None can be parsed, so the
  // peek finds the 1 at offset 5 and returns the 0 at offset 3.
  struct Case {
    const char* label;
    Bytes datagram;
    std::int32_t type;
  } cases[] = {
      {"MX with a cookie", mxWithCookie, 15},
      {"257, whole", Query("example.com", 257), 257},
      {"ANY", Query("example.com", 255), 255},
      {"no question: the peek", Hex("12 34 00 00 00 01 00 00 00 00 00 00"), 0},
  };
  for (const Case& c : cases) {
    const ReceiveBuffer buffer = Buffer(c.datagram);
    const MessageView message(buffer, static_cast<std::int32_t>(c.datagram.size()));
    EXPECT_EQ(CountedQueryType(message.Question(), buffer), c.type) << c.label;
  }
  EXPECT_EQ(PeekQueryType(Buffer(mxWithCookie)), 1) << "the peek takes it for an A query";
}

// Reads four bytes, lowest first. The top byte is made unsigned before the shift, so that 0x80 and
// above do not run into the sign bit of an int. The caller keeps offset + 3 inside the image.
std::uint32_t U32At(const StatusImage& image, std::size_t offset) {
  return image[offset] | image[offset + 1] << 8 | image[offset + 2] << 16 |
         static_cast<std::uint32_t>(image[offset + 3]) << 24;
}

class StatusRecordTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::strcpy(settings_.serverAddress.data(), "10.0.0.1");
    // Too big for 16 bits on purpose: the record must hold the number as configured, not the port
    // it would be bound to.
    std::strcpy(settings_.port.data(), "70000");
    // One character more than the 48 the record has room for.
    std::memset(settings_.domainName.data(), 'd', 49);
    std::strcpy(settings_.hostAddress.data(), "192.0.2.1");
    settings_.statusFile = std::fopen(dir_.File("status").c_str(), "wb");
  }
  void TearDown() override {
    // A test may close the stream itself, and must then set the pointer to null, since closing it
    // twice is undefined.
    if (settings_.statusFile != nullptr) std::fclose(settings_.statusFile);
  }
  // Opens the file a second time, so it sees only what has left the stdio buffer; a record written
  // but not flushed would be missing.
  Bytes FileBytes() {
    std::ifstream in(dir_.File("status"), std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
  }

  TempDir dir_;
  ServerSettings settings_;
};

TEST_F(StatusRecordTest, StartUpRecordAtItsOffsets) {
  StatusRecord record;
  record.ptrCount = 77;  // cleared by the start-up
  StartStatusRecord(record, settings_);
  const Bytes file = FileBytes();
  // Must stop the test on a mismatch, because the copy below would run past the fixed-size image
  // if the file were longer.
  ASSERT_EQ(file.size(), kStatusRecordSize);
  StatusImage image;
  std::copy(file.begin(), file.end(), image.begin());
  namespace at = status_offset;
  // The start-up itself counts as one datagram of the "other" kind, so the total equals the sum of
  // the counters from the beginning.
  EXPECT_EQ(U32At(image, at::kTotalCount), 1u);
  EXPECT_EQ(U32At(image, at::kOtherCount), 1u);
  for (std::size_t offset : {at::kAddressCount, at::kSoaCount, at::kMxCount,
                             at::kNsCount, at::kPtrCount}) {
    EXPECT_EQ(U32At(image, offset), 0u) << offset;
  }
  EXPECT_EQ(U32At(image, at::kPortNumber), 70000u);
  EXPECT_EQ(ToHex(image.data() + at::kReserved, 8), "00 00 00 00 00 00 00 00");
  EXPECT_EQ(std::string(reinterpret_cast<char*>(image.data() + at::kServerAddress), 16),
            std::string("10.0.0.1\0\0\0\0\0\0\0\0", 16));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(image.data() + at::kHostAddress), 16),
            std::string("192.0.2.1\0\0\0\0\0\0\0", 16));
  // A 49-character domain is cut to 48, with no terminating NUL.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(image.data() + at::kDomainName), 48),
            std::string(48, 'd'));
}

// Types 1, 28, 38 and 257 all raise the address counter, 257 because the peek sees only its low
// byte, 1. With the start-up's own count the total ends at 11: 4 address, 3 other and one each for
// NS, SOA, PTR and MX.
TEST_F(StatusRecordTest, EachDatagramCountsOnceAndTheFileStays120Bytes) {
  StatusRecord record;
  StartStatusRecord(record, settings_);
  const std::pair<std::uint16_t, std::uint32_t StatusRecord::*> queries[] = {
      {1, &StatusRecord::addressCount}, {28, &StatusRecord::addressCount},
      {38, &StatusRecord::addressCount}, {2, &StatusRecord::nsCount},
      {6, &StatusRecord::soaCount},     {12, &StatusRecord::ptrCount},
      {15, &StatusRecord::mxCount},     {16, &StatusRecord::otherCount},
      {255, &StatusRecord::otherCount}, {257, &StatusRecord::addressCount},
  };
  for (const auto& [type, counter] : queries) {
    const std::uint32_t before = record.*counter;
    const std::uint32_t total = record.totalCount;
    UpdateStatusRecord(record, Buffer(Query("example.com", type)), settings_);
    WriteStatusRecord(record, settings_);
    EXPECT_EQ(record.*counter, before + 1) << type;
    EXPECT_EQ(record.totalCount, total + 1) << type;
    // Checked after each write: a record appended instead of written over the last one would make
    // the file grow.
    EXPECT_EQ(FileBytes().size(), kStatusRecordSize);
  }
  const StatusImage image = EncodeStatusRecord(record);
  std::uint32_t sum = 0;
  // Offsets 4 to 24 hold the six counters by kind; offset 0 holds the total.
  for (std::size_t offset = 4; offset <= 24; offset += 4) sum += U32At(image, offset);
  EXPECT_EQ(U32At(image, 0), sum);
  EXPECT_EQ(U32At(image, status_offset::kAddressCount), 4u);
  EXPECT_EQ(ToHex(FileBytes()), ToHex(Bytes(image.begin(), image.end())));
}

// The counters are unsigned, so one more after 0xFFFFFFFF gives 0; they do not stick at the top.
TEST_F(StatusRecordTest, CountersWrapAroundAtTheTop) {
  StatusRecord record;
  record.totalCount = 0xFFFFFFFFu;
  record.addressCount = 0xFFFFFFFFu;
  UpdateStatusRecord(record, Buffer(Query("example.com", 1)), settings_);
  EXPECT_EQ(record.totalCount, 0u);
  EXPECT_EQ(record.addressCount, 0u);
}

TEST_F(StatusRecordTest, WithoutAStatusFileNothingIsWrittenButCountsGoOn) {
  std::fclose(settings_.statusFile);
  // Tells both the writer and TearDown that there is no stream left to use.
  settings_.statusFile = nullptr;
  std::filesystem::remove(dir_.File("status"));
  StatusRecord record;
  record.totalCount = 5;
  UpdateStatusRecord(record, Buffer(Query("example.com", 6)), settings_);
  WriteStatusRecord(record, settings_);
  EXPECT_EQ(record.soaCount, 1u);
  EXPECT_FALSE(std::filesystem::exists(dir_.File("status")));
}

TEST(StatusImage, EncodeAndDecodeAreInverse) {
  StatusRecord record;
  record.totalCount = 0x01020304;
  record.nsCount = 0xFFFFFFFF;
  record.portNumber = -2;
  std::memcpy(record.domainName.data(), "example.com", 11);
  const StatusImage image = EncodeStatusRecord(record);
  EXPECT_EQ(ToHex(image.data(), 4), "04 03 02 01");
  // The port follows seven 4-byte counters, at 7 * 4 = 28. As a signed value, -2 is 0xFFFFFFFE,
  // stored low byte first.
  EXPECT_EQ(ToHex(image.data() + 28, 4), "FE FF FF FF");
  const StatusRecord back = DecodeStatusRecord(image);
  EXPECT_EQ(back.totalCount, record.totalCount);
  EXPECT_EQ(back.nsCount, record.nsCount);
  EXPECT_EQ(back.portNumber, -2);
  EXPECT_EQ(std::memcmp(back.domainName.data(), record.domainName.data(), 48), 0);
}

TEST(StatusFile, CreatedReadableByAllWritableByOwnerOnly) {
  TempDir dir;
  // The process's mask would hide permission bits that the function asks for. With 0 the file
  // shows exactly those, here 0644, and the old mask is put back straight after the call.
  const mode_t old = ::umask(0);
  std::FILE* file = OpenStatusFile(dir.File("status").c_str());
  ::umask(old);
  ASSERT_NE(file, nullptr);
  std::fclose(file);
  const auto perms = std::filesystem::status(dir.File("status")).permissions();
  EXPECT_EQ(perms, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                       std::filesystem::perms::group_read | std::filesystem::perms::others_read);
  // An existing file is emptied.
  dir.Write("status", std::string(500, 'x'));
  // Without the emptying, old bytes beyond the 120 of a record would remain after it.
  file = OpenStatusFile(dir.File("status").c_str());
  ASSERT_NE(file, nullptr);
  std::fclose(file);
  EXPECT_EQ(std::filesystem::file_size(dir.File("status")), 0u);
}

}  // namespace
}  // namespace lumafendns::test
