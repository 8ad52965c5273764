// Component releases and product manifests published on the local HTTPS
// test server (releases as release_builder publishes them), with a request
// queue that trusts the server.

#ifndef BRENIK_TESTS_APPLICATION_SERVED_RELEASES_H_
#define BRENIK_TESTS_APPLICATION_SERVED_RELEASES_H_

#include <map>
#include <memory>
#include <string>

#include "application/tasks/release_fixture.h"
#include "net/NetQueue.h"
#include "net/curlwrap.h"
#include "support/filesystem/temp_dir.h"
#include "support/net/test_server.h"
#include "utils/UpdateEntry.h"

namespace brenik {
namespace test {

class ServedReleases {
 public:
  // What a release holds: a path relative to the component folder and its
  // content; a content of kFolder makes the path a folder.
  using Files = std::map<std::string, std::string>;
  static constexpr const char* kFolder = "\x01folder";

  ServedReleases() : server_(serverOptions(served_)) {}

  // Publishes a release of `files` and returns its entry with `version`;
  // requests for its manifest carry the tag `name`.
  UpdateEntry publish(const std::string& name, const Files& files, const std::string& version) {
    update_test::release_builder release(served_.root(), server_.https_url("/files"));
    for (const auto& [file, content] : files) {
      if (content == kFolder) {
        release.directory(file);
      } else {
        release.file(file, content);
      }
    }
    UpdateEntry entry = release.publish(name);
    entry.version = version;
    entry.url += "?tag=" + name;
    return entry;
  }

  // Publishes a product manifest with one release per component, each
  // fully rolled out, and returns its URL; requests for it carry the tag
  // `name`.
  std::string publishProduct(const std::string& name,
                             const std::map<std::string, UpdateEntry>& components) {
    std::string members;
    for (const auto& [component, entry] : components) {
      if (!members.empty()) members += ",";
      members += "\"" + component + "\":[{\"availability\":{\"group\":0,\"progress\":100},"
                 "\"manifest\":{\"sha1\":\"" + entry.sha1 + "\",\"size\":" +
                 std::to_string(entry.size) + ",\"url\":\"" +
                 entry.url + "\"},\"version\":{\"name\":\"" + entry.version +
                 "\",\"released\":\"2026-01-01T00:00:00Z\"}}]";
    }
    served_.write(name + ".json", "{" + members + "}");
    return server_.https_url("/files/" + name + ".json?tag=" + name);
  }

  // An entry whose manifest is not there; requests for it carry the tag
  // `name`.
  UpdateEntry missing(const std::string& name) {
    return UpdateEntry{"9.9.9", server_.https_url("/files/missing-" + name + ".json?tag=" + name),
                       std::string(40, 'a')};
  }

  // A queue that trusts the server and always sees a network.
  std::unique_ptr<net::NetQueue> queue() const {
    net::initialize();
    net::NetQueueSettings settings;
    settings.caBundlePath = server_.ca_bundle();
    settings.networkProbe = [] { return true; };
    return std::make_unique<net::NetQueue>(std::move(settings));
  }

  int manifestFetches(const std::string& name) { return server_.hits(name); }
  test_server& server() { return server_; }

 private:
  static test_server::options serverOptions(const temp_dir& folder) {
    test_server::options options;
    options.files_dir = folder.root().toUnixyPath();
    return options;
  }

  temp_dir served_;
  test_server server_;
};

}  // namespace test
}  // namespace brenik

#endif  // BRENIK_TESTS_APPLICATION_SERVED_RELEASES_H_
