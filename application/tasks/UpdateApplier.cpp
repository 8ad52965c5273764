#include "tasks/UpdateApplier.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include "ferrow/LZMADecoder.h"
#include "filesystem/file_handle.h"
#include "filesystem/move_file.h"
#include "filesystem/path_orderings.h"
#include "filesystem/scoped_file.h"
#include "filesystem/temporary_file.h"
#include "logging/Internal.h"
#include "tasks/DecodedContentCheck.h"
#include "utils/SentryLogger.h"

namespace ferrow_update {

using brenik::filesystem::base_filesystem;
using brenik::filesystem::file_handle;
using brenik::filesystem::path;
using brenik::filesystem::scoped_file;
using ferrow::update_operation;
using ferrow::update_operation_type;

namespace {

// Staged streams are read in pieces this large: few calls per file, and
// still small beside the decoder's own buffers.
constexpr std::size_t kReadChunk = 65536;

// Decoded output held in memory for coming Decompress steps, all together;
// also the largest single file decoded ahead of its turn.
constexpr std::uint64_t kDecodeAheadBytes = 16u << 20;
// Streams decoded ahead at once, at most.
constexpr std::size_t kDecodeAheadStreams = 8;

std::error_code no_data() { return std::error_code(ENODATA, std::generic_category()); }

// What a Decompress step must decode to: its staged file is named after the
// content's SHA-1, and its size is the content's.
ferrow::file_entry stagedContent(const update_operation& op) {
  ferrow::file_entry content;
  if (!op.source.components.empty()) content.sha1 = op.source.components.back();
  content.executable = op.executable;
  content.size = op.size;
  return content;
}

// The output of one staged stream decoded before its step's turn; empty and
// not `complete` when anything went wrong, which the step then meets again
// and reports itself.
struct DecodedStream {
  bool complete = false;
  std::string bytes;
};

// Decodes `source` into memory, where it must come to `content`; decoding
// stops as soon as the output passes the content's size.
DecodedStream decodeToMemory(const base_filesystem& fs, const path& source,
                             const ferrow::file_entry& content) {
  DecodedStream out;
  out.bytes.reserve(static_cast<std::size_t>(content.size));
  DecodedContentCheck check(content.sha1, content.size);
  ferrow::LZMADecoder decoder([&](std::string_view chunk) {
    if (!check.take(chunk)) return false;
    out.bytes.append(chunk.data(), chunk.size());
    return true;
  });
  std::error_code ec;
  scoped_file input(fs, fs.open_file(source, "rb", ec));
  if (ec) return out;
  std::string buffer;
  bool decoding = true;
  while (decoding) {
    if (!fs.read_file(input.get(), buffer, kReadChunk, ec)) decoding = false;
    if (!decoding || buffer.empty()) break;
    decoding = decoder.write(buffer.data(), buffer.size());
  }
  out.complete = decoding && decoder.finish() && check.matches();
  if (!out.complete) out.bytes = std::string();
  return out;
}

// Ends the writing of `temporary`: closes `output`; when nothing failed
// before (`result` clear) and the close went well, gives the file its
// execute bits and renames it over `destination`. On any failure the
// temporary is removed. Returns the first error met.
std::error_code publishTemporary(const base_filesystem& fs, file_handle& output,
                                 const path& temporary, const path& destination,
                                 bool executable, std::error_code result) {
  std::error_code closing;
  fs.close_file(output, closing);
  if (!result) result = closing;
  if (!result) fs.set_executable(temporary, executable, result);
  if (!result) fs.rename(temporary, destination, result);
  if (result) brenik::filesystem::discard_temporary(fs, temporary);
  return result;
}

// Writes output decoded ahead (and checked) to `destination` as
// decompressFile would, with the errors it would report for the same writes.
std::error_code writeDecoded(const base_filesystem& fs, const std::string& bytes,
                             const path& destination, bool executable) {
  std::error_code result(0, std::system_category());
  path temporary;
  file_handle output = brenik::filesystem::open_new_temporary(fs, destination, temporary, result);
  if (result) return result;
  fs.write_file(output, bytes.data(), bytes.size(), result);
  return publishTemporary(fs, output, temporary, destination, executable, result);
}

// Decodes the staged streams of the Decompress steps ahead of the current
// one on threads of their own, so that a step's turn mostly writes. Only the
// staging folder is read ahead; the target is changed by the steps alone, in
// their order. Memory stays within kDecodeAheadBytes of output plus the
// decoders' dictionaries. Every thread has ended when the object is gone.
class DecodeAhead {
 public:
  DecodeAhead(const base_filesystem& fs, const std::vector<update_operation>& operations)
      : fs_(fs),
        operations_(operations),
        streams_(std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1,
                                         kDecodeAheadStreams)) {}

