#include <gtest/gtest.h>

#include <future>
#include <regex>
#include <vector>

#include "config/constants.hpp"
#include "relay/ncbi_fetch.hpp"
#include "support/server_test.hpp"

namespace velkor {
namespace {

using namespace std::chrono_literals;

// What a call answers: the body, or the message that rejects it.
struct Answer {
  bool ok;
  std::string text;
};

Answer body(std::string text) { return {true, std::move(text)}; }
Answer refusal(std::string text) { return {false, std::move(text)}; }

using Cases = std::vector<std::pair<std::string, Answer>>;

class RelayTest : public testkit::ServerTest {
 protected:
  static NcbiFetchOptions options(std::chrono::milliseconds deadline = 10s) {
    return {deadline, server_->overrides()};
  }
  // "{port}" in a URL stands for the test server's port.
  static std::string with_port(const std::string& url) {
    return std::regex_replace(url, std::regex("\\{port\\}"), std::to_string(server_->port()));
  }
  static void expect_answer(const Expected<std::string>& result, const Answer& expected) {
    ASSERT_EQ(result.ok(), expected.ok) << (result.ok() ? result.value().substr(0, 200) : result.error());
    EXPECT_EQ(result.ok() ? result.value() : result.error(), expected.text);
  }
  static Expected<std::string> fetch(const std::string& path, std::chrono::milliseconds deadline = 10s) {
    return ncbi_fetch(server_->url(path), options(deadline));
  }
  // Fetches each path of the test server and compares the answer.
  static void expect_answers(const Cases& cases, std::chrono::milliseconds deadline = 10s) {
    for (const auto& [path, answer] : cases) {
      SCOPED_TRACE(path);
      expect_answer(fetch(path, deadline), answer);
    }
  }
};

TEST_F(RelayTest, SendsOnlyUrlsThatPassEveryRule) {
  struct Case {
    const char* url;
    Answer answer;
    const char* target;  // the request target the server sees; null when nothing is sent
  };
  const Case cases[] = {
      {"https://eutils.ncbi.nlm.nih.gov:{port}/entrez/eutils/text", body("hello"), "/entrez/eutils/text"},
      {"http://eutils.ncbi.nlm.nih.gov:{port}/entrez/eutils/text", refusal("仅允许 https 请求"), nullptr},
      {"ftp://eutils.ncbi.nlm.nih.gov/entrez/eutils/text", refusal("仅允许 https 请求"), nullptr},
      {"javascript:alert(1)", refusal("仅允许 https 请求"), nullptr},
      {"HTTPS://EUTILS.NCBI.NLM.NIH.GOV:{port}/entrez/eutils/text", body("hello"), "/entrez/eutils/text"},
      {"https://eutils.ncbi.nlm.nih.gov.:{port}/entrez/eutils/text", refusal("仅允许 NCBI E-utilities"), nullptr},
      {"https://www.eutils.ncbi.nlm.nih.gov:{port}/entrez/eutils/text", refusal("仅允许 NCBI E-utilities"), nullptr},
      {"https://eutils.ncbi.nlm.nih.gov.example:{port}/entrez/eutils/text", refusal("仅允许 NCBI E-utilities"), nullptr},
      {"https://ncbi.nlm.nih.gov/entrez/eutils/text", refusal("仅允许 NCBI E-utilities"), nullptr},
      {"https://127.0.0.1:{port}/entrez/eutils/text", refusal("仅允许 NCBI E-utilities"), nullptr},
      {"https://eutils.ncbi.nlm.nih.gov:{port}@elsewhere.test:{port}/entrez/eutils/text",
       refusal("仅允许 NCBI E-utilities"), nullptr},
      {"https://elsewhere.test:{port}\\@eutils.ncbi.nlm.nih.gov/entrez/eutils/text",
       refusal("仅允许 NCBI E-utilities"), nullptr},
      {"https://eutils.ncbi.nlm.nih.gov:{port}/entrez/eutils", refusal("仅允许 E-utilities 接口路径"), nullptr},
      {"https://eutils.ncbi.nlm.nih.gov:{port}", refusal("仅允许 E-utilities 接口路径"), nullptr},
      {"https://eutils.ncbi.nlm.nih.gov:{port}/entrez/eutils/../text", refusal("仅允许 E-utilities 接口路径"), nullptr},
      {"https://eutils.ncbi.nlm.nih.gov:{port}/entrez/eutils/%2E%2e/x", refusal("仅允许 E-utilities 接口路径"), nullptr},
      {"https://eutils.ncbi.nlm.nih.gov:{port}/Entrez/eutils/text", refusal("仅允许 E-utilities 接口路径"), nullptr},
      {"https://eutils.ncbi.nlm.nih.gov:{port}/entrez/eutils?/text", refusal("仅允许 E-utilities 接口路径"), nullptr},
      // Port, user information, query and fragment are not examined.
      {"https://reader:secret@eutils.ncbi.nlm.nih.gov:{port}/entrez/eutils/text?db=gene&term=a b#top",
       body("hello"), "/entrez/eutils/text?db=gene&term=a%20b"},
      {"https://eutils.ncbi.nlm.nih.gov:{port}/entrez/eutils/./x/../text", body("hello"), "/entrez/eutils/text"},
      {"https://eutils.ncbi.nlm.nih.gov:{port}\\entrez\\eutils\\text", body("hello"), "/entrez/eutils/text"},
      {"  https://eutils.ncbi.nlm.nih.gov:{port}/entrez/eutils/text\n", body("hello"), "/entrez/eutils/text"},
      {"https://eutils%2Encbi.nlm.nih.gov:{port}/entrez/eutils/text", body("hello"), "/entrez/eutils/text"},
      {"https://eutils.ncbi.nlm.nih.gov:99999/entrez/eutils/text", refusal("URL 无效：invalid port number"), nullptr},
      // Not URLs at all.
      {"", refusal("URL 无效：relative URL without a base"), nullptr},
      {"/entrez/eutils/text", refusal("URL 无效：relative URL without a base"), nullptr},
      {"eutils.ncbi.nlm.nih.gov/entrez/eutils/text", refusal("URL 无效：relative URL without a base"), nullptr},
      {"https://", refusal("URL 无效：empty host"), nullptr},
      {"https://[::1/entrez/eutils/", refusal("URL 无效：invalid IPv6 address"), nullptr},
      {"https://256.0.0.1/entrez/eutils/", refusal("URL 无效：invalid IPv4 address"), nullptr},
      {"https://eutils ncbi/entrez/eutils/", refusal("URL 无效：invalid domain character"), nullptr},
      {"https://xn--a/entrez/eutils/", refusal("URL 无效：invalid international domain name"), nullptr},
  };
  for (const auto& c : cases) {
    const std::string url = with_port(c.url);
    SCOPED_TRACE(url);
    server_->forget_requests();
    expect_answer(ncbi_fetch(url, options()), c.answer);
    const auto seen = server_->requests();
    if (c.target == nullptr) {
      EXPECT_TRUE(seen.empty());
    } else {
      ASSERT_EQ(seen.size(), 1u);
      EXPECT_EQ(seen[0].target, c.target);
    }
  }
}

TEST_F(RelayTest, SendsTheAgentAcceptAndNothingElse) {
  for (const bool with_credentials : {false, true}) {
    SCOPED_TRACE(with_credentials ? "with credentials" : "plain");
    server_->forget_requests();
    const std::string url = with_port(with_credentials
                                          ? "https://reader:secret@eutils.ncbi.nlm.nih.gov:{port}/entrez/eutils/text"
                                          : "https://eutils.ncbi.nlm.nih.gov:{port}/entrez/eutils/text");
    expect_answer(ncbi_fetch(url, options()), body("hello"));
    std::multimap<std::string, std::string> expected = {
        {"Accept", "*/*"},
        {"Host", "eutils.ncbi.nlm.nih.gov:" + std::to_string(server_->port())},
        {"User-Agent", std::string(user_agent)},
    };
    if (with_credentials) expected.emplace("Authorization", "Basic cmVhZGVyOnNlY3JldA==");
    const auto seen = server_->requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].headers, expected);
  }
}

