// Installer download figures, each against a baseline of the same run: a 256 MiB
// installer on loopback by the updater against the curl command line writing the same
// body to the same folder, and the peak memory that the download adds to the process
// that runs it (the UI process, in the program). The server runs in a child process of
// its own, so that its buffers do not count.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>

#include "bench_support.hpp"
#include "fake_shell.hpp"
#include "support/routes.hpp"
#include "support/test_pki.hpp"
#include "temp_folder.hpp"
#include "updater/download.hpp"

namespace velkor {
namespace {

constexpr std::uint64_t installer_size = 256ull * 1024 * 1024;

struct ServerProcess {
  pid_t pid = 0;
  int port = 0;
  std::string ca_file;
};

// This program again with --serve: the test server, which prints its port and CA file.
ServerProcess& server() {
  static ServerProcess process = [] {
    int out[2];
    if (pipe(out) != 0) std::abort();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    char serve[] = "--serve";
    char* argv[] = {self.data(), serve, nullptr};
    ServerProcess p;
    if (posix_spawn(&p.pid, self.c_str(), &actions, nullptr, argv, environ) != 0) std::abort();
    close(out[1]);
    std::string line;
    char c = 0;
    while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
    close(out[0]);
    std::istringstream(line) >> p.port >> p.ca_file;
    if (p.port == 0) std::abort();
    return p;
  }();
  return process;
}

std::string installer_url() {
  return "https://eutils.ncbi.nlm.nih.gov:" + std::to_string(server().port) + "/entrez/eutils/size/" +
         std::to_string(installer_size);
}

DownloadSettings settings() {
  const std::string resolve = "eutils.ncbi.nlm.nih.gov:" + std::to_string(server().port) + ":127.0.0.1";
  return {{server().ca_file, {resolve}}};
}

// One run of "upd_start" from an offered, not yet downloaded update.
void download(benchmark::State& state, testing::FakeShell& shell) {
  {
    std::lock_guard lock(shell.app().update_lock);
    shell.app().update = UpdateState{};
    shell.app().update.info = UpdateInfo{"1.3.0", "", installer_url(), installer_size};
  }
  const Json answer = download_update(shell, settings());
  if (answer != Json{{"ok", true}, {"ready", true}}) state.SkipWithError(("download: " + answer.dump()).c_str());
}

bool curl_command(const std::filesystem::path& target) {
  const std::string resolve = "eutils.ncbi.nlm.nih.gov:" + std::to_string(server().port) + ":127.0.0.1";
  return bench::run_curl({"-sS", "--fail", "--http1.1", "--noproxy", "*", "-H", "Cache-Control: no-store", "-o",
                          target.string(), "--cacert", server().ca_file, "--resolve", resolve, installer_url()});
}

long status_kib(const std::string& field) {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
  }
  return -1;
}

void BM_DownloadPeakMemoryGrowth(benchmark::State& state) {
  testing::TempFolder folder;
  testing::FakeShell shell;
  shell.data_dir = folder.path();
  shell.windows["update"] = {};
  download(state, shell);  // TLS, the folder and the allocator warmed up
  double worst_mib = 0;
  for (auto _ : state) {
    // Resets the peak to the present size, so the peak afterwards is this run's.
    std::ofstream("/proc/self/clear_refs") << "5";
    const long before = status_kib("VmRSS");
    download(state, shell);
    worst_mib = std::max(worst_mib, static_cast<double>(status_kib("VmHWM") - before) / 1024.0);
  }
  state.counters["peak_growth_MiB"] = worst_mib;
}

void BM_DownloadAgainstCurlCommand(benchmark::State& state) {
  testing::TempFolder folder;
  testing::FakeShell shell;
  shell.data_dir = folder.path();
  const auto curl_target = folder.path() / "curl-copy";
  double ours = 0, curl = 0;
  for (auto _ : state) {
    curl += bench::seconds_of([&] {
      if (!curl_command(curl_target)) state.SkipWithError("the curl command failed");
    });
    ours += bench::seconds_of([&] { download(state, shell); });
  }
  const double runs = static_cast<double>(state.iterations());
  const double mib = static_cast<double>(installer_size) / (1024.0 * 1024.0);
  state.counters["updater_MiB_per_s"] = mib * runs / ours;
  state.counters["curl_MiB_per_s"] = mib * runs / curl;
  state.counters["throughput_ratio"] = curl / ours;  // the updater's throughput / curl's
}

BENCHMARK(BM_DownloadPeakMemoryGrowth)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DownloadAgainstCurlCommand)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

int serve() {
  velkor::testkit::HttpsServer server(velkor::testkit::install_test_routes);
  // SIGTERM ends the wait, and the return removes the test authority's folder.
  struct sigaction on_term {};
  on_term.sa_handler = [](int) {};
  sigaction(SIGTERM, &on_term, nullptr);
  std::cout << server.port() << ' ' << velkor::testkit::test_pki().ca_file << std::endl;
  pause();
  return 0;
}

}  // namespace
}  // namespace velkor

int main(int argc, char** argv) {
  velkor::testkit::prepare_process();
  if (argc == 2 && std::string(argv[1]) == "--serve") return velkor::serve();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  kill(velkor::server().pid, SIGTERM);
  waitpid(velkor::server().pid, nullptr, 0);
}