  // Starts decoding for Decompress steps from `current` on, within the
  // limits.
  void startFrom(std::size_t current) {
    next_ = std::max(next_, current);
    while (next_ < operations_.size() && pending_.size() < streams_) {
      const update_operation& op = operations_[next_];
      // A step without a declared size (0) may decode to any size up to
      // the undeclared limit, which memory cannot be counted against: it
      // decodes at its own turn.
      if (op.kind != update_operation_type::Decompress || op.size == 0 ||
          op.size > kDecodeAheadBytes) {
        ++next_;
        continue;
      }
      if (!pending_.empty() && held_ + op.size > kDecodeAheadBytes) return;
      try {
        pending_.push_back({next_, op.size,
                            std::async(std::launch::async, decodeToMemory, std::cref(fs_),
                                       op.source, stagedContent(op))});
      } catch (const std::system_error&) {
        // No thread to be had: the steps decode for themselves.
        streams_ = 0;
        return;
      }
      held_ += op.size;
      ++next_;
    }
  }

  // The output decoded ahead for step `index`, waiting for it when needed;
  // not `complete` when there is none.
  DecodedStream take(std::size_t index) {
    if (pending_.empty() || pending_.front().index != index) return {};
    DecodedStream result = pending_.front().result.get();
    held_ -= pending_.front().size;
    pending_.pop_front();
    return result;
  }

 private:
  struct Pending {
    std::size_t index;
    std::uint64_t size;
    std::future<DecodedStream> result;
  };

  const base_filesystem& fs_;
  const std::vector<update_operation>& operations_;
  std::size_t streams_;
  std::size_t next_ = 0;
  std::uint64_t held_ = 0;
  std::deque<Pending> pending_;
};

// For each operation, whether it is a CopyFile step after which no step
// reads its staged file, so that it may move that file instead of copying
// it. CopyFile and Decompress steps read staged files, the same one when
// their sources are equal.
std::vector<bool> copiesThatMayMove(const std::vector<update_operation>& operations) {
  std::vector<bool> movable(operations.size(), false);
  std::set<std::reference_wrapper<const path>, brenik::filesystem::fast_path_compare> readLater;
  for (std::size_t i = operations.size(); i-- > 0;) {
    const update_operation& op = operations[i];
    if (op.kind != update_operation_type::CopyFile &&
        op.kind != update_operation_type::Decompress) {
      continue;
    }
    const bool last = readLater.insert(std::cref(op.source)).second;
    movable[i] = last && op.kind == update_operation_type::CopyFile;
  }
  return movable;
}

// The path a step puts a file or link at, or nothing for other steps.
const path* writtenPath(const update_operation& op) {
  switch (op.kind) {
    case update_operation_type::CopyFile:
    case update_operation_type::Decompress:
      return &op.target;
    case update_operation_type::Mklink:
      return &op.source;
    default:
      return nullptr;
  }
}

// For each operation, whether it is a DeleteFile step whose target a later
// step of the list writes anew, or a Mklink step whose link an earlier
// DeleteFile step named. The new file or link then replaces the old one by a
// rename, so that no interruption in between leaves the path empty.
std::vector<bool> replacedInOneStep(const std::vector<update_operation>& operations) {
  std::vector<bool> replaced(operations.size(), false);
  std::set<std::reference_wrapper<const path>, brenik::filesystem::fast_path_compare> written;
  for (std::size_t i = operations.size(); i-- > 0;) {
    const update_operation& op = operations[i];
    if (op.kind == update_operation_type::DeleteFile) {
      replaced[i] = written.count(std::cref(op.target)) != 0;
    } else if (const path* p = writtenPath(op)) {
      written.insert(std::cref(*p));
    }
  }
  std::set<std::reference_wrapper<const path>, brenik::filesystem::fast_path_compare> deleted;
  for (std::size_t i = 0; i < operations.size(); ++i) {
    const update_operation& op = operations[i];
    if (op.kind == update_operation_type::DeleteFile) deleted.insert(std::cref(op.target));
    if (op.kind == update_operation_type::Mklink) {
      replaced[i] = deleted.count(std::cref(op.source)) != 0;
    }
  }
  return replaced;
}

// Whether the entry at `target` is one a rename can replace: a regular file,
// a link or nothing. A folder, another kind, or an entry that cannot be
// looked at is deleted as the step says.
bool renameCanReplace(const base_filesystem& fs, const path& target) {
  std::error_code ec;
  const brenik::filesystem::file_type type = fs.symlink_status(target, ec).type;
  if (ec) return false;
  return type == brenik::filesystem::file_type::regular ||
         type == brenik::filesystem::file_type::symlink ||
         type == brenik::filesystem::file_type::not_found;
}

// Logs the operation's line and carries it out; the outcome is in `ec`. A
// CopyFile step moves its staged file when `mayMove` (no later step reads
// that file). When `replaced` (replacedInOneStep), a DeleteFile step leaves
// a file or link for the later step's rename to replace, and a Mklink step
// renames its new link over what is there.
void applyOne(const base_filesystem& fs, const path& folder, const update_operation& op,
              bool mayMove, bool replaced, DecodedStream decoded, std::error_code& ec) {
  const path target = folder / op.target;
  auto info = [] { return logging::log(logging::Severity::Info, __FILE__, __LINE__); };
  const char* executable = op.executable ? ", executable" : "";
  switch (op.kind) {
    case update_operation_type::CopyFile:
      info() << "CopyFile(" << op.source << ", " << target << executable << ")";
      if (mayMove) {
        brenik::filesystem::move_file(fs, op.source, target, op.executable, ec);
      } else {
        fs.copy_file(op.source, target, op.executable, ec);
      }
      break;
    case update_operation_type::DeleteFile:
      info() << "DeleteFile(" << target << ")";
      if (!replaced || !renameCanReplace(fs, target)) fs.remove(target, ec);
      break;
    case update_operation_type::Mklink: {
      const path link = folder / op.source;
      info() << "Mklink(" << link << ", " << op.target << ")";
      if (replaced) {
        brenik::filesystem::replace_with_symlink(fs, link, op.target, ec);
      } else {
        fs.symlink(link, op.target, ec);
      }
      break;
    }
    case update_operation_type::Mkdir:
      info() << "Mkdir(" << target << ")";
      fs.mkdir(target, ec);
      break;
    case update_operation_type::Rmdir:
      info() << "Rmdir(" << target << ")";
      fs.rmdir(target, ec);
      break;
    case update_operation_type::SetPermissions:
      info() << "SetPermissions(" << target << ", "
             << (op.executable ? "executable" : "not executable") << ")";
      fs.set_executable(target, op.executable, ec);
      break;
    case update_operation_type::Decompress:
      info() << "Decompress(" << op.source << ", " << target << executable << ")";
      // A stream that failed ahead is decoded once more here, so that its
      // error is the one decompressFile reports.
      ec = decoded.complete ? writeDecoded(fs, decoded.bytes, target, op.executable)
                            : decompressFile(fs, op.source, target, stagedContent(op));
      break;
  }
}

}  // namespace

