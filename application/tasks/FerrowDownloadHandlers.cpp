/*
 * Fetches release files to disk and manifests into memory, judging each attempt by its SHA-1 and
 * asking for another while retries remain. For a file, write checks the size limit and passes the
 * chunk through a pipe to consume, which hashes it and then writes it or feeds the decoder, whose
 * output comes back through write_decoded. settle reports once the pipe is drained, and finish
 * then judges the attempt and may rename the file into place. State carried between chunks has to
 * be reset before a retry, since the same handler serves every attempt.
 */
#include "tasks/FerrowDownloadHandlers.h"

#include <system_error>
#include <utility>

#include "logging/Internal.h"
#include "utils/SentryLogger.h"

namespace ferrow_update {

using brenik::filesystem::base_filesystem;
using brenik::filesystem::path;
using brenik::net::BodyLimit;
using brenik::net::NetRequest;
using brenik::net::RequestStatus;

namespace {

// One statement: an Error log line with a breadcrumb of category update.
void logRefusedBody(const BodyLimit& limit, const std::string& what) {
  BRENIK_BREADCRUMB(Error, Update) << limit.refusal(what);
}

// A declared size is the limit even above the undeclared ceiling: 100 MiB declared allows 100 MiB,
// while 0 allows 64 MiB.
BodyLimit manifestLimit(std::uint64_t declaredSize) {
  return declaredSize > 0 ? BodyLimit::announced(declaredSize)
                          : BodyLimit::fixed(kUndeclaredManifestLimit);
}

// A release manifest may leave a file's size out (it reads as 0): the file
// is then held to the ceiling of such files, and its SHA-1 decides.
BodyLimit objectLimit(std::uint64_t size) {
  return size > 0 ? BodyLimit::announced(size) : BodyLimit::fixed(kUndeclaredFileLimit);
}

}  // namespace

CheckSHA1::CheckSHA1(std::string expected) : expected_(std::move(expected)) {}

void CheckSHA1::update(const char* data, std::size_t size) {
  hasher_.update(data, size);
}

bool CheckSHA1::finish() { return hasher_.final() == expected_; }

void CheckSHA1::reset() { hasher_.reset(); }

SaveToFile::SaveToFile(path target, std::shared_ptr<const base_filesystem> fs, path shownAs)
    : target_(std::move(target)), shownAs_(std::move(shownAs)), fs_(std::move(fs)) {
  if (shownAs_.root.empty() && shownAs_.components.empty()) shownAs_ = target_;
}

SaveToFile::~SaveToFile() { closeQuietly(); }

bool SaveToFile::openIfNotOpen() {
  if (isOpen()) return true;
  std::error_code ec;
  // Whatever a former attempt, an earlier run or someone else left there
  // goes first; "x" then refuses to create the file through a link.
  fs_->remove(target_, ec);
  if (!ec) handle_ = fs_->open_file(target_, "wbx", ec);
  if (ec || !isOpen()) {
    // An empty handle is what makes isOpen false, so the next call tries to open again.
    handle_ = {};
    BRENIK_BREADCRUMB(Error, Update) << "Failed to open file " << shownAs_;
    return false;
  }
  return true;
}

bool SaveToFile::write(const char* data, std::size_t size) {
  // Opening comes before the size test, so that even an empty write leaves a file behind.
  if (!openIfNotOpen()) return false;
  if (size == 0) return true;
  std::error_code ec;
  if (fs_->write_file(handle_, data, size, ec) && !ec) return true;
  // The caller has to stop after false: another write would open the file afresh and lose the
  // bytes written before.
  closeQuietly();
  return false;
}

bool SaveToFile::close() {
  if (!isOpen()) return false;
  std::error_code ec;
  const bool closed = fs_->close_file(handle_, ec);
  // Dropped even when closing failed, so that the destructor does not close the same stream a
  // second time.
  handle_ = {};
  return closed && !ec;
}

void SaveToFile::closeQuietly() {
  if (isOpen()) close();
}

FerrowDownloadHandler::FerrowDownloadHandler(
    const std::string& expectedSha1, std::uint64_t size, const path& target, int id,
    TransferProgress progress, std::optional<DecodedContentCheck> decoded,
    std::shared_ptr<const base_filesystem> fs, const path& publishTo)
    : checker_(expectedSha1),
      limit_(objectLimit(size)),
      saver_(target, std::move(fs), publishTo),
      decoded_(std::move(decoded)),
      id_(id),
      progress_(std::move(progress)),
      publishTo_(publishTo) {}

FerrowDownloadHandler::~FerrowDownloadHandler() = default;

int FerrowDownloadHandler::write(NetRequest* request, const char* data, std::size_t size) {
  // The whole chunk is refused before it reaches the pipe. With a size of 10 and 8 bytes admitted,
  // a chunk of 4 ends the transfer and none of its bytes is hashed or written.
  if (!limit_.admit(size)) {
    // A chunk that failed before would have ended the transfer first.
    if (pipe_ && !pipe_->drain()) return 1;
    logRefusedBody(limit_, "Object " + request->url);
    return 1;
  }
  // finish drops the pipe, so the first chunk of each attempt makes a new one.
  if (!pipe_) {
    pipe_ = std::make_unique<brenik::net::BodyPipe>(
        [this](std::string_view chunk) { return consume(chunk); });
  }
  return pipe_->push(data, size) ? 0 : 1;
}

bool FerrowDownloadHandler::consume(std::string_view chunk) {
  // The digest covers the bytes as received, whatever happens to them next.
  checker_.update(chunk.data(), chunk.size());
  if (!decoded_) return saver_.write(chunk.data(), chunk.size());
  if (!decoder_) {
    decoder_ = std::make_unique<ferrow::LZMADecoder>(
        [this](std::string_view decoded) { return write_decoded(decoded); });
  }
  return decoder_->write(chunk.data(), chunk.size());
}

void FerrowDownloadHandler::settle(NetRequest*, brenik::net::BodySettled settled) {
  // No chunk arrived, so there is nothing to wait for; finish creates the empty file if the
  // attempt is otherwise good.
  if (!pipe_) {
    settled(true);
    return;
  }
  pipe_->whenDrained([this, settled = std::move(settled)](bool consumed) {
    // Closing ends the writing of a file kept as received, so it too is
    // done here, beside the worker; finish takes its outcome.
    if (consumed && !decoded_) closed_ = saver_.close();
    // Comes after closed_ is set, because the attempt may be judged from here on and finish reads
    // that value.
    settled(consumed);
  });
}

bool FerrowDownloadHandler::write_decoded(std::string_view chunk) {
  // The check comes first, so a chunk that would overrun the content is not written even in part.
  return decoded_->take(chunk) && saver_.write(chunk.data(), chunk.size());
}

void FerrowDownloadHandler::progress(NetRequest*, long long now, long long total) {
  progress_(id_, now, total);
}

int FerrowDownloadHandler::finish(NetRequest* request) {
  // Settled already when the queue called settle; drained here otherwise.
  const bool written = !pipe_ || pipe_->drain();
  pipe_.reset();
  // The digest is compared only after a successful transfer. When that is skipped, the hasher
  // still holds this attempt's bytes until failAttempt resets it.
  bool done = written && request->status == RequestStatus::Success && checker_.finish();
  if (done && decoded_) done = decoder_ && decoder_->finish() && decoded_->matches();
  // Its buffers are of no use between attempts or after the last one.
  decoder_.reset();
  // Opening here creates the file when the body was empty.
  const std::optional<bool> closed = std::exchange(closed_, std::nullopt);
  // When settle has closed the file, only its outcome counts: opening again would remove the
  // finished file and put an empty one in its place. A decoded file is still open here, unless it
  // decoded to nothing.
  done = done && (closed ? *closed : saver_.openIfNotOpen() && saver_.close());
  if (done && publishes()) {
    std::error_code ec;
    // Renaming comes last, after the digest and the close, so publishTo_ never receives an
    // unverified file. A failed rename costs a whole attempt, download included.
    done = saver_.fs().rename(saver_.target(), publishTo_, ec) && !ec;
  }
  if (done) return brenik::net::Done;
  return failAttempt();
}

int FerrowDownloadHandler::failAttempt() {
  checker_.reset();
  limit_.restart();
  if (decoded_) decoded_->reset();
  saver_.closeQuietly();
  // Failures one to three find retries_ at 0, 1 and 2 and ask for a retry; the fourth finds 3 and
  // gives up.
  if (retries_ < kMaxRetries) {
    ++retries_;
    return brenik::net::Retry;
  }
  // Needed only after the last attempt, since a retry removes the old file when it opens the
  // target.
  if (publishes()) {
    std::error_code ignored;
    saver_.fs().remove(saver_.target(), ignored);
  }
  return brenik::net::Failed;
}

CheckedManifestHandler::CheckedManifestHandler(const std::string& expectedSha1,
                                               std::uint64_t declaredSize, std::string& text,
                                               TransferProgress progress)
    : checker_(expectedSha1),
      limit_(manifestLimit(declaredSize)),
      text_(&text),
      progress_(std::move(progress)) {}

CheckedManifestHandler::~CheckedManifestHandler() = default;

int CheckedManifestHandler::write(NetRequest* request, const char* data, std::size_t size) {
  if (!limit_.admit(size)) {
    logRefusedBody(limit_, "Manifest " + request->url);
    return 1;
  }
  checker_.update(data, size);
  text_->append(data, size);
  return 0;
}

void CheckedManifestHandler::progress(NetRequest*, long long now, long long total) {
  progress_(0, now, total);
}

int CheckedManifestHandler::finish(NetRequest* request) {
  if (request->status == RequestStatus::Success && checker_.finish()) {
    return NetHandler::finish(request);
  }
  checker_.reset();
  limit_.restart();
  // write appends, so without this a retry would add its body to the failed one.
  text_->clear();
  if (retries_ >= kMaxRetries) return brenik::net::Failed;
  ++retries_;
  return brenik::net::Retry;
}

std::shared_ptr<NetRequest> make_download_operation(
    const ferrow::download_operation& download, int id, TransferProgress progress,
    const std::optional<ferrow::file_entry>& decodeTo,
    std::shared_ptr<const base_filesystem> fs, const path& publishTo) {
  std::shared_ptr<FerrowDownloadHandler> handler;
  switch (download.compression) {
    case ferrow::CompressionType::Lzma: {
      std::optional<DecodedContentCheck> decoded;
      // Two digests apply here: download_sha1 covers the compressed bytes, decodeTo->sha1 what
      // they decode to. Without decodeTo the stream is stored still compressed.
      if (decodeTo) decoded.emplace(decodeTo->sha1, decodeTo->size);
      handler = std::make_shared<FerrowDownloadHandler>(
          download.download_sha1, download.size, download.destination, id, std::move(progress),
          std::move(decoded), std::move(fs), publishTo);
      break;
    }
    case ferrow::CompressionType::Raw:
      handler = std::make_shared<FerrowDownloadHandler>(
          download.sha1, download.size, download.destination, id, std::move(progress),
          std::nullopt,
          std::move(fs), publishTo);
      break;
    default:
      // Callers have to test for this empty pointer before they queue the request.
      return nullptr;
  }
  auto request = std::make_shared<NetRequest>(download.url);
  request->setHandler(handler);
  return request;
}

}  // namespace ferrow_update
