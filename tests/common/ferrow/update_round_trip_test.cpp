// Inspect a real folder, solve towards a wanted release, and play the
// operations on a model of the folder: every step must be possible when it
// comes, and the end must be the wanted release.

#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <system_error>
#include <vector>

#include "common/ferrow/release_lines.h"
#include "ferrow/ReleaseModel.h"
#include "ferrow/SHA1.h"
#include "ferrow/UpdateSolution.h"
#include "filesystem/path.h"
#include "filesystem/posix_filesystem.h"
#include "support/filesystem/temp_dir.h"

namespace ferrow {
namespace {

using brenik::filesystem::path;
using ::testing::ElementsAreArray;

// Sets up a folder of files, directories and links in a temporary directory, reads it as a
// release, and lets computeUpdateSolution plan the change to a second release that want, wantLink
// and wantFolders assemble in memory. The planned operations then run one by one on model_applier,
// which holds a copy of the current release and a map of the downloads, so playing them does not
// touch the disk. The model checks its own state before it changes, which makes the order of the
// operations part of the test. At the end the model and the wanted release are compared as lines.
bool isBelow(const path& folder, const path& p) {
  // The strict size comparison keeps a folder from counting as below itself. It also keeps
  // std::equal, which gets no end for p, within p's components. Whole components are compared, so
  // a/b is below a but ab is not.
  return p.components.size() > folder.components.size() &&
         std::equal(folder.components.begin(), folder.components.end(), p.components.begin());
}

// Plays operations on the directories, files and links of a release, the
// way the applier would on disk, failing the test on any step the disk
// would refuse or that would lose data.
class model_applier {
 public:
  model_applier(release folder, const std::vector<download_operation>& downloads)
      : folder_(std::move(folder)) {
    // The key is the destination because CopyFile and Decompress name their staged input by that
    // path in op.source.
    for (const download_operation& d : downloads) staged_.emplace(d.destination, d);
  }

  // A failed ASSERT returns from the function it stands in before the model changes, so the caller
  // has to ask for fatal failures itself. The cases all return, which leaves the line after the
  // switch to kinds that have no case.
  void apply(const update_operation& op) {
    switch (op.kind) {
      case update_operation_type::DeleteFile:
        return deleteEntry(op);
      case update_operation_type::Rmdir:
        return removeFolder(op.target);
      case update_operation_type::Mkdir:
        ASSERT_TRUE(parentExists(op.target)) << op.target;
        ASSERT_TRUE(isFree(op.target)) << op.target;
        folder_.directories.insert(op.target);
        return;
      case update_operation_type::CopyFile:
        return writeFile(op, CompressionType::Raw);
      case update_operation_type::Decompress:
        return writeFile(op, CompressionType::Lzma);
      case update_operation_type::Mklink:
        // Mklink carries the link's own path in source and the stored text in target, while the
        // file operations write to target.
        ASSERT_TRUE(parentExists(op.source)) << op.source;
        ASSERT_TRUE(isFree(op.source)) << op.source;
        folder_.links[op.source] = op.target;
        return;
      case update_operation_type::SetPermissions: {
        const auto file = folder_.files.find(op.target);
        ASSERT_NE(file, folder_.files.end()) << op.target;
        file->second.executable = op.executable;
        return;
      }
    }
    ADD_FAILURE() << "unknown operation kind";
  }

  const release& folder() const { return folder_; }

 private:
  // A file must be deleted with the size the release records for it, a link with
  // NON_FILE_OPERATION_SIZE. A path that is neither is a fatal failure.
  void deleteEntry(const update_operation& op) {
    const auto file = folder_.files.find(op.target);
    if (file != folder_.files.end()) {
      EXPECT_EQ(op.size, file->second.size) << op.target;
      folder_.files.erase(file);
      return;
    }
    ASSERT_EQ(folder_.links.erase(op.target), 1u) << "nothing to delete at " << op.target;
    EXPECT_EQ(op.size, NON_FILE_OPERATION_SIZE);
  }

  // Like rmdir on disk, this needs an empty folder, so deletions and the Rmdir of deeper folders
  // have to come first.
  void removeFolder(const path& target) {
    ASSERT_EQ(folder_.directories.count(target), 1u) << target;
    for (const path& d : folder_.directories) ASSERT_FALSE(isBelow(target, d)) << d;
    for (const auto& entry : folder_.files) ASSERT_FALSE(isBelow(target, entry.first));
    for (const auto& entry : folder_.links) ASSERT_FALSE(isBelow(target, entry.first));
    folder_.directories.erase(target);
  }

  // The form is what the staged download must be: Raw for CopyFile, Lzma for Decompress. Since the
  // target must be free, replacing a file takes a DeleteFile before the write.
  void writeFile(const update_operation& op, CompressionType form) {
    ASSERT_TRUE(parentExists(op.target)) << op.target;
    ASSERT_TRUE(isFree(op.target)) << op.target;
    const auto staged = staged_.find(op.source);
    ASSERT_NE(staged, staged_.end()) << "nothing staged at " << op.source;
    EXPECT_EQ(staged->second.compression, form) << op.target;
    // The digest comes from the staged download and not from the operation, so an operation that
    // names the wrong source shows up in the final comparison.
    folder_.files[op.target] = file_entry{staged->second.sha1, op.executable, op.size};
  }

