#pragma once
// What the benchmarks share: timing a piece of work, comparing it with a baseline over
// rounds, and running the curl tool.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

extern char** environ;

namespace velkor::bench {

template <class Work>
double seconds_of(Work work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

inline double median_of(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// Sets the counters NAME_min, NAME_median and NAME_max: one figure alone would hide how
// far the rounds stray from it.
inline void report_spread(benchmark::State& state, const std::string& name, const std::vector<double>& values) {
  if (values.empty()) return;
  state.counters[name + "_min"] = *std::min_element(values.begin(), values.end());
  state.counters[name + "_median"] = median_of(values);
  state.counters[name + "_max"] = *std::max_element(values.begin(), values.end());
}

// Each benchmark iteration is one round that times the subject and its baseline, each
// `calls` times in a row; which of the two goes first alternates, so neither always finds
// the caches the other left. Reports the median milliseconds of one call of each and the
// spread of the rounds' ratio `ratio_name`, which `ratio_of(subject_seconds,
// baseline_seconds)` gives.
template <class Subject, class Baseline, class RatioOf>
void compare_in_rounds(benchmark::State& state, int calls, const std::string& subject_name, Subject subject,
                       const std::string& baseline_name, Baseline baseline, const std::string& ratio_name,
                       RatioOf ratio_of) {
  auto time_calls = [calls](auto& work) {
    return seconds_of([&] {
      for (int i = 0; i < calls; ++i) work();
    });
  };
  std::vector<double> subject_ms, baseline_ms, ratios;
  bool baseline_first = true;
  for (auto _ : state) {
    double subject_seconds = 0, baseline_seconds = 0;
    if (baseline_first) baseline_seconds = time_calls(baseline);
    subject_seconds = time_calls(subject);
    if (!baseline_first) baseline_seconds = time_calls(baseline);
    baseline_first = !baseline_first;
    subject_ms.push_back(subject_seconds * 1000 / calls);
    baseline_ms.push_back(baseline_seconds * 1000 / calls);
    ratios.push_back(ratio_of(subject_seconds, baseline_seconds));
  }
  state.counters[subject_name + "_ms"] = median_of(subject_ms);
  state.counters[baseline_name + "_ms"] = median_of(baseline_ms);
  report_spread(state, ratio_name, ratios);
}

// Runs `curl` (from PATH) with `args` and waits for it; true when it exits with 0.
inline bool run_curl(std::vector<std::string> args) {
  args.insert(args.begin(), "curl");
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t child = 0;
  if (posix_spawnp(&child, "curl", nullptr, nullptr, argv.data(), environ) != 0) return false;
  int status = 0;
  return waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace velkor::bench
