// Relay figures, each against a baseline measured in the same run: one call against
// 64 at once, the relay against the curl command line, and the peak memory that a
// refused 100 MiB body adds.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <thread>
#include <vector>

#include "bench_support.hpp"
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

NcbiFetchOptions options() { return {ncbi_deadline, server().overrides()}; }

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
  auto many = [&] {
    std::vector<std::thread> calls;
    for (int i = 0; i < 64; ++i) calls.emplace_back([&] { relay(state, url, "slow"); });
    for (auto& call : calls) call.join();
  };
  compare(state, "64_calls", many, "one_call", [&] { relay(state, url, "slow"); });
}

// The same GET by the curl tool, trusting the test authority and reaching the same server.
bool curl_command(const std::string& url) {
  const std::string resolve = "eutils.ncbi.nlm.nih.gov:" + std::to_string(server().port()) + ":127.0.0.1";
  const std::string ca_file = testkit::test_pki().ca_file;
  return bench::run_curl({"-sS", "--fail", "--http1.1", "--noproxy", "*", "-o", "/dev/null", "--cacert", ca_file,
                          "--resolve", resolve, url});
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
BENCHMARK(BM_RelayCallAgainstCurlCommand)->Iterations(50)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace velkor

int main(int argc, char** argv) {
  velkor::testkit::prepare_process();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
}
