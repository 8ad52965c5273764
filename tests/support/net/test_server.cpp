/*
 * Runs a Python test server as a child process and talks to it over two pipes, one line per
 * command and one per answer. Construction first makes short-lived keys and certificates with the
 * openssl tool, then spawns the server with their paths and takes the ports from its READY line.
 * Later queries go through command(), which holds the mutex over both the write and the read, so
 * that each thread gets its own answer. stop() closes the server's input, waits a while and kills
 * the process if it is still there; the destructor calls it.
 */
#include "support/net/test_server.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

// POSIX leaves this declaration to the program; both spawns below pass it on, so children inherit
// our environment.
extern char** environ;

namespace brenik {
namespace test {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

constexpr milliseconds START_TIMEOUT = std::chrono::seconds(20);
// Applies to each tool run separately, not to the whole set of certificates.
constexpr milliseconds TOOL_TIMEOUT = std::chrono::seconds(30);
constexpr milliseconds STOP_GRACE = std::chrono::seconds(5);

// Extensions of the test authorities and of the server certificates. The
// server certificates name 127.0.0.1, which the tests connect to.
constexpr const char* OPENSSL_CONFIG = R"([req]
distinguished_name = dn
prompt = no
[dn]
CN = Brenik Test
[ca_ext]
basicConstraints = critical, CA:TRUE
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
[server_ext]
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature, keyEncipherment
extendedKeyUsage = serverAuth
subjectAltName = IP:127.0.0.1, DNS:localhost
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
)";

std::string script_path() {
  if (const char* tests = std::getenv("BRENIK_TEST_SOURCE_DIR")) {
    return std::string(tests) + "/support/net/test_server.py";
  }
  // Outside ctest: the script lies beside this source file.
  std::string here = __FILE__;
  // Without a slash in the path, rfind gives npos and npos + 1 wraps to 0, which leaves the bare
  // script name, relative to the current directory.
  return here.substr(0, here.rfind('/') + 1) + "test_server.py";
}

// Reads in binary mode because pin() also loads raw digest bytes with it. A file that cannot be
// opened reads as an empty string.
std::string read_file(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

// Waits up to `timeout` for `pid` to end; true when it did (and was reaped).
bool wait_for_exit(pid_t pid, milliseconds timeout, int* status) {
  const auto deadline = steady_clock::now() + timeout;
  for (;;) {
    const pid_t done = ::waitpid(pid, status, WNOHANG);
    // An error such as ECHILD ends the wait too, since there is no child left to poll for; *status
    // then keeps the value the caller gave it.
    if (done == pid || (done < 0 && errno != EINTR)) return true;
    if (steady_clock::now() >= deadline) return false;
    // waitpid has no timeout of its own, hence the polling with WNOHANG and a short sleep.
    std::this_thread::sleep_for(milliseconds(10));
  }
}

// Runs a tool to its end with standard input from /dev/null and both
// outputs into `log`. Throws with the log's content when it fails.
void run_tool(const std::vector<std::string>& args, const std::string& log) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // O_APPEND keeps the output of earlier runs, as make_certificates passes one log to all its
  // tools. The actions run in order, so descriptor 1 must be open before it is duplicated to 2.
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(),
                                   O_WRONLY | O_CREAT | O_APPEND, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  // The pointers refer into the strings of `args`, which must stay unchanged until the spawn is
  // done; the list ends with a null pointer.
  std::vector<char*> argv;
  for (const std::string& arg : args)
    argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  // posix_spawnp returns the error number instead of setting errno, so strerror gets `spawned`
  // below.
  const int spawned =
      ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    throw std::runtime_error("cannot start " + args[0] + ": " +
                             std::strerror(spawned));
  }
  int status = 0;
  // A tool that overruns is killed and then reaped, so that no zombie is left when the exception
  // leaves.
  if (!wait_for_exit(pid, TOOL_TIMEOUT, &status)) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    throw std::runtime_error(args[0] + " did not finish:\n" + read_file(log));
  }
  // Death by a signal counts as failure as well, not just a non-zero exit code.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::string line;
    for (const std::string& arg : args) line += arg + " ";
    throw std::runtime_error("failed: " + line + "\n" + read_file(log));
  }
}

