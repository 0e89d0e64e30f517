// The server's directory, chosen when the program was built, and the
// settings and status files in it.
#pragma once

namespace lumafendns {

const char* ServerDirectoryPath();
const char* SettingsFilePath();
const char* StatusFilePath();

}  // namespace lumafendns
