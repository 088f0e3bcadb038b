#include <gtest/gtest.h>

#include <filesystem>
#include <latch>
#include <set>
#include <thread>
#include <vector>

#include "platform/http/client.hpp"
#include "support/server_test.hpp"
#include "support/test_pki.hpp"

namespace velkor::http {
namespace {

using namespace std::chrono_literals;

class TrustTest : public testkit::ServerTest {};

// A copy of `source` under a name no client has used, so that its store is read anew.
std::string fresh_copy(const std::string& source, const std::string& name) {
  const auto copy = std::filesystem::path(testkit::test_pki().ca_file).replace_filename(name);
  std::filesystem::copy_file(source, copy, std::filesystem::copy_options::overwrite_existing);
  return copy;
}

// The authorities are read once per file and shared by every connection; calls that
// start together, before any store is read, still each trust exactly their own file.
TEST_F(TrustTest, ManyCallsAtOnceTrustExactlyTheirOwnAuthorities) {
  struct Trust {
    const char* what;
    std::string ca_file;
    bool accepted;
  };
  const Trust trusts[] = {
      {"the test authority", fresh_copy(testkit::test_pki().ca_file, "test-only.pem"), true},
      {"the system's bundle and the test authority",
       fresh_copy(testkit::system_bundle_with_test_ca(), "system-and-test-copy.pem"), true},
      {"the system's bundle as a file", fresh_copy(testkit::system_bundle, "system-only.pem"), false},
      {"the system's own store", "", false},
  };
  constexpr int calls = 48;
  const std::string url = server_->url("/entrez/eutils/text");
  std::vector<std::optional<std::string>> answers(calls);  // the body, or nothing on failure
  std::vector<std::string> errors(calls);
  std::latch start(calls);
  std::vector<std::thread> threads;
  for (int i = 0; i < calls; ++i) {
    threads.emplace_back([&, i] {
      const Trust& trust = trusts[i % std::size(trusts)];
      const Client client = Client::build({"velkor-test/1", 10s, {trust.ca_file, server_->overrides().resolve}}).value();
      start.arrive_and_wait();
      auto response = client.send(client.get(url));
      if (!response) {
        errors[i] = response.error();
        return;
      }
      auto body = response->read_up_to(std::size_t{1} << 20);
      if (body && *body) answers[i] = **body;
    });
  }
  for (auto& thread : threads) thread.join();

  int accepted = 0;
  for (int i = 0; i < calls; ++i) {
    const Trust& trust = trusts[i % std::size(trusts)];
    SCOPED_TRACE(trust.what);
    if (trust.accepted) {
      EXPECT_EQ(answers[i], "hello") << errors[i];
      ++accepted;
    } else {
      EXPECT_EQ(answers[i], std::nullopt);
      EXPECT_EQ(errors[i], "error sending request for url (" + url + ")");
    }
  }
  // A refused handshake never reaches the server, and no two calls shared a connection.
  const auto seen = server_->requests();
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(accepted));
  std::set<int> ports;
  for (const auto& request : seen) ports.insert(request.remote_port);
  EXPECT_EQ(ports.size(), seen.size());
}

}  // namespace
}  // namespace velkor::http