TEST_F(RelayTest, AnswersStatusesOutsideSuccessWithoutReadingTheBody) {
  // The stalling bodies would outlast the deadline if they were read.
  expect_answers({
      {"/entrez/eutils/status-stall/200", refusal("读取失败：error decoding response body")},
      {"/entrez/eutils/status-stall/404", refusal("NCBI HTTP 404 Not Found")},
      {"/entrez/eutils/status-stall/429", refusal("NCBI HTTP 429 Too Many Requests")},
      {"/entrez/eutils/status-stall/500", refusal("NCBI HTTP 500 Internal Server Error")},
      {"/entrez/eutils/status-stall/599", refusal("NCBI HTTP 599 <unknown status code>")},
      {"/entrez/eutils/status/299", body("status body")},
      {"/entrez/eutils/status/204", body("")},
      {"/entrez/eutils/not-modified", refusal("NCBI HTTP 304 Not Modified")},
      {"/entrez/eutils/redirect-to/bad", refusal("NCBI HTTP 302 Found")},
  }, 1s);
}

TEST_F(RelayTest, FollowsRedirectsWithinTheRulesButNoMoreThanTen) {
  expect_answers({
      {"/entrez/eutils/redirect/10", body("arrived")},
      {"/entrez/eutils/redirect/11",
       refusal("请求失败：error following redirect for url (" + server_->url("/entrez/eutils/redirect/1") + ")")},
      {"/entrez/eutils/redirect-to/ncbi-path", body("hello")},
      {"/entrez/eutils/redirect-to/see-other", body("hello")},
      {"/entrez/eutils/redirect-to/ftp",
       refusal("请求失败：error following redirect for url (" + server_->url("/entrez/eutils/redirect-to/ftp") + ")")},
  });
}

