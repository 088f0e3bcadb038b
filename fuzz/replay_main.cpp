// Runs a libFuzzer target without libFuzzer, for builds with any compiler: every file of
// the given folders, then a fixed number of mutations of each (flips, inserts, deletes,
// splices), from a fixed seed so that a failure repeats. An input that makes the target
// abort is written to "replay-crash" in the working folder.
#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

constexpr int mutations_per_seed = 20000;

const std::string* current_input = nullptr;

extern "C" void save_current_input(int) {
  const int fd = ::open("replay-crash", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd >= 0 && current_input != nullptr) {
    [[maybe_unused]] const auto written = ::write(fd, current_input->data(), current_input->size());
    ::close(fd);
  }
  std::signal(SIGABRT, SIG_DFL);
}

void run(const std::string& input) {
  current_input = &input;
  LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
  current_input = nullptr;
}

std::string mutate(std::string input, const std::vector<std::string>& seeds, std::mt19937& random) {
  auto pick = [&random](std::size_t bound) { return bound == 0 ? 0 : random() % bound; };
  const int steps = 1 + static_cast<int>(pick(4));
  for (int step = 0; step < steps; ++step) {
    switch (pick(5)) {
      case 0:
        if (!input.empty()) input[pick(input.size())] ^= static_cast<char>(1u << pick(8));
        break;
      case 1: input.insert(pick(input.size() + 1), 1, static_cast<char>(pick(256))); break;
      case 2:
        if (!input.empty()) input.erase(pick(input.size()), 1 + pick(8));
        break;
      case 3: {  // a piece of another seed
        const std::string& other = seeds[pick(seeds.size())];
        const std::size_t from = pick(other.size());
        input.insert(pick(input.size() + 1), other.substr(from, 1 + pick(32)));
        break;
      }
      default: input.resize(pick(input.size() + 1)); break;
    }
  }
  return input;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> seeds;
  for (int i = 1; i < argc; ++i) {
    for (const auto& entry : std::filesystem::directory_iterator(argv[i])) {
      std::ifstream in(entry.path(), std::ios::binary);
      seeds.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
  }
  if (seeds.empty()) {
    std::fprintf(stderr, "replay: no seeds in the given folders\n");
    return 1;
  }
  std::signal(SIGABRT, save_current_input);
  std::mt19937 random(20261212);
  for (const std::string& seed : seeds) {
    run(seed);
    for (int i = 0; i < mutations_per_seed; ++i) run(mutate(seed, seeds, random));
  }
  std::printf("replayed %zu seeds and %d mutations of each\n", seeds.size(), mutations_per_seed);
  return 0;
}
