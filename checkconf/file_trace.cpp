#include "checkconf/file_trace.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "server/regular_file.h"
#include "server/trusted_file.h"

namespace lumafendns {

namespace {

// How much of the file the checker reads itself: the four values and
// whatever follows them.
constexpr std::size_t kImageLimit = 65536;

}  // namespace

FileImage ReadImage(const std::string& path, uid_t servingUid) {
  FileImage image;
  const OpenedFile opened = OpenTrustedFile(path.c_str(), servingUid);
  if (opened.fd < 0) {
    image.notRegular = opened.notRegular;
    image.untrusted = opened.untrusted;
    image.problem = opened.problem;
    return image;
  }
  image.size = static_cast<std::uint64_t>(opened.info.st_size);
  image.bytes.resize(static_cast<std::size_t>(std::min<std::uint64_t>(image.size, kImageLimit)));
  std::size_t got = 0;
  while (got < image.bytes.size()) {
    const ssize_t n = ::read(opened.fd, image.bytes.data() + got, image.bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got < image.bytes.size()) {  // it shrank while being read
    image.bytes.resize(got);
    image.size = got;
  }
  image.read = true;
  ::close(opened.fd);
  return image;
}

int LineAt(const std::string& bytes, std::size_t offset) {
  return 1 + static_cast<int>(std::count(bytes.begin(),
                                         bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                                         '\n'));
}

std::size_t LineEnd(const std::string& bytes, std::size_t from) {
  const std::size_t lineFeed = bytes.find('\n', from);
  return lineFeed == std::string::npos ? bytes.size() : lineFeed;
}

ReadTraces TraceReads(const FileImage& image, const SettingsReadEnds& ends) {
  ReadTraces traces{};
  if (!image.read) return traces;
  // Starting from 0 also turns away a negative first end.
  long previous = 0;
  for (const long end : ends) {
    if (end < previous) return traces;  // a file without offsets
    previous = end;
  }
  // The ends never decrease, so `previous` is now the largest; this one test keeps every index
  // below inside the bytes.
  if (static_cast<std::uint64_t>(previous) > image.bytes.size()) return traces;

  const std::string& bytes = image.bytes;
  std::size_t start = 0;
  for (std::size_t k = 0; k < kValueCount; ++k) {
    const auto end = static_cast<std::size_t>(ends[k]);
    ReadTrace& trace = traces[k];
    trace.known = true;
    trace.end = end;
    trace.line = LineAt(bytes, start);
    trace.startsLine = start == 0 || bytes[start - 1] == '\n';
    trace.missing = start == image.size;
    trace.endedAtLineFeed = end > start && bytes[end - 1] == '\n';
    // A last line without a line feed is not a run-on: its read ended with the file, not at a
    // limit.
    trace.ranOn = !trace.missing && !trace.endedAtLineFeed && end < image.size;
    trace.characters = end - start - (trace.endedAtLineFeed ? 1 : 0);
    trace.lineRest = LineEnd(bytes, start) - start;
    const void* nul = std::memchr(bytes.data() + start, 0, trace.characters);
    if (nul != nullptr) {
      trace.nulAt = static_cast<std::size_t>(static_cast<const char*>(nul) -
                                             (bytes.data() + start));
    }
    start = end;
  }
  return traces;
}

}  // namespace lumafendns