bool applyUpdateOperations(const base_filesystem& fs, const path& target,
                           const std::vector<update_operation>& operations,
                           const std::function<void(double)>& progress) {
  const double count = static_cast<double>(operations.size());
  DecodeAhead ahead(fs, operations);
  const std::vector<bool> mayMove = copiesThatMayMove(operations);
  const std::vector<bool> replaced = replacedInOneStep(operations);
  for (std::size_t i = 0; i < operations.size(); ++i) {
    const update_operation& op = operations[i];
    const auto kind = static_cast<std::int32_t>(op.kind);
    if (kind < 0 || kind > static_cast<std::int32_t>(update_operation_type::Decompress)) {
      BRENIK_BREADCRUMB(Error, Update)
          << "Unhandled update operation: " << kind << ". This is a bug!";
      return false;
    }
    ahead.startFrom(i);
    std::error_code ec(0, std::system_category());
    applyOne(fs, target, op, mayMove[i], replaced[i],
             op.kind == update_operation_type::Decompress ? ahead.take(i) : DecodedStream(),
             ec);
    if (ec) {
      BRENIK_BREADCRUMB(Error, Update)
          << "Update failed for: " << op.target << ", Error: " << ec.message();
      return false;
    }
    progress(85.0 + 15.0 * static_cast<double>(i) / count);
  }
  return true;
}

std::error_code decompressFile(const base_filesystem& fs, const path& source,
                               const path& destination, const ferrow::file_entry& content) {
  std::error_code result(0, std::system_category());
  path temporary;
  file_handle output = brenik::filesystem::open_new_temporary(fs, destination, temporary, result);
  if (result) return result;

  DecodedContentCheck check(content.sha1, content.size);
  ferrow::LZMADecoder decoder([&](std::string_view chunk) {
    if (!check.take(chunk)) return false;
    if (!chunk.empty()) fs.write_file(output, chunk.data(), chunk.size(), result);
    return !result;
  });

  scoped_file input(fs, fs.open_file(source, "rb", result));
  if (result) {
    std::error_code ignored;
    fs.close_file(output, ignored);
    brenik::filesystem::discard_temporary(fs, temporary);
    return result;
  }

  std::string buffer;
  buffer.reserve(kReadChunk);
  for (;;) {
    if (!fs.read_file(input.get(), buffer, kReadChunk, result)) break;
    if (buffer.empty()) break;
    if (!decoder.write(buffer.data(), buffer.size())) {
      if (!result) result = no_data();
      break;
    }
  }
  if (!result && !decoder.finish()) result = no_data();

  std::error_code ignored;
  input.close(ignored);
  if (!result && !check.matches()) result = no_data();
  return publishTemporary(fs, output, temporary, destination, content.executable, result);
}

}  // namespace ferrow_update