// Writes without dying of SIGPIPE when the reader is gone: the signal is
// blocked for this thread and a pending one is taken back.
bool write_all(int fd, const std::string& data) {
  sigset_t pipe_signal, previous;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_signal, &previous);
  bool ok = true;
  std::size_t written = 0;
  while (written < data.size()) {
    const ssize_t n = ::write(fd, data.data() + written, data.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // The failed write left a SIGPIPE pending for this thread. It has to be consumed before the
      // old mask returns, or it would be delivered at that point. The zero timeout makes the call
      // return at once if nothing is pending.
      if (errno == EPIPE) {
        const timespec now{0, 0};
        sigtimedwait(&pipe_signal, nullptr, &now);
      }
      ok = false;
      break;
    }
    // A pipe may take just part of the data, so the loop goes on from what was written.
    written += static_cast<std::size_t>(n);
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return ok;
}

// Packs three bytes into 24 bits and emits four digits of 6 bits each. With n input bytes in a
// group, n + 1 digits carry data and the rest is padding: the single byte 0x4D gives value
// 0x4D0000, digits 19 and 16, thus "TQ==". A 32-byte digest becomes 44 characters ending in one
// "=".
std::string base64(const std::string& bytes) {
  static const char DIGITS[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
    unsigned value = 0;
    for (std::size_t k = 0; k < 3; ++k) {
      value = (value << 8) |
              (k < n ? static_cast<unsigned char>(bytes[i + k]) : 0u);
    }
    for (std::size_t k = 0; k < 4; ++k) {
      text += k <= n ? DIGITS[(value >> (18 - 6 * k)) & 0x3F] : '=';
    }
  }
  return text;
}

std::string to_hex(const std::string& bytes) {
  static const char DIGITS[] = "0123456789abcdef";
  // An empty value still needs a word of its own in a line split at spaces; from_hex turns "-"
  // back into an empty string.
  if (bytes.empty()) return "-";
  std::string text;
  for (unsigned char byte : bytes) {
    text += DIGITS[byte >> 4];
    text += DIGITS[byte & 0xF];
  }
  return text;
}

// Reverses to_hex, two digits per byte. A lone last digit is ignored, and std::stoi throws when a
// pair does not start with a hex digit.
std::string from_hex(const std::string& text) {
  if (text == "-") return std::string();
  std::string bytes;
  for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
    bytes += static_cast<char>(std::stoi(text.substr(i, 2), nullptr, 16));
  }
  return bytes;
}

// The value of `key` in an answer of "key=value" words.
std::string word_value(const std::string& answer, const std::string& key) {
  std::istringstream words(answer);
  std::string word;
  while (words >> word) {
    // Comparing with the "=" included keeps a key from matching a longer one that begins with it.
    if (word.compare(0, key.size() + 1, key + "=") == 0) {
      return word.substr(key.size() + 1);
    }
  }
  throw std::runtime_error("no " + key + " in: " + answer);
}

bool equal_ignoring_case(const std::string& a, const std::string& b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           // tolower is undefined for negative values other than EOF, which a plain char above
           // 0x7F can be; hence the casts.
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

int port_of(const std::string& ready, const std::string& name) {
  // The space and the "=" delimit the name, so "http" does not find "https=" or "https_other=". In
  // "READY http=8080 https=8443", atoi starts at 8080 and stops at the next space.
  const std::string key = " " + name + "=";
  const std::size_t at = ready.find(key);
  if (at == std::string::npos) {
    throw std::runtime_error("no " + name + " port in: " + ready);
  }
  return std::atoi(ready.c_str() + at + key.size());
}

}  // namespace

test_server::test_server() : test_server(options()) {}

// The certificates come first because start() passes their paths to the server. If start() throws,
// the destructor does not run for the unfinished object, which is why start() calls stop() itself
// on its failure paths after the spawn.
test_server::test_server(const options& opts) {
  make_certificates();
  start(opts);
}

test_server::~test_server() { stop(); }

