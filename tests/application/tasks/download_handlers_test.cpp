// The download and manifest handlers through the real request queue and the
// local HTTPS test server: what reaches the disk or the caller's text, the
// digests they check, their retries and their progress ids.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "application/tasks/release_fixture.h"
#include "common/ferrow/lzma_alone_encoder.h"
#include "ferrow/SHA1.h"
#include "filesystem/posix_filesystem.h"
#include "net/NetQueue.h"
#include "net/curlwrap.h"
#include "support/filesystem/faulty_filesystem.h"
#include "support/filesystem/temp_dir.h"
#include "support/logging/captured_log.h"
#include "support/net/test_server.h"
#include "tasks/FerrowDownloadHandlers.h"
#include "tasks/FerrowDownloadHandlersTesting.h"

namespace {

using brenik::filesystem::path;
using brenik::net::NetRequest;
using brenik::net::RequestStatus;
using ferrow_update::CheckedManifestHandler;
using ferrow_update::FerrowDownloadHandler;
using ferrow_update::testing::CheckedManifestHandlerPeer;
using ferrow_update::testing::FerrowDownloadHandlerPeer;
using update_test::encoding;
using update_test::release_builder;

// Each line is 15 bytes ("handler line ", one digit, a newline), so the content is 400 * 15 = 6000
// bytes. The repeating digits make it compress well, which keeps the LZMA stream clearly different
// in size from the raw file.
const std::string kContent = [] {
  std::string text;
  for (int i = 0; i < 400; ++i) text += "handler line " + std::to_string(i % 9) + "\n";
  return text;
}();

// One folder of served files and one server last for the whole suite, while the queue, the output
// folder and the recorded ids are new for each test.
class DownloadHandlersTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(brenik::net::initialize());
    // The folder has to exist before the server, whose options take its path. Files can still be
    // added to it later, as several tests do.
    served_ = new brenik::test::temp_dir();
    brenik::test::test_server::options options;
    options.files_dir = served_->root().toUnixyPath();
    server_ = new brenik::test::test_server(options);
    served_->write("raw", kContent);
    served_->write("lzma", release_builder::stored(kContent, encoding::lzma));
    served_->write("empty", "");
  }
  static void TearDownTestSuite() {
    // The server goes first because it serves out of the folder deleted after it.
    delete server_;
    delete served_;
  }

  // The queue is given the test server's own CA bundle so that its HTTPS certificate verifies, and
  // a probe that constantly reports a working network, so the outcome does not vary with the
  // machine.
  DownloadHandlersTest() {
    brenik::net::NetQueueSettings settings;
    settings.caBundlePath = server_->ca_bundle();
    settings.networkProbe = [] { return true; };
    queue = std::make_unique<brenik::net::NetQueue>(settings);
  }

  // The test's name goes into the query of each URL, and the server counts hits by it. Requests of
  // other tests on the shared server are thus not counted, but several downloads within one test
  // add up, which is why the expected hits are often sums.
  static std::string tag() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    return std::string(info->name());
  }

  // A download of `served` (a file name below /files/, or a route with
  // query when it starts with "/") of `size` bytes, the served file's size
  // when not given (a route must give it).
  ferrow::download_operation download(const std::string& served, ferrow::CompressionType how,
                                      const std::string& sha1, const std::string& download_sha1,
                                      std::optional<std::uint64_t> size = std::nullopt) {
    ferrow::download_operation d;
    d.compression = how;
    d.sha1 = sha1;
    d.download_sha1 = download_sha1;
    d.size = size ? *size : served_->read(served).size();
    d.url = served[0] == '/' ? server_->https_url(served)
                             : server_->https_url("/files/" + served + "?tag=" + tag());
    // All downloads of a test share this one destination, so its content must be checked before
    // the next run() replaces it.
    d.destination = tmp / "out";
    return d;
  }

  // Runs the request on `fs` (the real disk when null), decoding to
  // `decodeTo` when given; the handler's progress ids go to `ids`, and the
  // thread that reports progress, the queue's worker, to `worker`.
  std::shared_ptr<NetRequest> run(
      const ferrow::download_operation& d, const std::optional<ferrow::file_entry>& decodeTo,
      int id = 7, std::shared_ptr<const brenik::filesystem::base_filesystem> fs = nullptr) {
    if (!fs) fs = std::make_shared<brenik::filesystem::posix_filesystem>();
    auto request = ferrow_update::make_download_operation(
        d, id,
        [this](int reported, long long, long long) {
          // The callback runs on the queue's thread while the set and the thread id belong to the
          // test object.
          std::lock_guard<std::mutex> lock(mutex);
          ids.insert(reported);
          worker = std::this_thread::get_id();
        },
        decodeTo, std::move(fs));
    // No request is made for a compression the handler cannot deal with; without this return the
    // next line would dereference null.
    if (!request) return nullptr;
    auto done = request->completion.get_future();
    queue->queue_action(request);
    // Waiting here makes run() synchronous: when it returns, the retries are over and the status
    // and the file are final.
    done.wait();
    return request;
  }

  static brenik::test::temp_dir* served_;
  static brenik::test::test_server* server_;
  brenik::test::temp_dir tmp;
  std::unique_ptr<brenik::net::NetQueue> queue;
  std::mutex mutex;
  std::set<int> ids;
  std::thread::id worker;
};

