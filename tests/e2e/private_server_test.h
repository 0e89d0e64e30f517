// A test with one server of its own, in a private server directory (a mount
// namespace of its own), so that it runs beside the other tests.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "server_under_test.h"

namespace lumafendns::e2e {

class PrivateServerTest : public ::testing::Test {
 protected:
  explicit PrivateServerTest(std::string program = ProgramPath()) : server_(std::move(program)) {}

  // Starts the server on a free port, with `environment` added to its own,
  // and waits until it serves.
  void StartServing(const std::vector<std::string>& environment = {}) {
    port_ = FreeUdpPort();
    ASSERT_NE(port_, 0);
    server_.UsePrivateDirectory(Settings(port_));
    ASSERT_TRUE(server_.Start({"-silent"}, environment));
    ASSERT_TRUE(server_.WaitUntilServing(port_));
  }

  std::uint16_t port_ = 0;
  ServerUnderTest server_;
};

}  // namespace lumafendns::e2e
