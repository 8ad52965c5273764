// A release published on the local test server the way the distribution
// backend publishes one: every content stored under its SHA-1, raw and, when
// asked, LZMA-alone compressed (named by the SHA-1 of the compressed bytes),
// and a release manifest that lists them, served beside them.
//
//   release_builder release(served_folder, server.https_url("/files"));
//   release.file("bin/tool", "...", /*executable=*/true);
//   release.file("data/big.txt", text, false, encoding::lzma);
//   release.link("current", "bin");
//   UpdateEntry entry = release.publish("v1");
//
// Also: a folder's content compared with what a manifest describes, and the
// message parts of captured log lines.

#ifndef BRENIK_TESTS_APPLICATION_TASKS_RELEASE_FIXTURE_H_
#define BRENIK_TESTS_APPLICATION_TASKS_RELEASE_FIXTURE_H_

#include <map>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "common/ferrow/lzma_alone_encoder.h"
#include "ferrow/ReleaseModel.h"
#include "ferrow/SHA1.h"
#include "filesystem/path.h"
#include "filesystem/posix_filesystem.h"
#include "support/filesystem/temp_dir.h"
#include "support/logging/captured_log.h"
#include "utils/UpdateEntry.h"

namespace update_test {

enum class encoding {
  raw,   // only the raw download
  lzma,  // raw and a smaller LZMA-alone download, which the update picks
  // Besides raw, a smaller download under a name that is no compression.
  unknown,
};

struct published_file {
  std::string content;
  bool executable = false;
  encoding how = encoding::raw;
  // Replaces "<base>/objects/<name>" as the URL of the download picked.
  std::string url;
  // What the LZMA download is a stream of, when not `content`.
  std::optional<std::string> stream_of;
};

class release_builder {
 public:
  // Objects and manifests go to `served` (the test server's files folder,
  // below /files/), their URLs start with `base_url` (its https URL of
  // "/files").
  release_builder(const brenik::filesystem::path& served, std::string base_url)
      : served_(served), base_url_(std::move(base_url)) {}

  void file(const std::string& name, const std::string& content, bool executable = false,
            encoding how = encoding::raw, const std::string& url = "") {
    files_[name] = {content, executable, how, url, std::nullopt};
  }
  // A file whose LZMA download is a stream of `decoded` rather than of
  // `content`: intact as fetched (its digest matches), another content once
  // decoded. `decoded` must compress below the size of `content`, so that
  // the LZMA download is the one picked.
  void misencoded_file(const std::string& name, const std::string& content,
                       const std::string& decoded) {
    files_[name] = {content, false, encoding::lzma, "", decoded};
  }
  void directory(const std::string& name) { directories_.push_back(name); }
  void link(const std::string& name, const std::string& target) { links_[name] = target; }

  // The URL of the object picked for `content` (raw unless it is
  // compressed smaller) below `route` instead of /files, with `query`.
  std::string object_url(const std::string& route, const std::string& content,
                         encoding how, const std::string& query = "") const {
    std::string url = base_url_;
    url.replace(url.rfind("/files"), 6, route);
    return url + "/objects/" + object_name(content, how) + (query.empty() ? "" : "?" + query);
  }

  // Writes every object and the manifest "<name>.json"; the entry that
  // names it.
  UpdateEntry publish(const std::string& name) {
    std::string json = "{\"files\": {";
    bool first = true;
    auto member = [&](const std::string& key, const std::string& value) {
      json += (first ? "" : ", ") + quote(key) + ": " + value;
      first = false;
    };
    for (const std::string& dir : directories_) member(dir, "{\"type\": \"Directory\"}");
    for (const auto& [link, target] : links_) {
      member(link, "{\"type\": \"Link\", \"target\": " + quote(target) + "}");
    }
    for (const auto& [file, published] : files_) {
      const std::string rawUrl = published.how == encoding::raw ? published.url : "";
      std::string downloads = "\"raw\": " + download(published.content, encoding::raw, rawUrl);
      if (published.how == encoding::lzma) {
        downloads += ", \"lzma\": " + download(published.stream_of.value_or(published.content),
                                                encoding::lzma, published.url);
      } else if (published.how == encoding::unknown) {
        downloads += ", \"zstd\": " + download(published.content, encoding::unknown, published.url);
      }
      member(file, std::string("{\"type\": \"File\", \"executable\": ") +
                       (published.executable ? "true" : "false") + ", \"downloads\": {" +
                       downloads + "}}");
    }
    json += "}}";
    manifest_ = json;
    served_write(name + ".json", json);
    return UpdateEntry{name, base_url_ + "/" + name + ".json", ferrow::sha1(json), json.size()};
  }