brenik::test::temp_dir* DownloadHandlersTest::served_ = nullptr;
brenik::test::test_server* DownloadHandlersTest::server_ = nullptr;

// The file whose content kContent is.
const ferrow::file_entry kFile{ferrow::sha1(kContent), false, kContent.size()};

TEST_F(DownloadHandlersTest, RawIsCheckedAgainstTheContentDigest) {
  const std::string sha1 = ferrow::sha1(kContent);
  // The entry to decode to is passed although the download is raw, and the stream digest is no
  // digest at all: neither may have an effect, so success proves that only the content digest
  // counted.
  auto request = run(download("raw", ferrow::CompressionType::Raw, sha1, "ignored"), kFile);
  ASSERT_TRUE(request);
  EXPECT_EQ(request->status, RequestStatus::Success);
  EXPECT_EQ(tmp.read("out"), kContent);
  EXPECT_EQ(server_->hits(tag()), 1);
  EXPECT_EQ(ids, std::set<int>{7});
  auto handler = std::static_pointer_cast<FerrowDownloadHandler>(request->getHandler());
  EXPECT_FALSE(FerrowDownloadHandlerPeer::hasDecoder(*handler)) << "a raw download never decodes";
}

TEST_F(DownloadHandlersTest, LzmaIsStoredOrDecodedAndCheckedAsFetched) {
  const std::string stored = release_builder::stored(kContent, encoding::lzma);
  // The two digests differ on purpose: the first belongs to the decoded content, the second to the
  // bytes that travel. An LZMA download is checked against the second.
  const auto d = download("lzma", ferrow::CompressionType::Lzma, ferrow::sha1(kContent),
                          ferrow::sha1(stored));
  // Without an entry to decode to, the compressed stream itself lands on disk; the second run,
  // with one, writes the decoded content to the same path.
  auto kept = run(d, std::nullopt);
  ASSERT_EQ(kept->status, RequestStatus::Success);
  EXPECT_EQ(tmp.read("out"), stored);

  auto decoded = run(d, kFile);
  ASSERT_EQ(decoded->status, RequestStatus::Success);
  EXPECT_EQ(tmp.read("out"), kContent);
  auto handler = std::static_pointer_cast<FerrowDownloadHandler>(decoded->getHandler());
  EXPECT_FALSE(FerrowDownloadHandlerPeer::hasDecoder(*handler)) << "released when the download ended";

  // Checked against the hash of the content instead, it fails.
  auto wrong = run(download("lzma", ferrow::CompressionType::Lzma, ferrow::sha1(kContent),
                            ferrow::sha1(kContent)),
                   kFile);
  EXPECT_EQ(wrong->status, RequestStatus::Failed);
  // The two good downloads took one request each; the failing one took four, a first attempt and
  // three retries.
  EXPECT_EQ(server_->hits(tag()), 2 + 4);
}

