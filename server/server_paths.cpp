/*
 * Joins the build-time directory and two file names into string literals, valid for the whole run.
 */
#include "server/server_paths.h"

#include "lumafendns_config.h"

namespace lumafendns {

const char* ServerDirectoryPath() { return LUMAFENDNS_DIR; }
const char* SettingsFilePath() { return LUMAFENDNS_DIR "/lumafendns.set"; }
const char* StatusFilePath() { return LUMAFENDNS_DIR "/lumafenDNSStatus"; }

}  // namespace lumafendns