  // The manifest text of the last publish.
  const std::string& manifest() const { return manifest_; }

  // The stored form of `content`.
  static std::string stored(const std::string& content, encoding how) {
    if (how == encoding::raw) return content;
    if (how == encoding::lzma) return ferrow::test::encodeLzmaAlone(content);
    return content.substr(0, content.size() / 2);  // any smaller bytes will do
  }
  static std::string object_name(const std::string& content, encoding how) {
    const std::string bytes = stored(content, how);
    return ferrow::sha1(bytes) + (how == encoding::lzma ? ".lzma" : "");
  }

 private:
  static std::string quote(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
      if (c == '"' || c == '\\') out += '\\';
      out += c;
    }
    return out + "\"";
  }

  std::string download(const std::string& content, encoding how, const std::string& url) {
    const std::string bytes = stored(content, how);
    const std::string name = object_name(content, how);
    served_write("objects/" + name, bytes);
    return "{\"sha1\": " + quote(ferrow::sha1(bytes)) +
           ", \"size\": " + std::to_string(bytes.size()) +
           ", \"url\": " + quote(url.empty() ? base_url_ + "/objects/" + name : url) + "}";
  }

  void served_write(const std::string& relative, const std::string& bytes) const {
    brenik::filesystem::posix_filesystem fs;
    const auto full = served_ / relative;
    std::error_code ec;
    fs.recursive_mkdir(full.parent_path(), ec);
    auto handle = fs.open_file(full, "wb", ec);
    if (!ec) fs.write_file(handle, bytes.data(), bytes.size(), ec);
    std::error_code closing;
    fs.close_file(handle, closing);
    if (ec || closing) throw std::runtime_error("cannot write " + full.toUnixyPath());
  }

  brenik::filesystem::path served_;
  std::string base_url_;
  std::map<std::string, published_file> files_;
  std::vector<std::string> directories_;
  std::map<std::string, std::string> links_;
  std::string manifest_;
};

// What a stream may decode to instead of `content` (named for the traces):
// other bytes of its size, one byte short of it, and far more than it.
inline std::vector<std::pair<std::string, std::string>> misdecodings(const std::string& content) {
  std::string other = content;
  other[other.size() / 2] ^= 1;
  return {{"other content of its size", other},
          {"short of its size", content.substr(0, content.size() - 1)},
          {"far more than its size", content + std::string(1u << 20, 'z')}};
}

// What differs between the content of `folder` and the release `manifest`
// describes (files with their SHA-1 and executable flag, directories,
// links); empty when they are equal.
inline std::string differences(const brenik::filesystem::path& folder,
                               const std::string& manifest) {
  const ferrow::release wanted = ferrow::release::fromFerrowManifestContents(manifest);
  brenik::filesystem::posix_filesystem fs;
  std::error_code ec;
  const ferrow::release present = ferrow::release::fromInspectedFolder(fs, folder, ec);
  if (!wanted.valid || !present.valid) return "a release is invalid: " + ec.message();
  std::string out;
  auto describe = [](const ferrow::release& r) {
    std::map<std::string, std::string> entries;
    for (const auto& dir : r.directories) entries[dir.toUnixyPath()] = "dir";
    for (const auto& [p, f] : r.files) {
      entries[p.toUnixyPath()] = "file " + f.sha1 + (f.executable ? " x" : "");
    }
    for (const auto& [p, t] : r.links) entries[p.toUnixyPath()] = "link " + t.toUnixyPath();
    return entries;
  };
  const auto want = describe(wanted);
  const auto have = describe(present);
  for (const auto& [p, what] : want) {
    auto found = have.find(p);
    if (found == have.end()) {
      out += "missing " + p + " (" + what + ")\n";
    } else if (found->second != what) {
      out += p + ": " + found->second + " instead of " + what + "\n";
    }
  }
  for (const auto& [p, what] : have) {
    if (!want.count(p)) out += "extra " + p + " (" + what + ")\n";
  }
  return out;
}

// The message parts of the captured lines, in order.
inline std::vector<std::string> messages(const logging::testing::CapturedLog& log) {
  std::vector<std::string> out;
  for (const std::string& line : log.lines()) {
    auto parts = logging::testing::parseLine(line);
    out.push_back(parts ? parts->message : line);
  }
  return out;
}

}  // namespace update_test

#endif  // BRENIK_TESTS_APPLICATION_TASKS_RELEASE_FIXTURE_H_
