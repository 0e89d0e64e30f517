#include "server/status_writer.h"

#include <fcntl.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>

#include "server/regular_file.h"
#include "server/system_log.h"

#include "query/type_table.h"

namespace lumafendns {

namespace {

void RefreshCopiedSettings(StatusRecord& record, const ServerSettings& settings) {
  record.portNumber = PortNumber(settings);
  std::memcpy(record.serverAddress.data(), settings.serverAddress.data(),
              record.serverAddress.size());
  std::memcpy(record.domainName.data(), settings.domainName.data(),
              record.domainName.size());
  std::memcpy(record.hostAddress.data(), settings.hostAddress.data(),
              record.hostAddress.size());
}

// The counter of the type table's row for the query type; a negative type
// is no type at all and counts as another.
std::uint32_t& CounterFor(StatusRecord& record, std::int32_t queryType) {
  const StatusCounter counter =
      queryType < 0 ? StatusCounter::kOther
                    : RowForType(static_cast<std::uint16_t>(queryType)).counter;
  switch (counter) {
    case StatusCounter::kAddress:
      return record.addressCount;
    case StatusCounter::kNs:
      return record.nsCount;
    case StatusCounter::kSoa:
      return record.soaCount;
    case StatusCounter::kPtr:
      return record.ptrCount;
    case StatusCounter::kMx:
      return record.mxCount;
    case StatusCounter::kOther:
      break;
  }
  return record.otherCount;
}

}  // namespace

std::FILE* OpenStatusFile(const char* path, std::string* problem) {
  // Created 0644 whatever the file-creation mask: the counters of a root
  // daemon are not for every local user to rewrite. Never through a
  // symbolic link, and never into a FIFO, a device or another file's second
  // name: whoever can plant those in the directory must not make root
  // truncate or overwrite a file of their choice.
  OpenedFile opened =
      OpenRegularFile(path, O_WRONLY | O_CREAT | O_NOFOLLOW, 0644, /*singleLink=*/true);
  const auto refuse = [&](const std::string& why) {
    if (opened.fd >= 0) ::close(opened.fd);
    if (problem != nullptr) *problem = why;
    return nullptr;
  };
  if (opened.fd < 0) return refuse(opened.problem);
  // Emptied only now that it is known to be a regular file of one name.
  if (::ftruncate(opened.fd, 0) != 0) return refuse(std::strerror(errno));
  std::FILE* file = ::fdopen(opened.fd, "wb");
  if (file == nullptr) return refuse(std::strerror(errno));
  return file;
}

void StartStatusRecord(StatusRecord& record, ServerSettings& settings) {
  record = StatusRecord{};
  if (settings.statusFile == nullptr) {
    std::string problem;
    settings.statusFile = OpenStatusFile(StatusFilePath(), &problem);
    if (settings.statusFile == nullptr) {
      SystemLog(LOG_WARNING, "status file %s: %s; running without it", StatusFilePath(),
                problem.c_str());
    }
  }
  record.totalCount += 1;
  record.otherCount += 1;
  RefreshCopiedSettings(record, settings);
  WriteStatusRecord(record, settings);
}

void UpdateStatusRecord(StatusRecord& record, const ReceiveBuffer& datagram,
                        const ServerSettings& settings) {
  CountRequest(record, PeekQueryType(datagram), settings);
}

void CountRequest(StatusRecord& record, std::int32_t countedType,
                  const ServerSettings& settings) {
  record.totalCount += 1;
  RefreshCopiedSettings(record, settings);
  CounterFor(record, countedType) += 1;
}

void WriteStatusRecord(StatusRecord record, const ServerSettings& settings) {
  std::FILE* file = settings.statusFile;
  if (file == nullptr) return;
  // One system call, straight to the file: the stream's buffer is never
  // used. The file is not mapped, since a mapping faults (SIGBUS) once
  // something else truncates the file. A failed write is tried again with
  // the next record; it is logged once, and again only after a write has
  // succeeded in between.
  // One writer at a time (the workers take turns), but the flag is theirs
  // in common.
  static std::atomic<bool> failureLogged{false};
  const StatusImage image = EncodeStatusRecord(record);
  const ssize_t written =
      ::pwrite(::fileno(file), image.data(), image.size(), 0);
  if (written == static_cast<ssize_t>(image.size())) {
    failureLogged.store(false, std::memory_order_relaxed);
    return;
  }
  if (failureLogged.exchange(true, std::memory_order_relaxed)) return;
  SystemLog(LOG_WARNING, "cannot write the status file %s: %s; trying again with the next query",
            StatusFilePath(), written < 0 ? std::strerror(errno) : "a short write");
}

}  // namespace lumafendns
