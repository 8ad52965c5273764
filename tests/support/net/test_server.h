// A local HTTP and HTTPS server for network tests: test_server.py run by
// python3 on 127.0.0.1, on ports the system picks, with a test certificate
// authority and server certificates made by the openssl command in a
// temporary folder when the server starts. Its routes are listed in
// test_server.py.
//
//   test::test_server server;
//   // ... CURLOPT_CAINFO = server.ca_bundle(), URL = server.https_url("/echo")
//
// The server lives as long as this object: the destructor stops it, and it
// stops by itself when the test process dies (its control channel, its
// standard input, closes) or after `max_seconds`.

#ifndef BRENIK_TESTS_SUPPORT_NET_TEST_SERVER_H_
#define BRENIK_TESTS_SUPPORT_NET_TEST_SERVER_H_

#include <sys/types.h>

#include <chrono>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "support/filesystem/temp_dir.h"

namespace brenik {
namespace test {

class test_server {
 public:
  struct options {
    // Folder served below /files/; none when empty.
    std::string files_dir;
    // The server exits after this long whatever happens.
    int max_seconds = 900;
    // The server logs every request to standard error.
    bool verbose = false;
  };

  // Makes the certificates, starts the server and waits until it listens.
  // Throws std::runtime_error with the reason when it cannot.
  test_server();
  explicit test_server(const options& opts);
  test_server(const test_server&) = delete;
  test_server& operator=(const test_server&) = delete;
  ~test_server();

  int http_port() const { return http_port_; }
  int https_port() const { return https_port_; }
  int other_ca_https_port() const { return other_ca_https_port_; }

  // "http://127.0.0.1:<port>" + target, for a target such as "/echo".
  std::string http_url(const std::string& target) const;
  // HTTPS with a certificate of the test authority (see ca_bundle).
  std::string https_url(const std::string& target) const;
  // HTTPS with a certificate of another authority, which the test
  // authority's bundle does not vouch for.
  std::string other_ca_url(const std::string& target) const;

  // PEM file of the test authority: the CA bundle that trusts https_url.
  const std::string& ca_bundle() const { return ca_bundle_; }
  // PEM file of the other authority, which trusts other_ca_url.
  const std::string& other_ca_bundle() const { return other_ca_bundle_; }
  // Base64 SHA-256 of the public key behind https_url, as pinned keys are
  // written (without the "sha256//" prefix).
  const std::string& server_key_pin() const { return server_key_pin_; }
  // The same for the key behind other_ca_url.
  const std::string& other_server_key_pin() const {
    return other_server_key_pin_;
  }

  // Sends one control command and returns the server's answer line. Throws
  // std::runtime_error when the server is gone or silent for `timeout`.
  std::string command(
      const std::string& line,
      std::chrono::milliseconds timeout = std::chrono::seconds(10));

  // Requests that carried the query parameter tag=<tag>; the flaky route
  // counts its own under "flaky:<name>".
  int hits(const std::string& tag);

  // Gates hold every request to /gate/<name> until let through.
  struct gate_stats {
    int current = 0;                 // held right now
    int max = 0;                     // most held at once
    int arrived = 0;                 // requests that reached the gate so far
    std::vector<std::string> order;  // their "id" parameters, in arrival order
  };
  // True once `arrivals` requests reached the gate, false after `timeout`.
  bool gate_wait(const std::string& gate, int arrivals,
                 std::chrono::milliseconds timeout);
  // Lets `count` held or future requests through.
  void gate_release(const std::string& gate, int count);
  // Lets every held and future request through.
  void gate_open(const std::string& gate);
  gate_stats stats(const std::string& gate);

  // The fake crash-report service at /api/<project>/store/ records every
  // request it gets, per project.
  struct report {
    std::string method;
    std::string path;  // as requested, query included
    std::vector<std::pair<std::string, std::string>> headers;  // in order
    std::string body;
    // The value of the first header whose name equals `name` ignoring ASCII
    // case; "" when there is none.
    std::string header(const std::string& name) const;
  };
  // How the service answers for `project`: "ok" (the default) 200 with
  // {"id": the event's event_id}, "notjson" 200 with a body that is no
  // JSON, "huge" as "ok" with an extra member of 2 MiB, "hold" no answer
  // until the server stops, or a status code such as "429", with `header`
  // ("Name: value") added when not empty.
  void report_answer(const std::string& project, const std::string& answer,
                     const std::string& header = "");
  // How many requests were recorded for `project` so far; "*" counts those
  // of every project, and "-" those to other /api/ paths (answered 404).
  int report_count(const std::string& project);
  // Every request recorded for `project` so far, oldest first.
  std::vector<report> reports(const std::string& project);

  // Stops the server and waits for it. True when it exited by itself when
  // told to; false when it had to be killed or was gone already. Called by
  // the destructor; later calls do nothing and return false.
  bool stop();

 private:
  void make_certificates();
  void start(const options& opts);
  std::string read_line(std::chrono::milliseconds timeout);
  void write_line(const std::string& line);
  std::string base_url(const char* scheme, int port) const;

  temp_dir folder_;
  std::string ca_bundle_;
  std::string other_ca_bundle_;
  std::string server_key_pin_;
  std::string other_server_key_pin_;
  std::string cert_, key_, other_cert_, other_key_;

  std::mutex mutex_;  // one command at a time
  pid_t pid_ = -1;
  int to_server_ = -1;
  int from_server_ = -1;
  std::string pending_;  // read from the server, not yet a whole line

  int http_port_ = 0;
  int https_port_ = 0;
  int other_ca_https_port_ = 0;
};

}  // namespace test
}  // namespace brenik

#endif  // BRENIK_TESTS_SUPPORT_NET_TEST_SERVER_H_
