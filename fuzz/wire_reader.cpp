/*
 * Walks a DNS message once from front to back, using a bounds-checked cursor that throws on the
 * first broken rule. ReadWholeMessage drives the walk, RecordData decodes each record's data by
 * type, and both go through one Reader, whose record of label starts lets later names point at
 * earlier ones. Records must therefore be read in wire order with the same Reader. Exceptions end
 * in ReadWholeMessage, which returns their text.
 */
#include "wire_reader.h"

#include <set>
#include <stdexcept>

namespace lumafendns::check {

namespace {

class Reader {
 public:
  Reader(const std::uint8_t* bytes, std::size_t size) : bytes_(bytes), size_(size) {}

  std::uint8_t U8() {
    Need(1);
    return bytes_[position_++];
  }
  std::uint16_t U16() {
    // The high byte is read in a statement of its own because the operands of | have no fixed
    // evaluation order; U32 does the same with its halves.
    const std::uint16_t high = U8();
    return static_cast<std::uint16_t>(high << 8 | U8());
  }
  std::uint32_t U32() {
    const std::uint32_t high = U16();
    return high << 16 | U16();
  }

  // A name at the current position, following pointers by the rules.
  std::string Name() {
    std::string dotted;
    std::size_t at = position_;
    bool jumped = false;
    // Lowered to the target at each jump, so pointers cannot loop: a name at offset 40 may jump to
    // 12, and a further pointer from there must aim below 12.
    std::size_t limitForPointer = position_;  // pointers must point below here
    // Labels, pointers and the closing zero byte each use up one round.
    for (int hops = 0; hops < 128; ++hops) {
      if (at >= size_) throw std::runtime_error("name runs past the end");
      const std::uint8_t length = bytes_[at];
      if (length == 0) {
        if (!jumped) position_ = at + 1;
        return dotted.empty() ? "." : dotted;
      }
      if ((length & 0xC0) == 0xC0) {
        if (at + 1 >= size_) throw std::runtime_error("pointer cut off");
        // The low six bits are the high part of the offset: C1 2C gives 1 * 256 + 44 = 300.
        const std::size_t target = static_cast<std::size_t>(length & 0x3F) << 8 | bytes_[at + 1];
        if (target >= limitForPointer) throw std::runtime_error("pointer does not point backwards");
        if (labelStarts_.count(target) == 0) throw std::runtime_error("pointer not at a label");
        // The cursor stops just past the first pointer; what follows it is read elsewhere in the
        // message and must not move position_.
        if (!jumped) position_ = at + 2;
        jumped = true;
        limitForPointer = target;
        at = target;
        continue;
      }
      if (length > 63) throw std::runtime_error("label length over 63");
      if (at + 1 + length > size_) throw std::runtime_error("label runs past the end");
      // Labels met after a jump were recorded when they were first read. A closing zero byte or a
      // bare pointer is not recorded, so neither can be a target.
      if (!jumped) labelStarts_.insert(at);
      dotted.append(reinterpret_cast<const char*>(bytes_ + at + 1), length);
      dotted += '.';
      at += 1 + length;
    }
    throw std::runtime_error("too many pointers");
  }

  std::size_t position() const { return position_; }
  std::size_t size() const { return size_; }

 private:
  void Need(std::size_t n) const {
    // The subtraction cannot wrap, because position_ never passes size_: Name checks its bounds
    // before moving it.
    if (n > size_ - position_) throw std::runtime_error("message cut off");
  }
  const std::uint8_t* bytes_;
  std::size_t size_;
  std::size_t position_ = 0;
  std::set<std::size_t> labelStarts_;
};

std::string RecordData(Reader& reader, std::uint16_t type, std::uint16_t length) {
  const std::size_t start = reader.position();
  std::string data;
  auto number = [&data](std::uint32_t value, const char* before) {
    data.append(before);
    data.append(std::to_string(value));
  };
  switch (type) {
    case 1:  // A
      for (int i = 0; i < 4; ++i) number(reader.U8(), i == 0 ? "" : ".");
      break;
    case 2:   // NS
    case 12:  // PTR
      data = reader.Name();
      break;
    case 15:  // MX
      number(reader.U16(), "");
      data.append(" ").append(reader.Name());
      break;
    case 6:  // SOA
      data = reader.Name();
      data.append(" ").append(reader.Name());
      for (int i = 0; i < 5; ++i) number(reader.U32(), " ");
      break;
    case 41:  // OPT: its bytes, for the options in it
      for (std::uint16_t i = 0; i < length; ++i) number(reader.U8(), i == 0 ? "" : " ");
      break;
    default:
      for (std::uint16_t i = 0; i < length; ++i) reader.U8();
  }
  // Names and fixed-size fields are read without regard to length, so this comparison catches both
  // a short and a long RDLENGTH: an A record that declares 5 has consumed 4 and fails.
  if (reader.position() - start != length) throw std::runtime_error("RDLENGTH does not match its data");
  return data;
}

}  // namespace

std::string ReadWholeMessage(const std::uint8_t* bytes, std::size_t size,
                             ReadMessage& message) {
  try {
    Reader reader(bytes, size);
    message.id = reader.U16();
    message.flags = reader.U16();
    for (std::uint16_t& count : message.counts) count = reader.U16();
    if (message.counts[0] > 1) return "more than one question";
    if (message.counts[0] == 1) {
      message.questionName = reader.Name();
      message.questionType = reader.U16();
      message.questionClass = reader.U16();
    }
    // Without a question this is 12, the end of the header.
    message.questionEnd = reader.position();
    // The counts are added as int, so three of 65535 give 196605 without wrapping at 16 bits.
    const int records = message.counts[1] + message.counts[2] + message.counts[3];
    for (int i = 0; i < records; ++i) {
      ReadRecord record;
      record.owner = reader.Name();
      record.type = reader.U16();
      record.rclass = reader.U16();
      record.ttl = reader.U32();
      const std::uint16_t length = reader.U16();
      record.data = RecordData(reader, record.type, length);
      message.records.push_back(record);
    }
    if (reader.position() != size) return "bytes after the last record";
    return "";
  } catch (const std::exception& error) {
    return error.what();
  }
}

}  // namespace lumafendns::check
