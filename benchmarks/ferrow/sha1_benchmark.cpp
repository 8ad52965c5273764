// SHA-1 of files, beside `openssl sha1` and `sha1sum` hashing the same files
// in the same iteration: one 1 GiB file, and 10,000 small files (512 bytes
// to 8 KiB) hashed one after the other. The files are written once and are
// in the page cache for every tool, so the figures compare hashing and file
// reading, not the disk.
//
// Each iteration times all three. The benchmark's own time is ours; the
// counters give each tool's time per iteration and the speed ratios
// "x_openssl" and "x_sha1sum" (the tool's time over ours: above 1 means we
// are faster). The argument picks the compression variant: 0 the one chosen
// for this CPU, 1 the portable one. The tools' times include starting their
// process.
//
//   build/benchmarks/sha1_benchmark

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "ferrow/SHA1.h"
#include "ferrow/SHA1Blocks.h"
#include "ferrow/SHA1BlocksTesting.h"
#include "support/filesystem/temp_dir.h"

namespace ferrow {
namespace {

constexpr std::size_t LARGE_FILE_BYTES = std::size_t{1} << 30;
constexpr int SMALL_FILE_COUNT = 10000;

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

// The files of one benchmark, the list of their names (one a line) and the
// folder they are in.
struct FileSet {
  brenik::test::temp_dir dir;
  std::vector<std::string> paths;

  std::string listFile() const { return (dir / "list").toUnixyPath(); }

  void writeList() const {
    std::ofstream list(listFile());
    for (const std::string& p : paths) list << p << "\n";
  }
};

// Made on first use and removed when the program ends.
const FileSet& largeFile() {
  static FileSet files;
  static const bool written = [] {
    const std::string chunk = noise(std::size_t{1} << 24, 1);
    const std::string name = (files.dir / "large.bin").toUnixyPath();
    std::ofstream out(name, std::ios::binary);
    for (std::size_t written = 0; written < LARGE_FILE_BYTES;
         written += chunk.size()) {
      out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    }
    files.paths.push_back(name);
    files.writeList();
    return true;
  }();
  (void)written;
  return files;
}

const FileSet& smallFiles() {
  static FileSet files;
  static const bool written = [] {
    const std::string pool = noise(1 << 20, 2);
    for (int i = 0; i < SMALL_FILE_COUNT; ++i) {
      const std::size_t size = 512 + (i * 7919u) % (8192 - 512 + 1);
      const std::string name = "f" + std::to_string(i);
      files.dir.write(name, pool.substr((i * 4099u) % (pool.size() - size),
                                        size));
      files.paths.push_back((files.dir / name).toUnixyPath());
    }
    files.writeList();
    return true;
  }();
  (void)written;
  return files;
}

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() -
                                       start)
      .count();
}

// Seconds the tool takes over every file of the list; negative on failure.
double timeTool(const std::string& tool, const FileSet& files) {
  const std::string command = "xargs -a '" + files.listFile() + "' " + tool +
                              " > /dev/null";
  const auto start = std::chrono::steady_clock::now();
  if (std::system(command.c_str()) != 0) return -1;
  return secondsSince(start);
}

void runAgainstTools(benchmark::State& state, const FileSet& files,
                     std::size_t bytes) {
  const sha1_blocks::BlockFunction saved = sha1_blocks::active();
  if (state.range(0) == 1) sha1_blocks::setActive(sha1_blocks::portable);

  double ours = 0, openssl = 0, sha1sum = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    for (const std::string& p : files.paths) {
      benchmark::DoNotOptimize(SHA1::from_file(p));
    }
    const double ourSeconds = secondsSince(start);
    const double opensslSeconds = timeTool("openssl sha1", files);
    const double sha1sumSeconds = timeTool("sha1sum", files);
    if (opensslSeconds < 0 || sha1sumSeconds < 0) {
      state.SkipWithError("a tool failed");
      break;
    }
    state.SetIterationTime(ourSeconds);
    ours += ourSeconds;
    openssl += opensslSeconds;
    sha1sum += sha1sumSeconds;
  }
  sha1_blocks::setActive(saved);

  state.SetLabel(state.range(0) == 1 ? "portable" : "chosen for this CPU");
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes));
  state.counters["openssl_s"] =
      benchmark::Counter(openssl, benchmark::Counter::kAvgIterations);
  state.counters["sha1sum_s"] =
      benchmark::Counter(sha1sum, benchmark::Counter::kAvgIterations);
  state.counters["x_openssl"] = ours > 0 ? openssl / ours : 0;
  state.counters["x_sha1sum"] = ours > 0 ? sha1sum / ours : 0;
}

void BM_Sha1LargeFile(benchmark::State& state) {
  runAgainstTools(state, largeFile(), LARGE_FILE_BYTES);
}

void BM_Sha1SmallFiles(benchmark::State& state) {
  const FileSet& files = smallFiles();
  std::size_t bytes = 0;
  for (int i = 0; i < SMALL_FILE_COUNT; ++i) {
    bytes += 512 + (i * 7919u) % (8192 - 512 + 1);
  }
  runAgainstTools(state, files, bytes);
}

BENCHMARK(BM_Sha1LargeFile)
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK(BM_Sha1SmallFiles)
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

}  // namespace
}  // namespace ferrow

BENCHMARK_MAIN();