  // A top-level entry has the empty path as its parent, so the release must list the empty path,
  // the folder itself, as a directory.
  bool parentExists(const path& p) const {
    return folder_.directories.count(p.parent_path()) == 1;
  }
  bool isFree(const path& p) const {
    return folder_.directories.count(p) == 0 && folder_.files.count(p) == 0 &&
           folder_.links.count(p) == 0;
  }

  release folder_;
  // Entries are looked up but not taken out, so one staged content can be written to several
  // files.
  std::map<path, download_operation> staged_;
};

class UpdateRoundTrip : public brenik::test::temp_dir_test {
 protected:
  // chmod is not subject to the umask, so the file ends with exactly this mode.
  void file(const std::string& relative, const std::string& content, mode_t mode = 0644) {
    tmp.write(relative, content);
    ASSERT_EQ(::chmod((tmp / relative).toUnixyPath().c_str(), mode), 0);
  }

  // Adds a file to the wanted release with a Raw download and, when
  // `lzmaSize` is set, a smaller Lzma one.
  void want(const std::string& relative, const std::string& content, bool executable,
            std::uint64_t lzmaSize = 0) {
    // The digest of the unpacked content keys both the file and its sources. The Lzma source gets
    // a different digest made from a prefixed text, as its stream is not needed here.
    const std::string sha = SHA1::from_string(content);
    wanted.files[path::fromUnixyPath(relative)] = file_entry{sha, executable, content.size()};
    wanted.sources[sha].insert(source_entry{SOURCE_KIND_DOWNLOAD, CompressionType::Raw, sha,
                                            "https://cdn.test/" + sha, content.size()});
    if (lzmaSize != 0) {
      wanted.sources[sha].insert(source_entry{SOURCE_KIND_DOWNLOAD, CompressionType::Lzma,
                                              SHA1::from_string("lzma " + content),
                                              "https://cdn.test/" + sha + ".lzma", lzmaSize});
    }
    wantFolders(path::fromUnixyPath(relative).parent_path());
  }
  void wantLink(const std::string& relative, const std::string& text) {
    wanted.links[path::fromUnixyPath(relative)] = path::fromUnixyPath(text);
    wantFolders(path::fromUnixyPath(relative).parent_path());
  }
  // Climbs to the empty path and inserts that as well before it stops.
  void wantFolders(path p) {
    for (;; p = p.parent_path()) {
      wanted.directories.insert(p);
      if (p.components.empty()) return;
    }
  }

  release wanted;
};

TEST_F(UpdateRoundTrip, OperationsTurnTheInspectedFolderIntoTheWantedRelease) {
  // Some paths change their type: p from file to folder, asfile from folder to file, data/was_link
  // from link to file. The old entry has to go before the new one can take its place.
  file("bin/tool", "tool v1", 0755);
  file("bin/helper", "helper");
  file("lib/old.so", "old library");
  file("data/keep", "kept as it is");
  file("data/dup", "duplicated");
  tmp.make_link("cur", "lib");
  file("stale/deep/x", "stale");
  file("asfile/inner", "inner");
  file("p", "p was a file");
  tmp.make_folder("empty");
  tmp.make_link("data/was_link", "keep");

  // "tool v2" has 7 bytes raw and 3 as Lzma, so the smaller Lzma source is expected and the file
  // is written by Decompress. The same holds for p/q with 7 and 2.
  want("bin/tool", "tool v2", true, 3);
  want("bin/helper", "helper", true);
  want("data/keep", "kept as it is", false);
  want("data/dup", "duplicated", false);
  want("data/dup2", "duplicated", true);
  want("moved/old.so", "old library", false);
  wantLink("cur", "bin");
  wantLink("lib2/cur", "../bin");
  want("asfile", "asfile is a file now", false);
  want("p/q", "below p", false, 2);
  want("data/was_link", "a file where a link was", false);
  wantFolders(path::fromUnixyPath("empty"));

  brenik::filesystem::posix_filesystem fs;
  std::error_code ec;
  const release current = release::fromInspectedFolder(fs, tmp.root(), ec);
  ASSERT_TRUE(current.valid);
  ASSERT_FALSE(ec);

  const path staging = tmp / "staging";
  const update_solution solution = computeUpdateSolution(staging, current, wanted);
  ASSERT_TRUE(solution.valid);
  for (const download_operation& d : solution.downloads) {
    // The name is the digest of the content, also when the fetched bytes are an Lzma stream with
    // another digest.
    EXPECT_EQ(d.destination, staging / d.sha1);
  }
  // One download per content written: tool v2, the duplicate, the moved
  // library, the new file at asfile, below p and at was_link.
  EXPECT_EQ(solution.downloads.size(), 6u);

  model_applier applier(current, solution.downloads);
  for (const update_operation& op : solution.operations) {
    applier.apply(op);
    // Stops the loop after a fatal failure inside apply, as later steps would run on a model that
    // no longer matches the plan.
    if (::testing::Test::HasFatalFailure()) return;
  }
  EXPECT_THAT(testing::releaseLines(applier.folder()),
              ElementsAreArray(testing::releaseLines(wanted)));
}

}  // namespace
}  // namespace ferrow