// Each hop passes the request's own rules before it is followed, so a redirect on the NCBI
// host cannot hand the page the user's local services, another host or a plain-http answer.
TEST_F(RelayTest, RefusesARedirectHopThatBreaksTheRules) {
  const Cases cases = {
      {"/entrez/eutils/redirect-to/elsewhere", refusal("请求失败：重定向被拒绝：仅允许 NCBI E-utilities")},
      {"/entrez/eutils/redirect-to/loopback", refusal("请求失败：重定向被拒绝：仅允许 NCBI E-utilities")},
      {"/entrez/eutils/redirect-to/loopback-v6", refusal("请求失败：重定向被拒绝：仅允许 https 请求")},
      {"/entrez/eutils/redirect-to/plain-http", refusal("请求失败：重定向被拒绝：仅允许 https 请求")},
      {"/entrez/eutils/redirect-to/other-path", refusal("请求失败：重定向被拒绝：仅允许 E-utilities 接口路径")},
  };
  for (const auto& [path, answer] : cases) {
    SCOPED_TRACE(path);
    server_->forget_requests();
    expect_answer(fetch(path), answer);
    // Only the first request went out; the hop was never sent.
    const auto seen = server_->requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].target, path);
  }
}

TEST_F(RelayTest, AnswersBodiesUpToTheLimitInStrictUtf8) {
  expect_answers({
      {"/entrez/eutils/empty", body("")},
      {"/entrez/eutils/bytes/bom", body("\xef\xbb\xbf<eSearchResult/>")},
      {"/entrez/eutils/size/8388608", body(std::string(8388608, 'a'))},
      {"/entrez/eutils/size/8388609", refusal("NCBI 响应超过 8MB")},
      {"/entrez/eutils/size/104857600", refusal("NCBI 响应超过 8MB")},
      {"/entrez/eutils/bytes/latin1", refusal("响应编码异常：invalid utf-8 sequence of 1 bytes from index 3")},
      {"/entrez/eutils/bytes/truncated", refusal("响应编码异常：incomplete utf-8 byte sequence from index 3")},
      {"/entrez/eutils/broken", refusal("读取失败：error decoding response body")},
  });
}

TEST_F(RelayTest, DeadlineCutsOffAStalledServer) {
  expect_answers({
      {"/entrez/eutils/stall-body", refusal("读取失败：error decoding response body")},
      {"/entrez/eutils/stall-head",
       refusal("请求失败：error sending request for url (" + server_->url("/entrez/eutils/stall-head") + ")")},
  }, 1s);
}

TEST_F(RelayTest, RefusesAServerThatTheSystemDoesNotTrust) {
  // The product's own options: the system's authorities, which do not know the test one.
  NcbiFetchOptions untrusted;
  untrusted.overrides.resolve = server_->overrides().resolve;
  const std::string url = server_->url("/entrez/eutils/text");
  expect_answer(ncbi_fetch(url, untrusted), refusal("请求失败：error sending request for url (" + url + ")"));
}

TEST(RelayOptions, ProductDefaultsUseTheSystemAndTwentyFiveSeconds) {
  const NcbiFetchOptions defaults;
  EXPECT_EQ(defaults.deadline, 25s);
  EXPECT_TRUE(defaults.overrides.ca_file.empty());
  EXPECT_TRUE(defaults.overrides.resolve.empty());
}

TEST_F(RelayTest, ManyCallsRunAtOnce) {
  std::vector<std::future<Expected<std::string>>> calls;
  for (int i = 0; i < 32; ++i) {
    calls.push_back(std::async(std::launch::async, [] { return fetch("/entrez/eutils/slow"); }));
  }
  for (auto& call : calls) expect_answer(call.get(), body("slow"));
  EXPECT_EQ(server_->requests().size(), 32u);
}

}  // namespace
}  // namespace velkor