// Makes two unrelated authorities, each with one server certificate, and stores the paths and the
// public key pins in the members. A failing tool throws out of here, with its log in the message.
void test_server::make_certificates() {
  const std::string dir = folder_.root().toUnixyPath() + "/";
  const std::string config = dir + "openssl.cnf";
  const std::string log = dir + "openssl.log";
  folder_.write("openssl.cnf", OPENSSL_CONFIG);

  const std::vector<std::string> NEW_KEY = {
      "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes"};
  auto with_new_key = [&](std::vector<std::string> args) {
    // Goes in after the first two words, "openssl" and "req", because the options must follow the
    // subcommand.
    args.insert(args.begin() + 2, NEW_KEY.begin(), NEW_KEY.end());
    return args;
  };
  // -x509 makes req write a self-signed certificate instead of a request, so the authority is its
  // own root.
  auto authority = [&](const std::string& name, const std::string& cn) {
    run_tool(with_new_key({"openssl", "req", "-x509", "-config", config,
                           "-extensions", "ca_ext", "-keyout",
                           dir + name + ".key", "-subj", "/CN=" + cn, "-days",
                           "2", "-out", dir + name + ".pem"}),
             log);
  };
  // Works in two steps: a request with a fresh key, then a certificate signed with the key of
  // `ca`, which must already exist. The extensions are named in the second step, where the
  // certificate itself is written.
  auto server = [&](const std::string& name, const std::string& ca,
                    const std::string& serial) {
    run_tool(with_new_key({"openssl", "req", "-config", config, "-keyout",
                           dir + name + ".key", "-subj", "/CN=127.0.0.1",
                           "-out", dir + name + ".csr"}),
             log);
    run_tool({"openssl", "x509", "-req", "-in", dir + name + ".csr", "-CA",
              dir + ca + ".pem", "-CAkey", dir + ca + ".key", "-set_serial",
              serial, "-days", "2", "-extfile", config, "-extensions",
              "server_ext", "-out", dir + name + ".pem"},
             log);
  };
  // The pin is the base64 SHA-256 of the DER public key.
  auto pin = [&](const std::string& name) {
    // The public key and its digest go through files because run_tool sends standard output to the
    // log.
    run_tool({"openssl", "pkey", "-in", dir + name + ".key", "-pubout",
              "-outform", "DER", "-out", dir + name + ".pub"},
             log);
    run_tool({"openssl", "dgst", "-sha256", "-binary", "-out",
              dir + name + ".sha256", dir + name + ".pub"},
             log);
    return base64(read_file(dir + name + ".sha256"));
  };

  authority("ca", "Brenik Test CA");
  server("server", "ca", "1001");
  // A client that trusts just ca.pem must reject the certificate issued here, as it chains to a
  // different root.
  authority("other_ca", "Brenik Other Test CA");
  server("other_server", "other_ca", "1002");

  ca_bundle_ = dir + "ca.pem";
  other_ca_bundle_ = dir + "other_ca.pem";
  cert_ = dir + "server.pem";
  key_ = dir + "server.key";
  other_cert_ = dir + "other_server.pem";
  other_key_ = dir + "other_server.key";
  server_key_pin_ = pin("server");
  other_server_key_pin_ = pin("other_server");
}

