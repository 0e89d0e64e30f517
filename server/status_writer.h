// Counting handled datagrams in the status record, and opening and writing
// the status file that holds it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "query/parsed_request.h"
#include "status_format/status_record.h"
#include "wire/receive_buffer.h"
#include "server/settings.h"

namespace lumafendns {

// Start-up: clears the record, opens the status file if it is not open yet
// (logging why, when it cannot be used), counts the start-up, copies the
// settings and writes the record. The status file is kept in `settings`.
//
// These three take the settings the server runs with, handed down from
// RunServer, besides the record and the datagram.
void StartStatusRecord(StatusRecord& record, ServerSettings& settings);

// Counts one handled datagram, under PeekQueryType's type, and refreshes
// the copied settings.
void UpdateStatusRecord(StatusRecord& record, const ReceiveBuffer& datagram,
                        const ServerSettings& settings);
// The same for a request whose type the parsed request gave.
void CountRequest(StatusRecord& record, std::int32_t countedType,
                  const ServerSettings& settings);

// Writes the record's 120 bytes at offset 0 of the settings' status file
// with one positioned write.
void WriteStatusRecord(StatusRecord record, const ServerSettings& settings);

// Opens (creating with mode 0644, or emptying) the status file at `path`.
// Only a regular file with one name is used, never a symbolic link; when
// the file is refused or cannot be opened the result is null and `problem`,
// if given, tells why.
std::FILE* OpenStatusFile(const char* path, std::string* problem = nullptr);

}  // namespace lumafendns
