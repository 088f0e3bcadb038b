#pragma once
// A test fixture with one test server for the whole suite; its record of requests is
// cleared before each test.
#include <gtest/gtest.h>

#include <memory>

#include "support/routes.hpp"

namespace velkor::testkit {

class ServerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = std::make_unique<HttpsServer>(install_test_routes); }
  static void TearDownTestSuite() { server_.reset(); }
  void SetUp() override { server_->forget_requests(); }

  static inline std::unique_ptr<HttpsServer> server_;
};

}  // namespace velkor::testkit
