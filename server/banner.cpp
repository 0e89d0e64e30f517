/*
 * Prints the fixed start-up text, framed by two rows of stars, in a single call.
 */
#include "server/banner.h"

#include <cstdio>

namespace lumafendns {

void PrintBanner() {
  const char* const stars =
      "************************************************** ";
  std::printf("\n\n%s\n\n%s\n%s\n\n%s\n%s\n\n%s\n%s\n\n%s\n\n%s\n\n", stars,
              "Lumafen DNS Server",
              "Copyright (C) 2006-2026 the lumafendns developers",
              "This is the test version 1.2.0 for FreeBSD-6",
              "Command line ./lumafendns -silent to disable banner.",
              "Free software, without any warranty; see the README.", "... ",
              "Use dig or another utility to check the status of the server!",
              stars);
  // Output to a pipe or file is buffered, and DetachFromTerminal closes descriptor 1 without
  // emptying that buffer.
  std::fflush(stdout);
}

}  // namespace lumafendns
