// Decoding a large LZMA-alone stream with the decoder, beside
// `xz -dc --format=lzma` decoding the same file; both write the decoded
// bytes to /dev/null.
//
// The stream is made once, from at least 200 MB of the system's own files
// (programs, libraries and data below /usr, which mix code, text and already
// compressed bytes much like release files), with `xz -1 --format=lzma`, and
// kept in the build folder for later runs. Each iteration times both; the
// benchmark's own time is the decoder's best, and the counters give xz's
// best and "speed_vs_xz", xz's best time over the decoder's (above 1 means
// the decoder is faster).
//
//   build/benchmarks/lzma_decoder_benchmark

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "ferrow/LZMADecoder.h"

namespace ferrow {
namespace {

namespace stdfs = std::filesystem;

constexpr std::uintmax_t kPlainBytes = 200u * 1000 * 1000;
constexpr std::size_t kReadSize = 64 * 1024;

// Concatenates regular files below /usr, in a fixed order, up to
// kPlainBytes.
bool writePlainData(const std::string& file) {
  std::vector<stdfs::path> sources;
  for (const char* root : {"/usr/lib", "/usr/share", "/usr/bin"}) {
    std::error_code error;
    for (stdfs::recursive_directory_iterator it(root, error), end;
         !error && it != end; it.increment(error)) {
      if (it->is_regular_file(error) && !it->is_symlink(error)) {
        sources.push_back(it->path());
      }
    }
  }
  std::sort(sources.begin(), sources.end());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  std::uintmax_t written = 0;
  std::vector<char> buffer(1 << 20);
  for (const stdfs::path& source : sources) {
    std::ifstream in(source, std::ios::binary);
    while (in && written < kPlainBytes) {
      in.read(buffer.data(), static_cast<std::streamsize>(std::min<std::uintmax_t>(
                                 buffer.size(), kPlainBytes - written)));
      out.write(buffer.data(), in.gcount());
      written += static_cast<std::uintmax_t>(in.gcount());
    }
    if (written >= kPlainBytes) break;
  }
  return out.good() && written == kPlainBytes;
}

// The compressed fixture's path, made on the first run.
std::string fixture() {
  const std::string folder = BRENIK_BENCHMARK_DATA_DIR;
  const std::string compressed = folder + "/usr_files.lzma";
  if (stdfs::exists(compressed)) return compressed;
  stdfs::create_directories(folder);
  const std::string plain = folder + "/usr_files";
  if (!writePlainData(plain)) return "";
  const std::string command = "xz -1 --format=lzma -c '" + plain + "' > '" +
                              compressed + ".part' && mv '" + compressed +
                              ".part' '" + compressed + "'";
  const bool made = std::system(command.c_str()) == 0;
  stdfs::remove(plain);
  return made ? compressed : "";
}

// Reads the file as the apply step does, in pieces, and decodes it into
// /dev/null. Returns the decoded byte count, or -1 on failure.
long long decodeFile(const std::string& file, int devNull) {
  const int in = ::open(file.c_str(), O_RDONLY);
  if (in < 0) return -1;
  long long decoded = 0;
  LZMADecoder decoder([&](std::string_view chunk) {
    decoded += static_cast<long long>(chunk.size());
    return chunk.empty() ||
           ::write(devNull, chunk.data(), chunk.size()) ==
               static_cast<ssize_t>(chunk.size());
  });
  static char buffer[kReadSize];
  bool good = true;
  for (ssize_t n; good && (n = ::read(in, buffer, sizeof buffer)) > 0;) {
    good = decoder.write(buffer, static_cast<std::size_t>(n));
  }
  ::close(in);
  return good && decoder.finish() ? decoded : -1;
}

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
      .count();
}

void BM_DecodeVersusXz(benchmark::State& state) {
  const std::string file = fixture();
  if (file.empty()) {
    state.SkipWithError("the fixture could not be made");
    return;
  }
  const int devNull = ::open("/dev/null", O_WRONLY);
  const std::string xz = "xz -dc --format=lzma '" + file + "' > /dev/null";
  double bestOurs = std::numeric_limits<double>::max();
  double bestXz = std::numeric_limits<double>::max();
  long long decoded = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    decoded = decodeFile(file, devNull);
    const double ours = secondsSince(start);
    if (decoded < 0) {
      state.SkipWithError("the decoder refused the fixture");
      break;
    }
    start = std::chrono::steady_clock::now();
    if (std::system(xz.c_str()) != 0) {
      state.SkipWithError("xz failed");
      break;
    }
    bestXz = std::min(bestXz, secondsSince(start));
    bestOurs = std::min(bestOurs, ours);
    state.SetIterationTime(ours);
  }
  ::close(devNull);
  state.SetBytesProcessed(state.iterations() * decoded);
  state.counters["best_s"] = bestOurs;
  state.counters["xz_best_s"] = bestXz;
  state.counters["speed_vs_xz"] = bestXz / bestOurs;
}

BENCHMARK(BM_DecodeVersusXz)
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace ferrow

BENCHMARK_MAIN();
