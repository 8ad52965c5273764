// Times the update run against a real web server; started by
// run_update_benchmark.sh, which serves the release and compares the figures
// with curl and with a plain inspection.
//
//   update_benchmark install <manifest url> <sha1> <target> <staging> <CA>
//     one update into `target`: its seconds and the process's peak resident
//     memory.
//   update_benchmark fetch <curl config> - - - <CA>
//     only the request queue: every URL of the curl config fetched at once
//     with handlers that drop the bytes, to tell the queue's share from the
//     handlers' and the applier's.
//   update_benchmark noop <manifest url> <sha1> <target> <staging> <CA> <rounds>
//     brings `target` up to date first, then times, alternately, an update
//     run that has nothing to do and an inspection of the same folder; with
//     the median time from the run's start to each of its status texts.

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "ferrow/Manifests.h"
#include "ferrow/ReleaseModel.h"
#include "filesystem/path.h"
#include "filesystem/posix_filesystem.h"
#include "logging/Internal.h"
#include "net/NetHandler.h"
#include "net/NetQueue.h"
#include "net/NetRequest.h"
#include "net/curlwrap.h"
#include "tasks/FerrowUpdate.h"

namespace {

using brenik::filesystem::path;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

long peak_rss_kib() {
  struct rusage usage {};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 7) {
    std::fprintf(stderr, "usage: %s install|noop URL SHA1 TARGET STAGING CA [ROUNDS]\n", argv[0]);
    return 2;
  }
  const std::string mode = argv[1];
  const UpdateEntry entry{"", argv[2], argv[3]};
  const path target = path::fromUnixyPath(std::string(argv[4]));
  const path staging = path::fromUnixyPath(std::string(argv[5]));
  // The per-operation log lines would measure the terminal; errors still
  // show.
  logging::setLogHandler([](std::string_view line) {
    if (line.rfind("[Error", 0) == 0) std::fprintf(stderr, "%.*s\n", int(line.size()), line.data());
  });
  ferrow::init();
  if (!brenik::net::initialize()) return 1;
  brenik::net::NetQueueSettings settings;
  settings.caBundlePath = argv[6];
  settings.networkProbe = [] { return true; };
  brenik::net::NetQueue queue(settings);

  auto update = [&] { return ferrowUpdate(queue, entry, target, staging, nullptr, nullptr); };

  if (mode == "install") {
    const auto start = Clock::now();
    // Where the time goes: the moment each status text came.
    std::string phases;
    auto phase = [&](const std::string& text) {
      char line[160];
      std::snprintf(line, sizeof line, "  %.3f s: %s\n", seconds_since(start), text.c_str());
      phases += line;
    };
    const bool ok = ferrowUpdate(queue, entry, target, staging, nullptr, phase);
    const double elapsed = seconds_since(start);
    std::fputs(phases.c_str(), stderr);
    std::fprintf(stderr, "install ok=%d seconds=%.3f peak_rss_kib=%ld\n", ok ? 1 : 0, elapsed,
                 peak_rss_kib());
    return ok ? 0 : 1;
  }
  if (mode == "fetch") {
    std::ifstream config(argv[2]);
    std::vector<std::shared_ptr<brenik::net::NetRequest>> requests;
    for (std::string line; std::getline(config, line);) {
      if (line.rfind("url = \"", 0) != 0) continue;
      auto request = std::make_shared<brenik::net::NetRequest>(line.substr(7, line.size() - 8));
      request->setHandler(std::make_shared<brenik::net::NetHandler>());
      requests.push_back(request);
    }
    const auto start = Clock::now();
    std::vector<std::future<void>> done;
    for (auto& request : requests) done.push_back(request->completion.get_future());
    for (auto& request : requests) queue.queue_action(request);
    for (auto& future : done) future.wait();
    std::fprintf(stderr, "queue only: %zu requests seconds=%.3f\n", requests.size(),
                 seconds_since(start));
    return 0;
  }
  if (mode == "noop" && argc == 8) {
    if (!update()) return 1;
    const int rounds = std::max(1, std::atoi(argv[7]));
    std::vector<double> runs, inspections;
    // Each status text of a run, by its place, with the seconds from the
    // start of each run to it: where the time goes.
    std::vector<std::pair<std::string, std::vector<double>>> phases;
    brenik::filesystem::posix_filesystem fs;
    for (int i = 0; i < rounds; ++i) {
      auto start = Clock::now();
      std::size_t seen = 0;
      const auto phase = [&](const std::string& text) {
        if (seen == phases.size()) phases.emplace_back(text, std::vector<double>());
        phases[seen++].second.push_back(seconds_since(start));
      };
      if (!ferrowUpdate(queue, entry, target, staging, nullptr, phase)) return 1;
      runs.push_back(seconds_since(start));
      start = Clock::now();
      std::error_code ec;
      const ferrow::release current = ferrow::release::fromInspectedFolder(fs, target, ec);
      inspections.push_back(seconds_since(start));
      if (!current.valid) return 1;
    }
    for (const auto& [text, times] : phases) {
      std::fprintf(stderr, "  %.3f s (median): %s\n", median(times), text.c_str());
    }
    std::fprintf(stderr, "noop run_median_seconds=%.3f inspection_median_seconds=%.3f ratio=%.2f\n",
                 median(runs), median(inspections), median(runs) / median(inspections));
    return 0;
  }
  return 2;
}
