// Building the wanted release from release-manifest texts: an 8 MB manifest
// of realistic shape (written by tests/support/ferrow/make_manifests.py),
// 2,000 links whose targets each pass three times through the next link,
// and 1,000 keys of 4,000 bytes that share no folder.
//
// Every allocation of this program is counted, so each benchmark also
// gives "peak_heap_bytes", the most heap the build held at once beyond what
// was held before it, beside "text_bytes", the manifest's size. The
// counting costs every benchmark alike; the reading benchmark
// (manifest_read_benchmark) runs without it.
//
//   build/benchmarks/release_build_benchmark

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <new>
#include <optional>
#include <string>

#include "common/ferrow/manifest_text.h"
#include "ferrow/Manifests.h"
#include "ferrow/ReleaseModel.h"
#include "ferrow/realistic_manifest.h"
#include "logging/Internal.h"

namespace {

std::atomic<std::int64_t> heldBytes{0};
std::atomic<std::int64_t> mostHeldBytes{0};

void* counted(void* block) {
  if (block == nullptr) throw std::bad_alloc();
  const std::int64_t held =
      heldBytes += static_cast<std::int64_t>(malloc_usable_size(block));
  std::int64_t most = mostHeldBytes.load();
  while (held > most && !mostHeldBytes.compare_exchange_weak(most, held)) {
  }
  return block;
}

// The compiler sees this free() inlined where `new` allocated and takes it
// for a mismatch; here `new` is malloc().
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void uncounted(void* block) noexcept {
  if (block == nullptr) return;
  heldBytes -= static_cast<std::int64_t>(malloc_usable_size(block));
  std::free(block);
}
#pragma GCC diagnostic pop

}  // namespace

void* operator new(std::size_t size) { return counted(std::malloc(std::max<std::size_t>(size, 1))); }
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* block) noexcept { uncounted(block); }
void operator delete[](void* block) noexcept { uncounted(block); }
void operator delete(void* block, std::size_t) noexcept { uncounted(block); }
void operator delete[](void* block, std::size_t) noexcept { uncounted(block); }

namespace ferrow {
namespace {

constexpr int REALISTIC_MIN_BYTES = 8 * 1000 * 1000;

// 50 chains of 40 links; a longer chain would be refused.
std::string linkChainsText() {
  std::string members;
  for (int chain = 0; chain < 50; ++chain) {
    if (chain > 0) members += ", ";
    members += testing::linkChain("C" + std::to_string(chain) + "L", 40, "@/../@/../@");
  }
  return testing::releaseText(members);
}

// Builds the release of `text` (parsed once, before timing) and reports
// whether it was `valid` as expected.
void buildRelease(benchmark::State& state, const std::string& text, bool valid) {
  init();
  // The log would keep every line in memory until a file opens.
  logging::setLogHandler([](std::string_view) {});
  const std::optional<ReleaseManifest> manifest = readReleaseManifest(text);
  if (!manifest) {
    state.SkipWithError("the manifest was not read");
    return;
  }
  std::int64_t peak = 0;
  for (auto _ : state) {
    const std::int64_t before = heldBytes.load();
    mostHeldBytes = before;
    const release r = release::fromFerrowManifest(*manifest, text.size());
    peak = std::max(peak, mostHeldBytes.load() - before);
    if (r.valid != valid) {
      state.SkipWithError("the release was decided otherwise");
      break;
    }
  }
  state.counters["text_bytes"] = static_cast<double>(text.size());
  state.counters["peak_heap_bytes"] = static_cast<double>(peak);
}

void BM_RealisticRelease(benchmark::State& state) {
  buildRelease(state, benchmarks::realisticReleaseManifest(REALISTIC_MIN_BYTES), true);
}

void BM_LinksThroughTheNextLink(benchmark::State& state) {
  buildRelease(state, linkChainsText(), true);
}

void BM_KeysSharingNoFolder(benchmark::State& state) {
  // The line of the refusal would be written once per iteration.
  std::cerr.setstate(std::ios::badbit);
  buildRelease(state, testing::releaseText(testing::deepKeys(1000)), false);
  std::cerr.clear();
}

BENCHMARK(BM_RealisticRelease)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(5.0);
BENCHMARK(BM_LinksThroughTheNextLink)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_KeysSharingNoFolder)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace ferrow

BENCHMARK_MAIN();