// Spawns the server and returns once it has reported its ports. It does not lock mutex_ itself:
// stop() does, and a std::mutex must not be locked twice by one thread.
void test_server::start(const options& opts) {
  int in[2];   // test -> server (its standard input)
  int out[2];  // server -> test (its standard output)
  // O_CLOEXEC is set as the pipe is created, so a child spawned by another thread in between
  // cannot inherit the ends. The copies that dup2 makes in the server do not carry the flag.
  if (::pipe2(in, O_CLOEXEC) != 0) {
    throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
  }
  if (::pipe2(out, O_CLOEXEC) != 0) {
    ::close(in[0]);
    ::close(in[1]);
    throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
  }

  // -I -S: the standard library alone, whatever the environment says.
  std::vector<std::string> args = {"python3",
                                   "-I",
                                   "-S",
                                   script_path(),
                                   "--cert",
                                   cert_,
                                   "--key",
                                   key_,
                                   "--other-cert",
                                   other_cert_,
                                   "--other-key",
                                   other_key_,
                                   "--max-seconds",
                                   std::to_string(opts.max_seconds)};
  if (!opts.files_dir.empty()) {
    args.push_back("--files");
    args.push_back(opts.files_dir);
  }
  if (opts.verbose) args.push_back("--verbose");
  std::vector<char*> argv;
  for (const std::string& arg : args)
    argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  // Only the two pipe ends become the server's standard input and output;
  // every other descriptor of ours is close-on-exec, so that no other child
  // keeps the control channel open after we are gone.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  const int spawned =
      ::posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
  // The server's ends are closed on our side next. If we kept the write end of `out`, read_line
  // would not see end of file when the server exits.
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  to_server_ = in[1];
  from_server_ = out[0];
  if (spawned != 0) {
    // After a failed spawn the value of pid_ is unspecified; -1 keeps stop() from waiting for or
    // killing it, so that it just closes the pipes.
    pid_ = -1;
    stop();
    throw std::runtime_error(std::string("cannot start python3: ") +
                             std::strerror(spawned));
  }

  std::string ready;
  try {
    // The server prints this line unasked, so it is read directly and not through command().
    ready = read_line(START_TIMEOUT);
  } catch (const std::exception& e) {
    stop();
    throw std::runtime_error(std::string("test server did not start: ") +
                             e.what());
  }
  if (ready.rfind("READY ", 0) != 0) {
    stop();
    throw std::runtime_error("test server said: " + ready);
  }
  http_port_ = port_of(ready, "http");
  https_port_ = port_of(ready, "https");
  other_ca_https_port_ = port_of(ready, "https_other");
}

// True when the server exited with code 0 within the grace period. Calling it again does no harm
// but returns false, since no process is left to judge. It waits for the mutex, thus for a command
// in progress in another thread.
bool test_server::stop() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Closing its standard input tells the server to go.
  if (to_server_ >= 0) ::close(to_server_);
  to_server_ = -1;
  bool clean = false;
  if (pid_ > 0) {
    int status = 0;
    if (wait_for_exit(pid_, STOP_GRACE, &status)) {
      clean = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    } else {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
    }
    pid_ = -1;
  }
  // Closed after the process has ended, so that output it writes while leaving does not meet a
  // closed pipe.
  if (from_server_ >= 0) ::close(from_server_);
  from_server_ = -1;
  return clean;
}

