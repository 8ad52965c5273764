// Downloading a batch of files from the local test server through one
// request queue, beside the curl command fetching the same batch with as many
// transfers at once as the queue allows (six), over one multi handle too.
//
// Each iteration times both. The benchmark's own time is the queue's; the
// counters give curl's time per batch and "queue/curl", the queue's total
// time over curl's. The curl figure includes starting the curl process.
//
//   build/benchmarks/net_queue_benchmark

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "net/NetHandler.h"
#include "net/NetQueue.h"
#include "net/NetRequest.h"
#include "net/curlwrap.h"
#include "support/filesystem/temp_dir.h"
#include "support/net/test_server.h"

namespace brenik {
namespace net {
namespace {

constexpr int FILE_COUNT = 200;
constexpr std::size_t FILE_SIZE = 64 * 1024;

// Counts the body bytes, as a download handler that writes them would see
// them.
class CountingHandler : public NetHandler {
 public:
  int write(NetRequest*, const char*, std::size_t size) override {
    bytes += size;
    return 0;
  }
  std::size_t bytes = 0;
};

// The files, the server that serves them and the curl command's config.
class Batch {
 public:
  Batch() : server_(serving(files_)) {
    const std::string content(FILE_SIZE, 'b');
    for (int i = 0; i < FILE_COUNT; ++i) files_.write(name(i), content);
  }

  std::vector<std::string> urls(bool https) const {
    std::vector<std::string> urls;
    for (int i = 0; i < FILE_COUNT; ++i) {
      const std::string target = "/files/" + name(i);
      urls.push_back(https ? server_.https_url(target)
                           : server_.http_url(target));
    }
    return urls;
  }

  // A curl config file that fetches `urls` to nowhere.
  std::string curlConfig(const std::vector<std::string>& urls) const {
    const std::string file = (files_ / "curl.config").toUnixyPath();
    std::ofstream out(file);
    for (const std::string& url : urls) {
      out << "url = \"" << url << "\"\noutput = \"/dev/null\"\n";
    }
    return file;
  }

  const std::string& caBundle() const { return server_.ca_bundle(); }

 private:
  static std::string name(int i) { return "file" + std::to_string(i); }
  static test::test_server::options serving(const test::temp_dir& files) {
    test::test_server::options options;
    options.files_dir = files.root().toUnixyPath();
    return options;
  }

  test::temp_dir files_;
  test::test_server server_;
};

bool downloadThroughQueue(NetQueue& queue,
                          const std::vector<std::string>& urls) {
  std::vector<std::shared_ptr<NetRequest>> requests;
  std::vector<std::shared_ptr<CountingHandler>> handlers;
  std::vector<std::future<void>> done;
  for (const std::string& url : urls) {
    auto request = std::make_shared<NetRequest>(url);
    handlers.push_back(std::make_shared<CountingHandler>());
    request->setHandler(handlers.back());
    done.push_back(request->completion.get_future());
    requests.push_back(request);
    queue.queue_action(request);
  }
  bool complete = true;
  for (std::size_t i = 0; i < requests.size(); ++i) {
    done[i].wait();
    complete = complete && requests[i]->status == RequestStatus::Success &&
               handlers[i]->bytes == FILE_SIZE;
  }
  return complete;
}

bool downloadWithCurl(const std::string& config, const std::string& caBundle) {
  const std::string command =
      "curl --silent --no-progress-meter --show-error --fail --http1.1 "
      "--parallel "
      "--parallel-max 6 --cacert '" +
      caBundle + "' --config '" + config + "'";
  return std::system(command.c_str()) == 0;
}

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
      .count();
}

void BM_DownloadQueueVersusCurl(benchmark::State& state) {
  const bool https = state.range(0) != 0;
  if (!initialize()) {
    state.SkipWithError("libcurl did not initialise");
    return;
  }
  Batch batch;
  const std::vector<std::string> urls = batch.urls(https);
  const std::string config = batch.curlConfig(urls);
  NetQueueSettings settings;
  settings.caBundlePath = batch.caBundle();
  settings.networkProbe = [] { return true; };
  NetQueue queue(settings);

  double queueTotal = 0;
  double curlTotal = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    if (!downloadThroughQueue(queue, urls)) {
      state.SkipWithError("a queue download failed");
      return;
    }
    const double queueSeconds = secondsSince(start);
    start = std::chrono::steady_clock::now();
    if (!downloadWithCurl(config, batch.caBundle())) {
      state.SkipWithError("the curl command failed");
      return;
    }
    const double curlSeconds = secondsSince(start);
    state.SetIterationTime(queueSeconds);
    queueTotal += queueSeconds;
    curlTotal += curlSeconds;
  }
  state.SetLabel(https ? "https" : "http");
  state.SetBytesProcessed(state.iterations() * FILE_COUNT * FILE_SIZE);
  state.counters["files"] = FILE_COUNT;
  state.counters["curl_s"] =
      benchmark::Counter(curlTotal, benchmark::Counter::kAvgIterations);
  state.counters["queue/curl"] = curlTotal > 0 ? queueTotal / curlTotal : 0;
}

BENCHMARK(BM_DownloadQueueVersusCurl)
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

}  // namespace
}  // namespace net
}  // namespace brenik

BENCHMARK_MAIN();
