// Folder inspection beside the shell tools doing the same work on the same
// tree in the same iteration:
//   - hashing every file: fromInspectedFolder against
//     `find DIR -type f -print0 | xargs -0 -P8 sha1sum`, on a tree of 5,000
//     files of mixed sizes (64 bytes to 4 MiB) plus one 1 GiB file, and on a
//     tree of 20,000 small files (512 bytes to 8 KiB);
//   - nothing changed since the last run: fromInspectedFolderWithPersistentCache
//     with a warm cache file against a bare `find DIR -type f`.
// The trees are written once, and every tool runs once before timing, so
// the page cache is warm for all of them: the figures compare the work, not
// the disk.
//
// The benchmark's own time is ours; "tool_s" is the tool's time per
// iteration and "x_tool" the tool's time over ours (above 1: we are faster).
// The tools' times include starting their processes.
//
//   build/benchmarks/folder_inspection_benchmark

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <system_error>

#include "ferrow/ReleaseModel.h"
#include "filesystem/posix_filesystem.h"
#include "support/filesystem/temp_dir.h"

namespace ferrow {
namespace {

constexpr std::size_t LARGE_FILE_BYTES = std::size_t{1} << 30;
constexpr int MIXED_FILE_COUNT = 5000;
constexpr int SMALL_FILE_COUNT = 20000;
constexpr int FILES_PER_FOLDER = 100;

// Bytes that no step can shortcut.
std::string noise(std::size_t n, unsigned seed) {
  std::string bytes(n, '\0');
  unsigned x = seed * 2654435761u + 1;
  for (std::size_t i = 0; i < n; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    bytes[i] = static_cast<char>(x);
  }
  return bytes;
}

// A tree of `count` files spread over folders of FILES_PER_FOLDER, each
// file's size from `sizeOf(i)`, cut from one pool of noise.
template <typename SizeOf>
void writeTree(const brenik::test::temp_dir& dir, int count, SizeOf sizeOf) {
  const std::string pool = noise(std::size_t{8} << 20, 3);
  for (int i = 0; i < count; ++i) {
    const std::size_t size = sizeOf(i);
    const std::string name =
        "d" + std::to_string(i / FILES_PER_FOLDER) + "/f" + std::to_string(i);
    dir.write(name, pool.substr((i * 4099u) % (pool.size() - size), size));
  }
}

// Sizes spread over five orders of magnitude, most files small.
std::size_t mixedSize(int i) {
  const std::size_t steps[] = {64, 700, 4096, 30000, 250000, 4u << 20};
  const int pick = (i * 7919) % 100;
  const int step = pick < 40 ? 0 : pick < 70 ? 1 : pick < 88 ? 2 : pick < 97 ? 3 : pick < 99 ? 4 : 5;
  return steps[step] + static_cast<std::size_t>(i % 97);
}

std::size_t smallSize(int i) { return 512 + (i * 7919u) % (8192 - 512 + 1); }

const brenik::test::temp_dir& mixedTree() {
  static brenik::test::temp_dir dir;
  static const bool written = [] {
    writeTree(dir, MIXED_FILE_COUNT, mixedSize);
    const std::string chunk = noise(std::size_t{1} << 24, 1);
    std::ofstream out((dir / "large.bin").toUnixyPath(), std::ios::binary);
    for (std::size_t done = 0; done < LARGE_FILE_BYTES; done += chunk.size()) {
      out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    }
    return true;
  }();
  (void)written;
  return dir;
}

const brenik::test::temp_dir& smallTree() {
  static brenik::test::temp_dir dir;
  static const bool written = [] {
    writeTree(dir, SMALL_FILE_COUNT, smallSize);
    return true;
  }();
  (void)written;
  return dir;
}

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Seconds the shell command takes; negative when it fails.
double timeCommand(const std::string& command) {
  const auto start = std::chrono::steady_clock::now();
  if (std::system(command.c_str()) != 0) return -1;
  return secondsSince(start);
}

std::string hashCommand(const brenik::filesystem::path& tree) {
  return "find '" + tree.toUnixyPath() +
         "' -type f -print0 | xargs -0 -P8 sha1sum > /dev/null";
}

std::string walkCommand(const brenik::filesystem::path& tree) {
  return "find '" + tree.toUnixyPath() + "' -type f > /dev/null";
}

// Times `inspect` and `command` side by side in every iteration.
template <typename Inspect>
void runBesideCommand(benchmark::State& state, Inspect inspect, const std::string& command) {
  // Warm-up: both read the whole tree once before timing.
  if (!inspect() || timeCommand(command) < 0) {
    state.SkipWithError("the warm-up failed");
    return;
  }
  double ours = 0, tool = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const bool valid = inspect();
    const double ourSeconds = secondsSince(start);
    const double toolSeconds = timeCommand(command);
    if (!valid || toolSeconds < 0) {
      state.SkipWithError("an inspection or the tool failed");
      break;
    }
    state.SetIterationTime(ourSeconds);
    ours += ourSeconds;
    tool += toolSeconds;
  }
  state.counters["tool_s"] = benchmark::Counter(tool, benchmark::Counter::kAvgIterations);
  state.counters["x_tool"] = ours > 0 ? tool / ours : 0;
}

void inspectAgainstSha1sum(benchmark::State& state, const brenik::test::temp_dir& tree) {
  brenik::filesystem::posix_filesystem fs;
  runBesideCommand(
      state,
      [&] {
        std::error_code ec;
        return release::fromInspectedFolder(fs, tree.root(), ec).valid;
      },
      hashCommand(tree.root()));
  state.SetLabel("vs find | xargs -P8 sha1sum");
}

void inspectWithWarmCache(benchmark::State& state, const brenik::test::temp_dir& tree) {
  brenik::filesystem::posix_filesystem fs;
  brenik::test::temp_dir cacheFolder;
  const brenik::filesystem::path cache = cacheFolder / "sha1cache";
  runBesideCommand(
      state,
      [&] {
        std::error_code ec;
        return release::fromInspectedFolderWithPersistentCache(fs, tree.root(), cache, ec)
            .valid;
      },
      walkCommand(tree.root()));
  state.SetLabel("vs find -type f");
}

void BM_InspectMixedTree(benchmark::State& state) { inspectAgainstSha1sum(state, mixedTree()); }
void BM_InspectSmallFiles(benchmark::State& state) { inspectAgainstSha1sum(state, smallTree()); }
void BM_InspectMixedTreeWarmCache(benchmark::State& state) {
  inspectWithWarmCache(state, mixedTree());
}
void BM_InspectSmallFilesWarmCache(benchmark::State& state) {
  inspectWithWarmCache(state, smallTree());
}

BENCHMARK(BM_InspectMixedTree)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_InspectSmallFiles)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_InspectMixedTreeWarmCache)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);
BENCHMARK(BM_InspectSmallFilesWarmCache)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

}  // namespace
}  // namespace ferrow

BENCHMARK_MAIN();
