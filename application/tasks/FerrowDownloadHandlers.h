// The response handlers of the update routines (FerrowUpdate.h): a release
// manifest fetched into memory and release files fetched to disk, both
// checked against a SHA-1 known in advance and retried a few times.
//
// The handlers' calls run on the worker thread of the request queue that
// carries the request, except that a file download hashes and writes its
// bytes on a pool thread (net/BodyPipe.h) while the transfer goes on; the
// attempt is judged only once every byte was. One handler serves one
// request over all of its attempts, and each attempt starts from nothing (a
// fresh digest, an empty text or file).

#ifndef BRENIK_APPLICATION_TASKS_FERROWDOWNLOADHANDLERS_H_
#define BRENIK_APPLICATION_TASKS_FERROWDOWNLOADHANDLERS_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "ferrow/LZMADecoder.h"
#include "ferrow/SHA1.h"
#include "ferrow/UpdateSolution.h"
#include "filesystem/base_filesystem.h"
#include "filesystem/file_handle.h"
#include "filesystem/path.h"
#include "net/BodyLimit.h"
#include "net/BodyPipe.h"
#include "net/NetHandler.h"
#include "net/NetRequest.h"
#include "tasks/DecodedContentCheck.h"

namespace ferrow_update {

namespace testing {
class FerrowDownloadHandlerPeer;
class CheckedManifestHandlerPeer;
}  // namespace testing

// Receives transfer progress: the download's id, bytes so far, bytes
// expected (0 or less while unknown). Called on the queue's worker thread.
using TransferProgress = std::function<void(int id, long long now, long long total)>;

// Attempts beyond the first that a handler grants: four attempts in all.
inline constexpr std::int32_t kMaxRetries = 3;

// The most a release manifest may hold when its product-manifest entry
// declares no size; a real one is a few megabytes.
inline constexpr std::uint64_t kUndeclaredManifestLimit = std::uint64_t{64} << 20;

// Hashes bytes as they pass and compares the digest with `expected` at the
// end. The comparison is exact: an expected value in upper case never
// matches.
class CheckSHA1 {
 public:
  explicit CheckSHA1(std::string expected);

  void update(const char* data, std::size_t size);
  // Whether the digest of every byte since the last finish or reset equals
  // `expected`; starts a fresh digest either way.
  bool finish();
  void reset();

  const std::string& expected() const { return expected_; }

 private:
  std::string expected_;
  ferrow::SHA1 hasher_;
};

// Writes one file, opened on first use. Each opening replaces whatever is at
// `target` (a symbolic link planted there is removed, never followed) with a
// file created exclusively, so an attempt always starts from an empty file
// and never writes through a link. Statements name the file `shownAs`
// (`target` when empty): a temporary file is named by the path it stands
// for.
class SaveToFile {
 public:
  SaveToFile(brenik::filesystem::path target,
             std::shared_ptr<const brenik::filesystem::base_filesystem> fs,
             brenik::filesystem::path shownAs = {});
  ~SaveToFile();
  SaveToFile(const SaveToFile&) = delete;
  SaveToFile& operator=(const SaveToFile&) = delete;

  // True when the file is open after the call. A failure is logged ("Failed
  // to open file " and the path); the next call tries again.
  bool openIfNotOpen();
  // Opens if needed and writes every byte; on failure the file is closed.
  bool write(const char* data, std::size_t size);
  // Closes the file; true when it was open and closed cleanly. The handle
  // is empty afterwards whatever happened.
  bool close();
  // Closes the file if it is open, ignoring the outcome.
  void closeQuietly();
  bool isOpen() const { return handle_.stream != nullptr; }

  const brenik::filesystem::path& target() const { return target_; }
  const brenik::filesystem::base_filesystem& fs() const { return *fs_; }

