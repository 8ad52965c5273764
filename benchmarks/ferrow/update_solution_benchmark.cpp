// computeUpdateSolution on releases of 10,000, 100,000 and 1,000,000 files
// in folders of 100, with 10 % of the entries changed: a tenth of those
// each removed or added, the rest split between new content (a delete and
// an add) and a new executable flag. The releases are built before timing.
//
// BM_UpdateSolution/<n> times one size, repeatedly, so a small size runs
// from the CPU caches. BM_UpdateSolutionGrowth times all three sizes in each
// iteration, each starting with cold caches, keeps the fastest run of each
// and gives, side by side, the measured growth from one size to the next
// ("growth_100k", "growth_1M") and over the whole range ("growth_10k_1M"),
// beside what n log n would give ("nlogn_..."); a measured growth at or
// below its n log n figure means the computation grows no faster.
//
//   build/benchmarks/update_solution_benchmark

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ferrow/ReleaseModel.h"
#include "ferrow/UpdateSolution.h"
#include "filesystem/path.h"

namespace ferrow {
namespace {

using brenik::filesystem::path;

constexpr int FILES_PER_FOLDER = 100;

std::string sha1Text(unsigned long long n) {
  std::string text = std::to_string(n);
  return std::string(40 - text.size(), '0') + text;
}

struct release_pair {
  release current;
  release wanted;
};

void addFile(release& r, const path& p, const std::string& sha, bool executable,
             std::uint64_t size) {
  r.files[p] = file_entry{sha, executable, size};
  r.sources[sha].insert(
      source_entry{SOURCE_KIND_DOWNLOAD, CompressionType::Raw, sha, "https://cdn.test/" + sha, size});
}

std::unique_ptr<release_pair> makePair(int count) {
  auto pair = std::make_unique<release_pair>();
  pair->current.directories.insert(path());
  pair->wanted.directories.insert(path());
  for (int i = 0; i < count; ++i) {
    const path folder = path::fromUnixyPath("lib/d" + std::to_string(i / FILES_PER_FOLDER));
    const path file = folder / ("f" + std::to_string(i) + ".bin");
    const std::uint64_t size = 1000 + i % 5000;
    const int changed = i % 100;  // below 10: this entry changes
    if (changed != 0) {
      pair->current.directories.insert(folder.parent_path());
      pair->current.directories.insert(folder);
      pair->current.files[file] = file_entry{sha1Text(i), false, size};
    }
    if (changed == 1) continue;  // removed in the wanted release
    pair->wanted.directories.insert(folder.parent_path());
    pair->wanted.directories.insert(folder);
    const bool newContent = changed >= 2 && changed < 6;
    const bool newFlag = changed >= 6 && changed < 10;
    addFile(pair->wanted, file, sha1Text(newContent ? count + i : i), newFlag, size);
  }
  return pair;
}

const release_pair& pairOf(int count) {
  static std::map<int, std::unique_ptr<release_pair>> pairs;
  auto& pair = pairs[count];
  if (!pair) pair = makePair(count);
  return *pair;
}

const path STAGING = path::fromUnixyPath("/var/staging");

// Reads and writes a buffer far larger than the CPU caches, so that every
// size starts with its releases out of the caches: otherwise the small
// sizes run from the caches and the large ones from memory, and the growth
// measured is the memory hierarchy's rather than the computation's.
void evictCaches() {
  static std::vector<char> buffer(std::size_t{512} << 20, 1);
  for (std::size_t i = 0; i < buffer.size(); i += 64) buffer[i] = static_cast<char>(buffer[i] + 1);
  benchmark::ClobberMemory();
}

double secondsToSolve(const release_pair& pair) {
  evictCaches();
  const auto start = std::chrono::steady_clock::now();
  const update_solution solution = computeUpdateSolution(STAGING, pair.current, pair.wanted);
  benchmark::DoNotOptimize(solution.operations.data());
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_UpdateSolution(benchmark::State& state) {
  const release_pair& pair = pairOf(static_cast<int>(state.range(0)));
  std::size_t operations = 0;
  for (auto _ : state) {
    const update_solution solution = computeUpdateSolution(STAGING, pair.current, pair.wanted);
    operations = solution.operations.size();
    benchmark::DoNotOptimize(solution.operations.data());
  }
  state.counters["operations"] = static_cast<double>(operations);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

double nLogN(double n) { return n * std::log(n); }

void BM_UpdateSolutionGrowth(benchmark::State& state) {
  const release_pair& small = pairOf(10000);
  const release_pair& medium = pairOf(100000);
  const release_pair& large = pairOf(1000000);
  // The fastest of the runs: on a shared machine the others carry the
  // neighbours' noise.
  double t10k = 1e9, t100k = 1e9, t1M = 1e9;
  for (auto _ : state) {
    t10k = std::min(t10k, secondsToSolve(small));
    t100k = std::min(t100k, secondsToSolve(medium));
    t1M = std::min(t1M, secondsToSolve(large));
  }
  state.counters["ms_10k"] = 1000 * t10k;
  state.counters["ms_100k"] = 1000 * t100k;
  state.counters["ms_1M"] = 1000 * t1M;
  state.counters["growth_100k"] = t100k / t10k;
  state.counters["nlogn_100k"] = nLogN(1e5) / nLogN(1e4);
  state.counters["growth_1M"] = t1M / t100k;
  state.counters["nlogn_1M"] = nLogN(1e6) / nLogN(1e5);
  state.counters["growth_10k_1M"] = t1M / t10k;
  state.counters["nlogn_10k_1M"] = nLogN(1e6) / nLogN(1e4);
}

BENCHMARK(BM_UpdateSolution)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UpdateSolutionGrowth)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
}  // namespace ferrow

BENCHMARK_MAIN();
