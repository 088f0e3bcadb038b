// Relay figures, each against a baseline measured in the same run: one call against
// 64 at once, the relay against libcurl in this process and against the curl command
// line, and the peak memory that a refused 100 MiB body adds. Every client trusts what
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
#include "platform/http/trust_store.hpp"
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

// Times the subject and its baseline in every iteration; reports the milliseconds of
// each per iteration and their ratio, subject / baseline.
template <class Subject, class Baseline>
void compare(benchmark::State& state, const std::string& subject_name, Subject subject,
             const std::string& baseline_name, Baseline baseline) {
  double subject_seconds = 0, baseline_seconds = 0;
  for (auto _ : state) {
    baseline_seconds += bench::seconds_of(baseline);
    subject_seconds += bench::seconds_of(subject);
  }
  const double runs = static_cast<double>(state.iterations());
  state.counters[subject_name + "_ms"] = subject_seconds * 1000 / runs;
  state.counters[baseline_name + "_ms"] = baseline_seconds * 1000 / runs;
  state.counters["ratio"] = subject_seconds / baseline_seconds;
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
  compare(state, "64_calls", many, "one_call", [&] { relay(state, url, "slow"); });
}

std::size_t append_body(char* data, std::size_t size, std::size_t count, void* body) {
  static_cast<std::string*>(body)->append(data, size * count);
  return size * count;
}

enum class Trust { SharedStore, BundlePerHandle };

// The same GET by libcurl in this process: a fresh handle with the options the relay's
// client sets, trusting either the shared store as the client does, or the bundle read
// by the handle itself, as curl does by default.
bool libcurl_call(const std::string& url, Trust trust) {
  CURL* easy = curl_easy_init();
  curl_slist* resolve = nullptr;
  for (const auto& entry : server().overrides().resolve) resolve = curl_slist_append(resolve, entry.c_str());
  std::string body;
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(easy, CURLOPT_USERAGENT, std::string(user_agent).c_str());
  curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(std::chrono::milliseconds(ncbi_deadline).count()));
  curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L);
  curl_easy_setopt(easy, CURLOPT_FRESH_CONNECT, 1L);
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_RESOLVE, resolve);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &append_body);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body);
  if (trust == Trust::SharedStore) {
    http::use_shared_trust_store(easy, trusted_bundle());
  } else {
    curl_easy_setopt(easy, CURLOPT_CAINFO, trusted_bundle().c_str());
    curl_easy_setopt(easy, CURLOPT_CAPATH, static_cast<const char*>(nullptr));
  }
  long status = 0;
  const bool done = curl_easy_perform(easy) == CURLE_OK &&
                    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK;
  curl_easy_cleanup(easy);
  curl_slist_free_all(resolve);
  return done && status == 200 && body == "hello";
}

void BM_RelayCallAgainstLibcurl(benchmark::State& state) {
  const auto trust = static_cast<Trust>(state.range(0));
  const std::string url = server().url("/entrez/eutils/text");
  auto baseline = [&] {
    if (!libcurl_call(url, trust)) state.SkipWithError("the libcurl call failed");
  };
  relay(state, url, "hello");  // the shared store read before timing, as in a running program
  compare(state, "relay", [&] { relay(state, url, "hello"); },
          trust == Trust::SharedStore ? "libcurl_same_options" : "libcurl_bundle_per_handle", baseline);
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
  compare(state, "relay", [&] { relay(state, url, "hello"); }, "curl_command", command);
}

// The memory figure comes first, before other runs raise the process's peak.
BENCHMARK(BM_RelayRefuses100MiBBody)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Relay64CallsAtOnceAgainstOne)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RelayCallAgainstLibcurl)
    ->ArgName("bundle_per_handle")->Arg(static_cast<int>(Trust::SharedStore))->Arg(static_cast<int>(Trust::BundlePerHandle))
    ->Iterations(100)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RelayCallAgainstCurlCommand)->Iterations(50)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace velkor

int main(int argc, char** argv) {
  velkor::testkit::prepare_process();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
}