TEST_F(DownloadHandlersTest, DecodingRefusesWhatIsNoCompleteStream) {
  const std::string stored = release_builder::stored(kContent, encoding::lzma);
  // Not a stream at all: the digest matches, the decoder refuses it.
  auto plain = run(download("raw", ferrow::CompressionType::Lzma, "", ferrow::sha1(kContent)), kFile);
  EXPECT_EQ(plain->status, RequestStatus::Failed);
  // A stream cut short whose digest matches: refused at the end.
  served_->write("cut", stored.substr(0, stored.size() / 2));
  auto cut = run(download("cut", ferrow::CompressionType::Lzma, "",
                          ferrow::sha1(stored.substr(0, stored.size() / 2))),
                 kFile);
  EXPECT_EQ(cut->status, RequestStatus::Failed);
  auto handler = std::static_pointer_cast<FerrowDownloadHandler>(cut->getHandler());
  // Three retries after the first attempt, hence four requests; with the four of the plain body
  // that gives the eight hits below.
  EXPECT_EQ(FerrowDownloadHandlerPeer::retries(*handler), 3);
  EXPECT_FALSE(FerrowDownloadHandlerPeer::hasDecoder(*handler));
  EXPECT_EQ(server_->hits(tag()), 8);
}

// Streams that are fetched intact (their digest matches) and decode to
// something else than the file they stand for.
TEST_F(DownloadHandlersTest, DecodingRefusesOtherContentThanTheFile) {
  // Gives each scenario its own served file, misencoded0 and so on, so that no scenario fetches
  // the stream of another.
  int served = 0;
  for (const auto& [name, decodes_to] : update_test::misdecodings(kContent)) {
    SCOPED_TRACE(name);
    const std::string stored = ferrow::test::encodeLzmaAlone(decodes_to);
    const std::string object = "misencoded" + std::to_string(served++);
    served_->write(object, stored);
    auto request = run(download(object, ferrow::CompressionType::Lzma, kFile.sha1,
                                ferrow::sha1(stored)),
                       kFile);
    EXPECT_EQ(request->status, RequestStatus::Failed);
    EXPECT_EQ(FerrowDownloadHandlerPeer::retries(
        *std::static_pointer_cast<FerrowDownloadHandler>(request->getHandler())), 3);
    // Only an upper bound, since a failed attempt may leave fewer bytes behind; what must not
    // happen is output growing past the announced size.
    EXPECT_LE(tmp.read("out").size(), kContent.size()) << "decoding stops at the file's size";
  }
  // Three scenarios of four attempts each. A scenario added to misdecodings() changes this number.
  EXPECT_EQ(server_->hits(tag()), 3 * 4);
}

TEST_F(DownloadHandlersTest, EmptyBodyAndDigestCases) {
  const std::string empty_sha1 = ferrow::sha1("");
  auto empty = run(download("empty", ferrow::CompressionType::Raw, empty_sha1, ""), std::nullopt);
  EXPECT_EQ(empty->status, RequestStatus::Success);
  // Success with no body bytes must still create the file, so its presence is checked apart from
  // its content.
  EXPECT_TRUE(tmp.present("out"));
  EXPECT_EQ(tmp.read("out"), "");

  std::string upper = ferrow::sha1(kContent);
  // The cast to unsigned char is needed because toupper is undefined for negative values other
  // than EOF.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  auto shouting = run(download("raw", ferrow::CompressionType::Raw, upper, ""), std::nullopt);
  // The digest is right except for its case, so the failure shows that the comparison is exact and
  // expects lower case.
  EXPECT_EQ(shouting->status, RequestStatus::Failed);
  // One request for the empty file, four for the digest in upper case.
  EXPECT_EQ(server_->hits(tag()), 1 + 4);
}

