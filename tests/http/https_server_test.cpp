#include <gtest/gtest.h>

#include <chrono>

#include "platform/http/client.hpp"
#include "support/routes.hpp"

namespace velkor::testkit {
namespace {

// A test that ends before the server's thread has started must not leave that thread in
// accept(): the server stops at once, however early, and answers as soon as it exists.
TEST(HttpsServer, StopsAtOnceHoweverSoonItIsStopped) {
  const auto started = std::chrono::steady_clock::now();
  for (int i = 0; i < 40; ++i) {
    HttpsServer server(install_test_routes);
  }
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(60));
}

TEST(HttpsServer, AnswersAsSoonAsItIsMade) {
  HttpsServer server(install_test_routes);
  const auto client = http::Client::build({"velkor-test/1", std::chrono::seconds(10), server.overrides()}).value();
  auto response = client.send(client.get(server.url("/entrez/eutils/text")));
  ASSERT_TRUE(response.ok());
  EXPECT_EQ(response->status(), 200);
}

}  // namespace
}  // namespace velkor::testkit
