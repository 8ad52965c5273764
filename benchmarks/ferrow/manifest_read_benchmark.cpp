// Reading an 8 MB release manifest (written by
// tests/support/ferrow/make_manifests.py) through the reflection reader,
// beside the JSON library parsing the same text with the same settings.
//
// Each iteration times both; the benchmark's own time is their sum. The
// counters give each one's time per iteration, "reflected_ms" (the parse
// plus filling the records) and "jsoncpp_ms", and "reflected/jsoncpp", the
// ratio of the two totals.
//
//   build/benchmarks/manifest_read_benchmark

#include <benchmark/benchmark.h>
#include <json/reader.h>
#include <json/value.h>

#include <chrono>
#include <memory>
#include <string>

#include "ferrow/Manifests.h"
#include "ferrow/realistic_manifest.h"
#include "logging/Internal.h"

namespace ferrow {
namespace {

constexpr int MIN_BYTES = 8 * 1000 * 1000;

bool jsoncppParse(const std::string& text) {
  Json::CharReaderBuilder builder;
  builder["rejectDupKeys"] = true;
  const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value value;
  std::string errors;
  return reader->parse(text.data(), text.data() + text.size(), &value, &errors);
}

void BM_ReleaseManifestRead(benchmark::State& state) {
  init();
  // The log would keep every line in memory until a file opens.
  logging::setLogHandler([](std::string_view) {});
  const std::string text = benchmarks::realisticReleaseManifest(MIN_BYTES);
  std::chrono::duration<double> reflected{0}, plain{0};
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const auto manifest = readReleaseManifest(text);
    const auto middle = std::chrono::steady_clock::now();
    const bool parsed = jsoncppParse(text);
    const auto end = std::chrono::steady_clock::now();
    if (!manifest || !parsed) {
      state.SkipWithError("the generated manifest was refused");
      break;
    }
    benchmark::DoNotOptimize(manifest->files.get().size());
    reflected += middle - start;
    plain += end - middle;
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  state.counters["bytes"] = static_cast<double>(text.size());
  const auto perIteration = [](std::chrono::duration<double> total) {
    return benchmark::Counter(total.count() * 1000, benchmark::Counter::kAvgIterations);
  };
  state.counters["reflected_ms"] = perIteration(reflected);
  state.counters["jsoncpp_ms"] = perIteration(plain);
  state.counters["reflected/jsoncpp"] = plain.count() > 0 ? reflected.count() / plain.count() : 0;
}

BENCHMARK(BM_ReleaseManifestRead)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(5.0);

}  // namespace
}  // namespace ferrow

BENCHMARK_MAIN();
