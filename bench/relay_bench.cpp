// Relay figures, each against a baseline measured in the same rounds: 64 calls at once
// against one, the relay against plain libcurl in this process (the main baseline) and
// against the curl command line, and the peak memory that a refused 100 MiB body adds.
// Every ratio comes as its min, median and max over the rounds. Every client trusts what
// the end-to-end harness mounts: the system's bundle plus the test authority, so that
// reading the trust store costs what it costs in the program.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <sys/resource.h>

#include <chrono>
#include <thread>
#include <vector>

#include "bench_support.hpp"
#include "config/constants.hpp"
#include "relay/ncbi_fetch.hpp"
#include "support/routes.hpp"
#include "support/test_pki.hpp"

namespace velkor {
namespace {

using namespace std::chrono_literals;

testkit::HttpsServer& server() {
  static testkit::HttpsServer instance(testkit::install_test_routes);
  return instance;
}

const std::string& trusted_bundle() { return testkit::system_bundle_with_test_ca(); }

NcbiFetchOptions options() { return {ncbi_deadline, {trusted_bundle(), server().overrides().resolve}}; }

// Runs one relay call and marks the benchmark failed when it does not answer `expected`.
void relay(benchmark::State& state, const std::string& url, std::string_view expected) {
  auto answer = ncbi_fetch(url, options());
  if ((answer.ok() ? answer.value() : answer.error()) != expected) state.SkipWithError("unexpected relay answer");
}

// Rounds of `calls` calls of the subject and of its baseline; the ratio is the subject's
// time over the baseline's (above 1: the subject is slower).
template <class Subject, class Baseline>
void compare(benchmark::State& state, int calls, const std::string& subject_name, Subject subject,
             const std::string& baseline_name, Baseline baseline) {
  bench::compare_in_rounds(state, calls, subject_name, subject, baseline_name, baseline, "ratio",
                           [](double subject_seconds, double baseline_seconds) { return subject_seconds / baseline_seconds; });
}

long peak_rss_kib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

void BM_RelayRefuses100MiBBody(benchmark::State& state) {
  const std::string url = server().url("/entrez/eutils/size/104857600");
  relay(state, server().url("/entrez/eutils/text"), "hello");  // TLS and server warmed up
  const long before = peak_rss_kib();
  for (auto _ : state) relay(state, url, "NCBI 响应超过 8MB");
  state.counters["peak_growth_MiB"] = static_cast<double>(peak_rss_kib() - before) / 1024.0;
}

void BM_Relay64CallsAtOnceAgainstOne(benchmark::State& state) {
  const std::string url = server().url("/entrez/eutils/slow");
  relay(state, server().url("/entrez/eutils/text"), "hello");  // the shared store read, as in a running program
  auto many = [&] {
    std::vector<std::thread> calls;
    for (int i = 0; i < 64; ++i) calls.emplace_back([&] { relay(state, url, "slow"); });
    for (auto& call : calls) call.join();
  };
  compare(state, 1, "64_calls", many, "one_call", [&] { relay(state, url, "slow"); });
}

std::size_t append_body(char* data, std::size_t size, std::size_t count, void* body) {
  static_cast<std::string*>(body)->append(data, size * count);
  return size * count;
}

enum class Store { LibcurlCache, ReadPerHandle };

// The same GET by plain libcurl in this process, with the options the relay's client sets
// and nothing of the program's code. The trusted bundle is libcurl's own business: kept
// parsed by libcurl from call to call (its CA cache lives with the handle, so one handle
// is reset between calls), as the program keeps its shared store; or read again by a fresh
// handle for each call, what the curl tool does. Neither reuses a connection or a TLS
// session, as the relay's fresh client cannot.
class LibcurlClient {
 public:
  explicit LibcurlClient(Store store) : kept_(store == Store::LibcurlCache ? curl_easy_init() : nullptr) {
    for (const auto& entry : server().overrides().resolve) resolve_ = curl_slist_append(resolve_, entry.c_str());
  }
  LibcurlClient(const LibcurlClient&) = delete;
  LibcurlClient& operator=(const LibcurlClient&) = delete;
  ~LibcurlClient() {
    if (kept_ != nullptr) curl_easy_cleanup(kept_);
    curl_slist_free_all(resolve_);
  }

  bool get(const std::string& url) {
    CURL* easy = kept_ != nullptr ? kept_ : curl_easy_init();
    if (kept_ != nullptr) curl_easy_reset(easy);
    std::string body;
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(easy, CURLOPT_USERAGENT, std::string(user_agent).c_str());
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(std::chrono::milliseconds(ncbi_deadline).count()));
    curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(easy, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_SESSIONID_CACHE, 0L);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_RESOLVE, resolve_);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &append_body);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(easy, CURLOPT_CAINFO, trusted_bundle().c_str());
    curl_easy_setopt(easy, CURLOPT_CAPATH, static_cast<const char*>(nullptr));
    long status = 0;
    const bool done = curl_easy_perform(easy) == CURLE_OK &&
                      curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK;
    if (kept_ == nullptr) curl_easy_cleanup(easy);
    return done && status == 200 && body == "hello";
  }

 private:
  CURL* kept_;
  curl_slist* resolve_ = nullptr;
};

void BM_RelayCallAgainstLibcurl(benchmark::State& state) {
  const auto store = static_cast<Store>(state.range(0));
  const std::string url = server().url("/entrez/eutils/text");
  LibcurlClient libcurl(store);
  auto baseline = [&] {
    if (!libcurl.get(url)) state.SkipWithError("the libcurl call failed");
  };
  relay(state, url, "hello");  // the shared store read before timing, as in a running program
  baseline();                  // and libcurl's cached one
  compare(state, 10, "relay", [&] { relay(state, url, "hello"); },
          store == Store::LibcurlCache ? "libcurl" : "libcurl_bundle_per_handle", baseline);
}

// The same GET by the curl tool, trusting the same bundle and reaching the same server.
bool curl_command(const std::string& url) {
  const std::string resolve = "eutils.ncbi.nlm.nih.gov:" + std::to_string(server().port()) + ":127.0.0.1";
  return bench::run_curl({"-sS", "--fail", "--http1.1", "--noproxy", "*", "-o", "/dev/null", "--cacert",
                          trusted_bundle(), "--resolve", resolve, url});
}

void BM_RelayCallAgainstCurlCommand(benchmark::State& state) {
  const std::string url = server().url("/entrez/eutils/text");
  auto command = [&] {
    if (!curl_command(url)) state.SkipWithError("the curl command failed");
  };
  compare(state, 5, "relay", [&] { relay(state, url, "hello"); }, "curl_command", command);
}

// The memory figure comes first, before other runs raise the process's peak.
BENCHMARK(BM_RelayRefuses100MiBBody)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
// Iterations are rounds.
BENCHMARK(BM_Relay64CallsAtOnceAgainstOne)->Iterations(11)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RelayCallAgainstLibcurl)
    ->ArgName("bundle_per_handle")->Arg(static_cast<int>(Store::LibcurlCache))->Arg(static_cast<int>(Store::ReadPerHandle))
    ->Iterations(21)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RelayCallAgainstCurlCommand)->Iterations(11)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace velkor

int main(int argc, char** argv) {
  velkor::testkit::prepare_process();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
}
