// Time and peak memory of `pellaro --image` on each careless or hostile input of the
// robustness test, one run each. Goal: every input under 30 s with a peak RSS under 2 GB, and
// a picture refused for its size under 1 s and 400 MB, since it is refused from its header.
// Usage: bench_hostile [path/to/pellaro] [benchmark flags]
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "support/hostile_inputs.h"
#include "support/process.h"

namespace fs = std::filesystem;

namespace {

struct Goal {
  double seconds;
  double peak_mb;
  const char* text;
};
constexpr Goal kRead{30.0, 2048.0, "over the goal: 30 s and 2 GB"};
constexpr Goal kRefusedForSize{1.0, 400.0, "over the goal of a refusal: 1 s and 400 MB"};

void run_one(benchmark::State& state, const std::string& program, const pellaro::support::HostileInput& input) {
  const Goal& goal = input.message.find("(imagen demasiado grande)") != std::string::npos ? kRefusedForSize : kRead;
  for (auto _ : state) {
    pellaro::support::ProcessOptions options;
    options.timeout = std::chrono::seconds(120);
    const auto r = pellaro::support::run_process({program, "--image", input.path}, options);
    state.SetIterationTime(r.seconds);
    const double peak_mb = static_cast<double>(r.peak_rss_kb) / 1024.0;
    state.counters["peak_rss_MB"] = peak_mb;
    state.counters["status"] = r.status;
    if (r.timed_out || r.seconds >= goal.seconds || peak_mb >= goal.peak_mb) {
      state.SkipWithError(goal.text);
    } else if (r.status != input.status) {
      state.SkipWithError(
          ("status " + std::to_string(r.status) + ", expected " + std::to_string(input.status)).c_str());
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::string program = PELLARO_BINARY_DIR "/pellaro";
  if (argc > 1 && argv[1][0] != '-') {
    program = argv[1];
    for (int i = 1; i + 1 < argc; ++i) argv[i] = argv[i + 1];
    --argc;
  }
  std::string tmpl = (fs::temp_directory_path() / "pellaro-hostile-XXXXXX").string();
  const fs::path dir = ::mkdtemp(tmpl.data());
  const auto inputs = pellaro::support::make_hostile_inputs(dir, PELLARO_SOURCE_DIR);
  for (const auto& input : inputs) {
    benchmark::RegisterBenchmark(input.name.c_str(), run_one, program, input)
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kSecond);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  fs::remove_all(dir);
  return 0;
}