TEST_F(DownloadHandlersTest, RetriesUntilTheBodyIsRight) {
  // The route answers the first two requests with status 503 and the third with the file, so the
  // download ends with two retries and three hits.
  const std::string route = "/mangled/raw?mode=status&code=503&fail=2&tag=" + tag();
  auto request = run(download(route, ferrow::CompressionType::Raw, ferrow::sha1(kContent), "",
                              kContent.size()),
                     std::nullopt);
  EXPECT_EQ(request->status, RequestStatus::Success);
  EXPECT_EQ(tmp.read("out"), kContent) << "an error body is not left in the file";
  EXPECT_EQ(FerrowDownloadHandlerPeer::retries(
      *std::static_pointer_cast<FerrowDownloadHandler>(request->getHandler())), 2);
  EXPECT_EQ(server_->hits(tag()), 3);
}

TEST_F(DownloadHandlersTest, ABodyPastItsSizeStopsThereAndIsRetried) {
  const std::string stored = release_builder::stored(kContent, encoding::lzma);
  struct Case {
    const char* what;
    std::string served;  // as download() takes it
    ferrow::CompressionType how;
    // Whether kFile is passed to run(), so that the body is decoded on its way to the disk.
    bool decompress;
    // The announced size, which limits the bytes fetched, not the decoded ones: the last case
    // announces one byte less than the compressed stream has.
    std::uint64_t size;
  };
  // With a content of 6000 bytes the second case announces 5999, so a single surplus byte is
  // enough for a refusal. The endless route never finishes by itself, so that case ends only if
  // the transfer is stopped at the limit.
  const Case cases[] = {
      {"endless", "/endless?tag=" + tag(), ferrow::CompressionType::Raw, false, kContent.size()},
      {"one byte more than announced", "raw", ferrow::CompressionType::Raw, false,
       kContent.size() - 1},
      {"decoded, one byte more than announced", "lzma", ferrow::CompressionType::Lzma, true,
       stored.size() - 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The cases share one tag, so the hits of each are taken as a difference.
    const int hitsBefore = server_->hits(tag());
    // Created anew for each case, so the count of refusals below does not include those of the
    // case before.
    logging::testing::CapturedLog log;
    const auto d = download(c.served, c.how, ferrow::sha1(kContent), ferrow::sha1(stored), c.size);
    auto request = run(d, c.decompress ? std::optional<ferrow::file_entry>(kFile) : std::nullopt);

    EXPECT_EQ(request->status, RequestStatus::Failed);
    EXPECT_EQ(server_->hits(tag()) - hitsBefore, 4);
    const std::string refused = "Error Object " + d.url + " is larger than the " +
                                std::to_string(c.size) + " bytes announced for it";
    const std::vector<std::string> lines = logging::testing::severityAndMessages(log.lines());
    EXPECT_EQ(std::count(lines.begin(), lines.end(), refused), 4) << "one per attempt";
    // The decoded case is left out because its file holds decoded bytes, which may rightly
    // outnumber the compressed size that c.size announces.
    if (!c.decompress && tmp.present("out")) {
      EXPECT_LE(tmp.read("out").size(), c.size) << "nothing past the size is written";
    }
  }
}

// A release manifest may leave sizes out, which read as 0: none declared.
// The SHA-1 then decides alone, of the bytes as fetched and, when decoding,
// of the content; a size the file does declare still bounds its decoding.
TEST_F(DownloadHandlersTest, WithoutADeclaredSizeTheDigestDecides) {
  const std::string stored = release_builder::stored(kContent, encoding::lzma);
  std::string other = kContent;
  other[other.size() / 2] ^= 1;
  const std::string misencoded = ferrow::test::encodeLzmaAlone(other);
  served_->write("misencoded-sizeless", misencoded);
  const ferrow::file_entry sizeless{kFile.sha1, false, 0};
  const ferrow::file_entry oneShort{kFile.sha1, false, kContent.size() - 1};
  using ferrow::CompressionType;
  struct Case {
    const char* what;
    const char* served;
    CompressionType how;
    std::string sha1;           // of the content
    std::string download_sha1;  // of the bytes as fetched
    std::optional<ferrow::file_entry> decodeTo;
    RequestStatus status;
    int attempts;
  };
  const Case cases[] = {
      {"raw", "raw", CompressionType::Raw, kFile.sha1, "", std::nullopt,
       RequestStatus::Success, 1},
      {"raw, other digest", "raw", CompressionType::Raw, ferrow::sha1("other"), "",
       std::nullopt, RequestStatus::Failed, 4},
      {"lzma, kept", "lzma", CompressionType::Lzma, kFile.sha1, ferrow::sha1(stored),
       std::nullopt, RequestStatus::Success, 1},
      {"lzma, decoded", "lzma", CompressionType::Lzma, kFile.sha1, ferrow::sha1(stored),
       sizeless, RequestStatus::Success, 1},
      {"lzma, other digest", "lzma", CompressionType::Lzma, kFile.sha1,
       ferrow::sha1(kContent), sizeless, RequestStatus::Failed, 4},
      {"lzma, decoded to other content", "misencoded-sizeless", CompressionType::Lzma,
       kFile.sha1, ferrow::sha1(misencoded), sizeless, RequestStatus::Failed, 4},
      {"lzma, decoded past the file's own size", "lzma", CompressionType::Lzma, kFile.sha1,
       ferrow::sha1(stored), oneShort, RequestStatus::Failed, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int hitsBefore = server_->hits(tag());
    logging::testing::CapturedLog log;
    auto request = run(download(c.served, c.how, c.sha1, c.download_sha1, 0), c.decodeTo);

    EXPECT_EQ(request->status, c.status);
    EXPECT_EQ(server_->hits(tag()) - hitsBefore, c.attempts);
    for (const std::string& line : logging::testing::severityAndMessages(log.lines())) {
      EXPECT_THAT(line, ::testing::Not(::testing::HasSubstr(" is larger than ")));
    }
    if (c.status == RequestStatus::Success) {
      EXPECT_EQ(tmp.read("out"), c.decodeTo || c.how == CompressionType::Raw ? kContent : stored);
    }
  }
}

// A file without a declared size has a fixed ceiling, and a declared size
// stays a hard limit: a chunk that would take the body past either is
// refused as it arrives, before anything of it is read or written.
TEST_F(DownloadHandlersTest, AChunkPastTheSizeOrTheUndeclaredCeilingIsRefused) {
  struct Case {
    std::uint64_t size;
    std::uint64_t chunk;
    std::string refusal;
  };
  const Case cases[] = {
      {0, ferrow_update::kUndeclaredFileLimit + 1, "is larger than the limit of 4294967296 bytes"},
      {10, 11, "is larger than the 10 bytes announced for it"},
  };
  const char byte = 'x';
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    const auto d = download("raw", ferrow::CompressionType::Raw, kFile.sha1, "", c.size);
    auto request = ferrow_update::make_download_operation(
        d, 0, [](int, long long, long long) {}, std::nullopt,
        std::make_shared<brenik::filesystem::posix_filesystem>());
    ASSERT_TRUE(request);
    logging::testing::CapturedLog log;
    EXPECT_EQ(request->getHandler()->write(request.get(), &byte,
                                           static_cast<std::size_t>(c.chunk)),
              1);
    std::vector<std::string> errors;
    for (const std::string& line : logging::testing::severityAndMessages(log.lines())) {
      if (line.rfind("Error ", 0) == 0) errors.push_back(line);
    }
    EXPECT_THAT(errors, ::testing::ElementsAre("Error Object " + d.url + " " + c.refusal));
    EXPECT_FALSE(tmp.present("out"));
  }
}

// An HTTP error reply is neither the object nor the manifest asked for,
// however long its page: nothing of it is written, collected or held
// against the size, and each attempt fails as an HTTP error does.
TEST_F(DownloadHandlersTest, AnErrorPageIsNeitherWrittenNorHeldToTheSize) {
  const std::string route = "/status/404?body=" + std::string(2000, 'e') + "&tag=" + tag();
  const std::string stored = release_builder::stored(kContent, encoding::lzma);
  constexpr std::uint64_t kSize = 10;
  enum class kind { raw, decoded, manifest };
  for (const kind k : {kind::raw, kind::decoded, kind::manifest}) {
    SCOPED_TRACE(static_cast<int>(k));
    const int hitsBefore = server_->hits(tag());
    logging::testing::CapturedLog log;
    std::string url = server_->https_url(route);
    if (k == kind::manifest) {
      std::string text = "stale";
      auto request = std::make_shared<NetRequest>(url);
      request->setHandler(std::make_shared<CheckedManifestHandler>(
          ferrow::sha1(kContent), kSize, text, [](int, long long, long long) {}));
      auto done = request->completion.get_future();
      queue->queue_action(request);
      done.wait();
      EXPECT_EQ(request->status, RequestStatus::Failed);
      EXPECT_EQ(request->httpCode, 404);
      EXPECT_EQ(text, "");
    } else {
      const bool decoded = k == kind::decoded;
      const auto d = download(route, decoded ? ferrow::CompressionType::Lzma
                                             : ferrow::CompressionType::Raw,
                              kFile.sha1, ferrow::sha1(stored), kSize);
      auto request = run(d, decoded ? std::optional<ferrow::file_entry>(kFile) : std::nullopt);
      EXPECT_EQ(request->status, RequestStatus::Failed);
      EXPECT_EQ(request->httpCode, 404);
      EXPECT_FALSE(tmp.present("out")) << "nothing written";
      url = d.url;
    }
    EXPECT_EQ(server_->hits(tag()) - hitsBefore, 4);
    const std::vector<std::string> lines = logging::testing::severityAndMessages(log.lines());
    for (const std::string& line : lines) {
      EXPECT_THAT(line, ::testing::Not(::testing::StartsWith("Error "))) << "no error of its own";
    }
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Info NetQueue: Action should retry: " + url),
              3);
    EXPECT_EQ(std::count(lines.begin(), lines.end(),
                         "Info NetQueue: Action failed in finalization: " + url),
              1);
  }
}

