// Installer download figures, each against a baseline of the same rounds: a 256 MiB
// installer on loopback by the updater against plain libcurl in this process writing the
// same body to a file in the same folder (the main baseline) and against the curl command
// line (which adds a process start), each ratio as its min, median and max over the
// rounds; and the peak memory that the download adds to the process that runs it (the UI
// process, in the program). The server runs in a child process of its own, so that its
// buffers do not count.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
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

std::string resolve_entry() { return "eutils.ncbi.nlm.nih.gov:" + std::to_string(server().port) + ":127.0.0.1"; }

DownloadSettings settings() { return {{server().ca_file, {resolve_entry()}}}; }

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

// The same GET by plain libcurl, with the request the updater sends, the body written
// to `target` by libcurl's default writer (fwrite).
bool libcurl_download(const std::filesystem::path& target) {
  std::FILE* out = std::fopen(target.c_str(), "wb");
  if (out == nullptr) return false;
  CURL* easy = curl_easy_init();
  curl_slist* resolve = curl_slist_append(nullptr, resolve_entry().c_str());
  curl_slist* headers = curl_slist_append(nullptr, "Cache-Control: no-store");
  const std::string url = installer_url();
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(easy, CURLOPT_RESOLVE, resolve);
  curl_easy_setopt(easy, CURLOPT_CAINFO, server().ca_file.c_str());
  curl_easy_setopt(easy, CURLOPT_CAPATH, static_cast<const char*>(nullptr));
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, out);
  long status = 0;
  curl_off_t received = 0;
  const bool done = curl_easy_perform(easy) == CURLE_OK &&
                    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK &&
                    curl_easy_getinfo(easy, CURLINFO_SIZE_DOWNLOAD_T, &received) == CURLE_OK;
  curl_easy_cleanup(easy);
  curl_slist_free_all(headers);
  curl_slist_free_all(resolve);
  const bool closed = std::fclose(out) == 0;
  return done && closed && status == 200 && static_cast<std::uint64_t>(received) == installer_size;
}

bool curl_command(const std::filesystem::path& target) {
  return bench::run_curl({"-sS", "--fail", "--http1.1", "--noproxy", "*", "-H", "Cache-Control: no-store", "-o",
                          target.string(), "--cacert", server().ca_file, "--resolve", resolve_entry(),
                          installer_url()});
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

enum class Baseline { Libcurl, CurlCommand };

// Rounds of one download by the updater and one by the baseline, into the same folder.
// The ratio is the updater's throughput over the baseline's (below 1: the updater is slower).
void BM_DownloadAgainst(benchmark::State& state) {
  const auto which = static_cast<Baseline>(state.range(0));
  testing::TempFolder folder;
  testing::FakeShell shell;
  shell.data_dir = folder.path();
  const auto copy = folder.path() / "baseline-copy";
  auto baseline = [&] {
    // A new file each round, as the updater writes a new partial file: ext4 starts writing
    // out a file that was truncated and written again as soon as it is closed (its
    // auto_da_alloc), a cost the updater never pays.
    std::error_code ignored;
    std::filesystem::remove(copy, ignored);
    const bool done = which == Baseline::Libcurl ? libcurl_download(copy) : curl_command(copy);
    if (!done) state.SkipWithError("the baseline download failed");
  };
  download(state, shell);  // TLS, the folder and the allocator warmed up
  baseline();
  bench::compare_in_rounds(state, 1, "updater", [&] { download(state, shell); },
                           which == Baseline::Libcurl ? "libcurl" : "curl_command", baseline, "throughput_ratio",
                           [](double updater_seconds, double baseline_seconds) { return baseline_seconds / updater_seconds; });
  // The updater's median round as a throughput.
  const double mib = static_cast<double>(installer_size) / (1024.0 * 1024.0);
  state.counters["updater_MiB_per_s"] = mib * 1000 / state.counters["updater_ms"].value;
}

BENCHMARK(BM_DownloadPeakMemoryGrowth)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
// Iterations are rounds.
BENCHMARK(BM_DownloadAgainst)
    ->ArgName("curl_command")->Arg(static_cast<int>(Baseline::Libcurl))->Arg(static_cast<int>(Baseline::CurlCommand))
    ->Iterations(9)->Unit(benchmark::kMillisecond)->UseRealTime();

int serve() {
  // SIGTERM ends the wait, and the return removes the test authority's folder. It is held
  // back from before the server's threads start (they inherit the mask) until the wait takes
  // it: one sent as soon as the port is printed cannot slip in before the wait and be lost.
  sigset_t term;
  sigemptyset(&term);
  sigaddset(&term, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &term, nullptr);
  velkor::testkit::HttpsServer server(velkor::testkit::install_test_routes);
  std::cout << server.port() << ' ' << velkor::testkit::test_pki().ca_file << std::endl;
  int signal_number = 0;
  sigwait(&term, &signal_number);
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