// Returns one line without its newline and keeps what follows for the next call: with "ok\n3\n" in
// pending_ it returns "ok" and leaves "3\n". The timeout covers the whole line, not each read.
// Throws on timeout, on end of file and when the server is stopped.
std::string test_server::read_line(milliseconds timeout) {
  const auto deadline = steady_clock::now() + timeout;
  for (;;) {
    const std::size_t end = pending_.find('\n');
    if (end != std::string::npos) {
      std::string line = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      return line;
    }
    if (from_server_ < 0) throw std::runtime_error("test server is stopped");
    const auto left = std::chrono::duration_cast<milliseconds>(
        deadline - steady_clock::now());
    // This check must come before poll, where a negative timeout would mean waiting without limit.
    if (left.count() <= 0) throw std::runtime_error("no answer in time");
    pollfd readable{from_server_, POLLIN, 0};
    const int ready = ::poll(&readable, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) throw std::runtime_error(std::strerror(errno));
    // Nothing arrived in time; the next round finds the deadline passed and throws, or polls again
    // for a remainder.
    if (ready == 0) continue;
    char buffer[4096];
    const ssize_t n = ::read(from_server_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw std::runtime_error("test server closed its output");
    pending_.append(buffer, static_cast<std::size_t>(n));
  }
}

void test_server::write_line(const std::string& line) {
  if (to_server_ < 0 || !write_all(to_server_, line + "\n")) {
    throw std::runtime_error("test server is gone");
  }
}

// Sends one line and returns the one that answers it, throwing when the answer begins with
// "error". The lock spans both halves, so a long gate_wait holds off commands from other threads
// until it is answered.
std::string test_server::command(const std::string& line,
                                 milliseconds timeout) {
  std::lock_guard<std::mutex> lock(mutex_);
  write_line(line);
  std::string reply = read_line(timeout);
  if (reply.rfind("error", 0) == 0) {
    throw std::runtime_error("test server: " + reply);
  }
  return reply;
}

int test_server::hits(const std::string& tag) {
  return std::stoi(command("hits " + tag));
}

bool test_server::gate_wait(const std::string& gate, int arrivals,
                            milliseconds timeout) {
  // The server gets the timeout in milliseconds and we wait 10 seconds longer, so its own answer
  // can arrive before read_line gives up. A timeout of 2000 ms for 3 arrivals sends "gate-wait
  // <gate> 3 2000" and allows 12 seconds here. Replies other than "ok" give false, apart from
  // errors, which throw.
  const std::string reply =
      command("gate-wait " + gate + " " + std::to_string(arrivals) + " " +
                  std::to_string(timeout.count()),
              timeout + std::chrono::seconds(10));
  return reply == "ok";
}

void test_server::gate_release(const std::string& gate, int count) {
  command("gate-release " + gate + " " + std::to_string(count));
}

// Sends "all" where gate_release sends a number.
void test_server::gate_open(const std::string& gate) {
  command("gate-release " + gate + " all");
}

test_server::gate_stats test_server::stats(const std::string& gate) {
  const std::string reply = command("gate-stats " + gate);
  gate_stats result;
  std::istringstream words(reply);
  std::string word;
  while (words >> word) {
    const std::size_t eq = word.find('=');
    // Words without "=" are skipped, and so are unknown keys; a field the answer does not name
    // keeps its initial value.
    if (eq == std::string::npos) continue;
    const std::string key = word.substr(0, eq);
    const std::string value = word.substr(eq + 1);
    if (key == "current") result.current = std::stoi(value);
    if (key == "max") result.max = std::stoi(value);
    if (key == "arrived") result.arrived = std::stoi(value);
    // The ids are separated by commas: "order=a,b" gives two entries, and an empty value gives
    // none.
    if (key == "order") {
      std::istringstream ids(value);
      std::string id;
      while (std::getline(ids, id, ',')) result.order.push_back(id);
    }
  }
  return result;
}

// Returns the first match, ignoring case as HTTP header names require. A missing header and one
// with an empty value both read as an empty string.
std::string test_server::report::header(const std::string& name) const {
  for (const auto& [key, value] : headers) {
    if (equal_ignoring_case(key, name)) return value;
  }
  return std::string();
}

void test_server::report_answer(const std::string& project,
                                const std::string& answer,
                                const std::string& header) {
  std::string line = "report-answer " + project + " " + answer;
  // The header is sent as hex because it may contain spaces, which separate the words of a
  // command. `project` and `answer` go in as they are and must not contain spaces or newlines.
  if (!header.empty()) line += " " + to_hex(header);
  command(line);
}

int test_server::report_count(const std::string& project) {
  return std::stoi(command("reports " + project));
}

std::vector<test_server::report> test_server::reports(
    const std::string& project) {
  // The count is taken once, so reports that arrive during the loop are left out. Each report is
  // fetched by a command of its own.
  const int count = report_count(project);
  std::vector<report> result;
  for (int i = 0; i < count; ++i) {
    const std::string answer =
        command("report " + project + " " + std::to_string(i));
    report one;
    // The values are hex, so spaces and newlines in a body cannot break up the words of the
    // answer.
    one.method = from_hex(word_value(answer, "method"));
    one.path = from_hex(word_value(answer, "path"));
    one.body = from_hex(word_value(answer, "body"));
    std::istringstream lines(from_hex(word_value(answer, "headers")));
    std::string line;
    while (std::getline(lines, line)) {
      const std::size_t colon = line.find(": ");
      if (colon == std::string::npos) continue;
      one.headers.emplace_back(line.substr(0, colon), line.substr(colon + 2));
    }
    result.push_back(std::move(one));
  }
  return result;
}

// Uses the numeric address because the certificates name it. The callers append `target` directly,
// so it has to bring its own leading slash.
std::string test_server::base_url(const char* scheme, int port) const {
  return std::string(scheme) + "://127.0.0.1:" + std::to_string(port);
}

std::string test_server::http_url(const std::string& target) const {
  return base_url("http", http_port_) + target;
}

std::string test_server::https_url(const std::string& target) const {
  return base_url("https", https_port_) + target;
}

std::string test_server::other_ca_url(const std::string& target) const {
  return base_url("https", other_ca_https_port_) + target;
}

}  // namespace test
}  // namespace brenik