 private:
  brenik::filesystem::path target_;
  brenik::filesystem::path shownAs_;
  brenik::filesystem::file_handle handle_;
  std::shared_ptr<const brenik::filesystem::base_filesystem> fs_;
};

// The handler of one file download.
//
// Every received byte is hashed (the queue hands on no body of an HTTP
// error reply); the digest is compared only when the transfer succeeded.
// With `decoded` set the body is an LZMA-alone stream that is decoded while
// it arrives and the decoded bytes are written, checked against that content
// as they pass: decoding stops (and the transfer is aborted) as soon as they
// pass its size, or kUndeclaredFileLimit when it declares none.
// Otherwise the bytes are written as received. The decoder, with its
// buffers, exists only while a decoding attempt runs.
//
// A body that grows past `size`, the byte count the release manifest gives
// for the download, fails the attempt as soon as it does: nothing beyond
// `size` bytes as received is written (or decoded). A `size` of 0 is none
// declared, and kUndeclaredFileLimit stands for it.
//
// The received bytes are hashed, decoded and written in order on a pool
// thread; a failure there stops the transfer at the next chunk, and the
// queue's settle waits for the last byte before the attempt is judged.
//
// An attempt is done when the transfer succeeded, the digest matched, the
// stream (when decoding) ended properly and decoded to exactly the content,
// and the file was closed cleanly;
// with `publishTo` set, the written file is then renamed over that path
// too. Any failure closes the file and asks for a retry until kMaxRetries
// were used. After the last failed attempt a written file stays at the
// target, except when it was to be published: then it is removed and
// `publishTo` is left as it was.
class FerrowDownloadHandler : public brenik::net::NetHandler {
 public:
  FerrowDownloadHandler(const std::string& expectedSha1, std::uint64_t size,
                        const brenik::filesystem::path& target, int id,
                        TransferProgress progress, std::optional<DecodedContentCheck> decoded,
                        std::shared_ptr<const brenik::filesystem::base_filesystem> fs,
                        const brenik::filesystem::path& publishTo = {});
  ~FerrowDownloadHandler() override;

  int finish(brenik::net::NetRequest* request) override;
  int write(brenik::net::NetRequest* request, const char* data,
            std::size_t size) override;
  void progress(brenik::net::NetRequest* request, long long now,
                long long total) override;
  void settle(brenik::net::NetRequest* request,
              brenik::net::BodySettled settled) override;

  // The decoder's sink: true to let decoding go on.
  bool write_decoded(std::string_view chunk);

 private:
  friend class testing::FerrowDownloadHandlerPeer;

  // Hashes, then decodes or writes, one received chunk; on a pool thread.
  bool consume(std::string_view chunk);

  // Ends a failed attempt: Retry while the budget lasts, else Failed.
  int failAttempt();
  bool publishes() const {
    return !publishTo_.root.empty() || !publishTo_.components.empty();
  }

  CheckSHA1 checker_;
  brenik::net::BodyLimit limit_;
  SaveToFile saver_;
  std::unique_ptr<ferrow::LZMADecoder> decoder_;
  // Present exactly when the download is decoded.
  std::optional<DecodedContentCheck> decoded_;
  int id_;
  TransferProgress progress_;
  std::int32_t retries_ = 0;
  brenik::filesystem::path publishTo_;
  // How closing the file went, when settle closed it already.
  std::optional<bool> closed_;
  // Carries the current attempt's bytes to consume(); made by its first
  // chunk, dropped once the attempt was judged. Last, so that it is gone
  // before what consume() uses.
  std::unique_ptr<brenik::net::BodyPipe> pipe_;
};

// The handler of one manifest fetch: the body is collected into the
// caller's string, which must outlive the request. After a failed attempt
// the string is empty; after success it holds the last attempt's body only.
// A body larger than `declaredSize` (the size the product manifest gives
// for it), or than kUndeclaredManifestLimit when that is 0, fails the
// attempt as soon as it grows past it. Progress is reported under id 0.
class CheckedManifestHandler : public brenik::net::NetHandler {
 public:
  CheckedManifestHandler(const std::string& expectedSha1, std::uint64_t declaredSize,
                         std::string& text, TransferProgress progress);
  ~CheckedManifestHandler() override;

  int finish(brenik::net::NetRequest* request) override;
  int write(brenik::net::NetRequest* request, const char* data,
            std::size_t size) override;
  void progress(brenik::net::NetRequest* request, long long now,
                long long total) override;

 private:
  friend class testing::CheckedManifestHandlerPeer;

  CheckSHA1 checker_;
  brenik::net::BodyLimit limit_;
  std::string* text_;
  TransferProgress progress_;
  std::int32_t retries_ = 0;
};

// A request for `download` with its handler set, not yet queued; an empty
// pointer when the download's compression is neither Raw nor Lzma. Its body
// may be no larger than `download.size` (kUndeclaredFileLimit when that is
// 0). A Raw download is checked against the content's `sha1` and always
// written as received; an Lzma one against `download_sha1`, and decoded only
// when `decodeTo` is given: the decoded bytes must then be exactly that
// file's content, hashing to its `sha1` and, when it declares a `size`,
// that many bytes (DecodedContentCheck). The file goes to
// `download.destination`, or, with `publishTo` set, to
// `download.destination` first and to `publishTo` once it was verified.
std::shared_ptr<brenik::net::NetRequest> make_download_operation(
    const ferrow::download_operation& download, int id, TransferProgress progress,
    const std::optional<ferrow::file_entry>& decodeTo,
    std::shared_ptr<const brenik::filesystem::base_filesystem> fs,
    const brenik::filesystem::path& publishTo = {});

}  // namespace ferrow_update

#endif  // BRENIK_APPLICATION_TASKS_FERROWDOWNLOADHANDLERS_H_
