#include "ferrow/UpdateSolution.h"

#include <algorithm>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>

#include "filesystem/path_orderings.h"

namespace ferrow {

const std::string hash_of_empty_string = "da39a3ee5e6b4b0d3255bfef95601890afd80709";

namespace {

using brenik::filesystem::longest_path_first;
using brenik::filesystem::path;
using brenik::filesystem::shortest_path_first;

const path& keyOf(const path& p) { return p; }
template <typename Value>
const path& keyOf(const std::pair<const path, Value>& entry) {
  return entry.first;
}

// Walks two containers of one release ordering side by side (the maps and
// sets of a release share fast_path_compare, whose equivalence is path
// equality) and calls exactly one of the three handlers per path. One pass,
// no lookups: the cost is linear in the entries; only what differs is
// sorted afterwards.
template <typename Container, typename OnlyInFirst, typename OnlyInSecond, typename InBoth>
void split_by_presence(const Container& first, const Container& second, OnlyInFirst onlyInFirst,
                       OnlyInSecond onlyInSecond, InBoth inBoth) {
  static_assert(std::is_same_v<typename Container::key_compare,
                               brenik::filesystem::fast_path_compare>,
                "the walk relies on the release's own ordering");
  const brenik::filesystem::fast_path_compare before;
  auto a = first.begin();
  auto b = second.begin();
  while (a != first.end() && b != second.end()) {
    if (before(keyOf(*a), keyOf(*b))) {
      onlyInFirst(*a++);
    } else if (before(keyOf(*b), keyOf(*a))) {
      onlyInSecond(*b++);
    } else {
      inBoth(*a++, *b++);
    }
  }
  for (; a != first.end(); ++a) onlyInFirst(*a);
  for (; b != second.end(); ++b) onlyInSecond(*b);
}

// Puts a list of entries into ascending path::compare order, the order in
// which a group's operations are emitted.
template <typename Ref>
void sortByPath(std::vector<Ref>& refs) {
  std::sort(refs.begin(), refs.end(),
            [](Ref a, Ref b) { return keyOf(*a).compare(keyOf(*b)) < 0; });
}

using file_ref = const std::pair<const path, file_entry>*;
using link_ref = const std::pair<const path, path>*;

// Everything that differs between the two releases, each group in the order
// its operations are emitted.
struct differences {
  std::vector<file_ref> removedFiles;  // entries of the current release
  std::vector<file_ref> addedFiles;    // entries of the wanted release
  std::vector<file_ref> permissionChanges;  // entries of the wanted release
  std::vector<const path*> removedLinks;
  std::vector<link_ref> addedLinks;
  std::vector<const path*> removedDirectories;
  std::vector<const path*> addedDirectories;
};

void diffFiles(const release& current, const release& wanted, differences& out) {
  split_by_presence(
      current.files, wanted.files,
      [&](const auto& gone) { out.removedFiles.push_back(&gone); },
      [&](const auto& fresh) { out.addedFiles.push_back(&fresh); },
      [&](const auto& before, const auto& after) {
        if (before.second.sha1 != after.second.sha1) {
          out.removedFiles.push_back(&before);
          out.addedFiles.push_back(&after);
        } else if (before.second.executable != after.second.executable) {
          out.permissionChanges.push_back(&after);
        }
      });
  sortByPath(out.removedFiles);
  sortByPath(out.addedFiles);
  sortByPath(out.permissionChanges);
}

void diffLinks(const release& current, const release& wanted, differences& out) {
  split_by_presence(
      current.links, wanted.links,
      [&](const auto& gone) { out.removedLinks.push_back(&gone.first); },
      [&](const auto& fresh) { out.addedLinks.push_back(&fresh); },
      [&](const auto& before, const auto& after) {
        if (before.second.compare(after.second) != 0) {
          out.removedLinks.push_back(&before.first);
          out.addedLinks.push_back(&after);
        }
      });
  sortByPath(out.removedLinks);
  sortByPath(out.addedLinks);
}

void diffDirectories(const release& current, const release& wanted, differences& out) {
  split_by_presence(
      current.directories, wanted.directories,
      [&](const path& gone) { out.removedDirectories.push_back(&gone); },
      [&](const path& fresh) { out.addedDirectories.push_back(&fresh); },
      [](const path&, const path&) {});
  std::sort(out.removedDirectories.begin(), out.removedDirectories.end(),
            [](const path* a, const path* b) { return longest_path_first()(*a, *b); });
  std::sort(out.addedDirectories.begin(), out.addedDirectories.end(),
            [](const path* a, const path* b) { return shortest_path_first()(*a, *b); });
}

update_operation operation(update_operation_type kind, const path& target,
                           std::uint64_t size = NON_FILE_OPERATION_SIZE) {
  update_operation op;
  op.kind = kind;
  op.target = target;
  op.size = size;
  return op;
}

// The first download among the sources of `sha1`, smallest first; null when
// there is none.
const source_entry* chooseDownload(const release& wanted, const std::string& sha1) {
  const auto sources = wanted.sources.find(sha1);
  if (sources == wanted.sources.end()) return nullptr;
  for (const source_entry& source : sources->second) {
    if (source.kind == SOURCE_KIND_DOWNLOAD) return &source;
  }
  return nullptr;
}

// A staged content must be one file directly inside the staging folder; a
// SHA-1 text that parses to anything else would write outside of it.
bool namesOneStagedFile(const path& staging, const path& staged) {
  return staged.components.size() == staging.components.size() + 1 &&
         staged.parent_path() == staging && staged.components.back() != "..";
}

// Group 5: the downloads of the added contents and the steps that write
// them. False when a content's SHA-1 cannot name a staged file.
bool emitAddedFiles(const path& staging, const release& wanted,
                    const std::vector<file_ref>& addedFiles, update_solution& solution) {
  // Content SHA-1 (viewing the wanted release's own text) to the compression
  // of the one download chosen for it.
  std::unordered_map<std::string_view, CompressionType> chosen;
  for (const file_ref added : addedFiles) {
    const file_entry& entry = added->second;
    const path staged = staging / entry.sha1;
    if (!namesOneStagedFile(staging, staged)) return false;
    bool lzma = false;
    const auto known = chosen.find(entry.sha1);
    if (known != chosen.end()) {
      lzma = known->second == CompressionType::Lzma;
    } else if (const source_entry* source = chooseDownload(wanted, entry.sha1)) {
      solution.downloads.emplace_back(entry, *source, staged);
      chosen.emplace(entry.sha1, source->compression);
      lzma = source->compression == CompressionType::Lzma;
    }
    update_operation op = operation(
        lzma ? update_operation_type::Decompress : update_operation_type::CopyFile,
        added->first, entry.size);
    op.source = staged;
    op.executable = entry.executable;
    solution.operations.push_back(std::move(op));
  }
  return true;
}

void emitOperations(const path& staging, const release& wanted, const differences& diff,
                    update_solution& solution) {
  std::vector<update_operation>& ops = solution.operations;
  for (const file_ref gone : diff.removedFiles) {
    ops.push_back(operation(update_operation_type::DeleteFile, gone->first, gone->second.size));
  }
  for (const path* gone : diff.removedLinks) {
    ops.push_back(operation(update_operation_type::DeleteFile, *gone));
  }
  for (const path* gone : diff.removedDirectories) {
    ops.push_back(operation(update_operation_type::Rmdir, *gone));
  }
  for (const path* fresh : diff.addedDirectories) {
    ops.push_back(operation(update_operation_type::Mkdir, *fresh));
  }
  if (!emitAddedFiles(staging, wanted, diff.addedFiles, solution)) {
    solution = update_solution();
    solution.valid = false;
    return;
  }
  for (const link_ref fresh : diff.addedLinks) {
    update_operation op = operation(update_operation_type::Mklink, fresh->second);
    op.source = fresh->first;
    ops.push_back(std::move(op));
  }
  for (const file_ref changed : diff.permissionChanges) {
    update_operation op = operation(update_operation_type::SetPermissions, changed->first);
    op.executable = changed->second.executable;
    ops.push_back(std::move(op));
  }
}

}  // namespace

download_operation::download_operation(const file_entry& file, const source_entry& source,
                                       const path& destination)
    : compression(source.compression),
      sha1(file.sha1),
      download_sha1(source.sha1),
      url(source.url),
      size(source.size),
      destination(destination) {}

update_solution computeUpdateSolution(const path& staging, const release& current,
                                      const release& wanted) {
  update_solution solution;
  if (!current.valid || !wanted.valid) {
    solution.valid = false;
    return solution;
  }
  differences diff;
  diffFiles(current, wanted, diff);
  diffLinks(current, wanted, diff);
  diffDirectories(current, wanted, diff);
  emitOperations(staging, wanted, diff, solution);
  return solution;
}

}  // namespace ferrow
