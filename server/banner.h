#pragma once

namespace lumafendns {

// Writes the start-up banner to standard output and flushes it, so that it
// reaches the user before the process detaches.
void PrintBanner();

}  // namespace lumafendns