// A disk whose every write takes a while, keeping the threads that wrote;
// faults can be added as to any faulty_filesystem.
class SlowDisk : public brenik::test::faulty_filesystem {
 public:
  bool write_file(brenik::filesystem::file_handle& h, const char* data, std::size_t n,
                  std::error_code& ec) const override {
    // The sleep comes before the lock is taken, so concurrent writers are slowed but do not queue
    // up behind one another.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    {
      std::lock_guard<std::mutex> lock(mutex_);
      writers_.insert(std::this_thread::get_id());
    }
    // The thread is recorded before the base class decides on a fault, so a write that is made to
    // fail still counts as a write by that thread.
    return faulty_filesystem::write_file(h, data, n, ec);
  }
  std::set<std::thread::id> writers() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return writers_;
  }

 private:
  // Both members are mutable because write_file() is const and has to record the thread.
  mutable std::mutex mutex_;
  mutable std::set<std::thread::id> writers_;
};

// The transfer outruns the slow disk by far, so its end comes while much of
// the body is still to be hashed and written: the attempt must wait for
// all of it, and a write that fails after the transfer ended must fail the
// attempt as one that failed during it does.
TEST_F(DownloadHandlersTest, TheDiskIsWrittenBesideTheWorkerAndTheAttemptWaitsForIt) {
  // Whole copies of the 6000 bytes are appended until 1 MiB (1048576 bytes) is reached: 175
  // copies, 1050000 bytes.
  std::string big;
  while (big.size() < (std::size_t{1} << 20)) big += kContent;
  const std::string stored = release_builder::stored(big, encoding::lzma);
  served_->write("big", big);
  served_->write("big.lzma", stored);
  const ferrow::file_entry bigFile{ferrow::sha1(big), false, big.size()};
  struct Case {
    const char* what;
    const char* served;
    bool decode;
    std::uint64_t fullAfter;  // bytes the disk takes before it is full; 0: never
    RequestStatus status;
    int attempts;
  };
  const Case cases[] = {
      {"raw", "big", false, 0, RequestStatus::Success, 1},
      {"decoded", "big.lzma", true, 0, RequestStatus::Success, 1},
      {"disk full at the last bytes", "big", false, big.size() - 100, RequestStatus::Failed, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new disk for each case, so neither the recorded threads nor an added fault carry over.
    auto disk = std::make_shared<SlowDisk>();
    if (c.fullAfter > 0) {
      // In the last case the disk takes 1049900 of the 1050000 bytes, so the error shows up only
      // when the last 100 are written.
      disk->fail(brenik::test::fs_operation::write_file, SlowDisk::any_path(), ENOSPC,
                 c.fullAfter);
    }
    const int hitsBefore = server_->hits(tag());
    logging::testing::CapturedLog log;
    // The stream digest is passed in every case; a raw download is checked against the content
    // digest and does not look at it.
    const auto d = download(c.served, c.decode ? ferrow::CompressionType::Lzma
                                               : ferrow::CompressionType::Raw,
                            bigFile.sha1, ferrow::sha1(stored));
    auto request = run(d, c.decode ? std::optional<ferrow::file_entry>(bigFile) : std::nullopt,
                       7, disk);

    EXPECT_EQ(request->status, c.status);
    EXPECT_EQ(server_->hits(tag()) - hitsBefore, c.attempts);
    const std::set<std::thread::id> writers = disk->writers();
    // Without this check the next one would also pass if nothing had been recorded.
    EXPECT_FALSE(writers.empty());
    EXPECT_EQ(writers.count(worker), 0u) << "no write runs on the queue's worker";
    if (c.status == RequestStatus::Success) {
      EXPECT_EQ(tmp.read("out"), big);
      // What follows concerns the log lines of a failed write, which a successful case does not
      // have.
      continue;
    }
    const std::vector<std::string> lines = logging::testing::severityAndMessages(log.lines());
    EXPECT_EQ(std::count(lines.begin(), lines.end(),
                         "Info NetQueue: Action failed in handler write: " + d.url),
              c.attempts)
        << "as when the write fails while the transfer runs";
  }
}

TEST_F(DownloadHandlersTest, UnknownCompressionMakesNoRequest) {
  // run() returns null before it queues anything, and the hit count confirms that nothing reached
  // the server.
  EXPECT_EQ(run(download("raw", ferrow::CompressionType::Unknown, "", ""), std::nullopt), nullptr);
  EXPECT_EQ(server_->hits(tag()), 0);
}

TEST_F(DownloadHandlersTest, ManifestTextHoldsOnlyTheLastAttempt) {
  const std::string route = "/mangled/raw?mode=status&code=503&fail=1&tag=" + tag();
  // The handler writes into this string by reference, so it has to outlive the request.
  std::string text;
  std::set<int> manifest_ids;
  auto request = std::make_shared<NetRequest>(server_->https_url(route));
  auto handler = std::make_shared<CheckedManifestHandler>(
      ferrow::sha1(kContent), kContent.size(), text,
      [&](int id, long long, long long) { manifest_ids.insert(id); });
  request->setHandler(handler);
  auto done = request->completion.get_future();
  queue->queue_action(request);
  done.wait();
  EXPECT_EQ(request->status, RequestStatus::Success);
  // The first attempt was answered with a 503; an exact match shows that nothing of that answer
  // stayed in front of the real text.
  EXPECT_EQ(text, kContent);
  EXPECT_EQ(CheckedManifestHandlerPeer::retries(*handler), 1);
  // A manifest reports its progress under id 0, unlike the downloads above, which report the id
  // they were given.
  EXPECT_EQ(manifest_ids, std::set<int>{0});

  // Starts with other text to show that a failed fetch leaves the string empty rather than with
  // its old content or a refused body.
  std::string failed = "stale";
  auto wrong = std::make_shared<NetRequest>(server_->https_url("/files/raw?tag=" + tag()));
  // Forty letters have the length of a SHA-1 in hex but do not match the served content, so all
  // four attempts are refused.
  wrong->setHandler(std::make_shared<CheckedManifestHandler>(std::string(40, 'a'), 0, failed,
                                                             [](int, long long, long long) {}));
  auto wrong_done = wrong->completion.get_future();
  queue->queue_action(wrong);
  wrong_done.wait();
  EXPECT_EQ(wrong->status, RequestStatus::Failed);
  EXPECT_EQ(failed, "");
  // Two requests for the manifest that succeeded on its retry, four for the one that never
  // matched.
  EXPECT_EQ(server_->hits(tag()), 2 + 4);
}

}  // namespace
