#include "server/banner.h"
#include "server/daemon.h"
#include "server/settings.h"

int main(int argc, char** /*argv*/) {
  if (argc < 2) lumafendns::PrintBanner();  // any argument silences it
  lumafendns::RunServer();
  return lumafendns::gServerSettings.exitStatus;
}
