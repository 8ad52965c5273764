/*
 * Checks what ConsoleWindow writes in its two styles by handing it an in-memory stream and
 * comparing the text. Plain lines must carry just changed texts and progress steps, free of
 * carriage returns and escape sequences, while the redrawn style keeps rewriting one line and ends
 * it when the window is destroyed. Each test creates the output before the window, so the stream
 * is still open when a closing window writes to it. The last test drives one window from two
 * threads and looks for broken lines.
 */
#include "updater/ConsoleWindow.h"

#include <gtest/gtest.h>
#include <stdio.h>

#include <cstdlib>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// A memory stream the window writes to; text() reads what it holds so far.
class MemoryOutput {
 public:
  MemoryOutput() : file_(::open_memstream(&data_, &size_)) {}
  ~MemoryOutput() {
    // Closing flushes the last text and may move the buffer, so data_ is read for free() only
    // afterwards; open_memstream leaves that freeing to the caller.
    std::fclose(file_);
    std::free(data_);
  }
  // A copy would close the same stream and free the same buffer a second time.
  MemoryOutput(const MemoryOutput&) = delete;
  MemoryOutput& operator=(const MemoryOutput&) = delete;

  std::FILE* file() const { return file_; }
  std::string text() {
    // data_ and size_ are only sure to be current after a flush, and a later write may move the
    // buffer, hence the returned copy.
    std::fflush(file_);
    return std::string(data_, size_);
  }
  std::vector<std::string> lines() {
    std::vector<std::string> result;
    std::istringstream in(text());
    for (std::string line; std::getline(in, line);) result.push_back(line);
    return result;
  }

 private:
  // Both stay declared before file_: members are initialized in declaration order, and these
  // defaults would otherwise overwrite what open_memstream had stored.
  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::FILE* file_;
};

// What an update task and its download report, in their order.
void runOneUpdate(Window& window, const std::string& title) {
  window.show();
  window.setProgress(0.0);
  window.setTitle(title);
  window.setStatus("");
  window.setStatus("Downloading manifest...");
  // 0, 3 and 5 lie below the first tenth and give no line; 12.5 gives 10%, and 19.9 is still in
  // that tenth.
  for (double percent : {0.0, 3.0, 5.0, 12.5, 19.9}) {
    window.setIndeterminate(false);
    window.setProgress(percent);
  }
  window.setStatus("Inspecting current version and preparing for update...");
  window.setIndeterminate(true);
  window.setStatus("Downloading update files...");
  for (double percent : {20.0, 60.0, 85.0, 99.9}) {
    window.setIndeterminate(false);
    window.setProgress(percent);
  }
  window.setStatus("Cleaning up...");
  window.setIndeterminate(true);
}

TEST(ConsoleWindowPlainLines, OneLinePerTextChangeAndPerTenth) {
  MemoryOutput out;
  {
    ConsoleWindow window(out.file(), ConsoleWindow::Style::PlainLines);
    runOneUpdate(window, "Updating Verdane launcher...");
    runOneUpdate(window, "Updating Java runtime...");
  }
  // Tenths are rounded down, so 85 reads 80% and 99.9 reads 90%. The second update reports 10%
  // again after the first one's 90%, so steps may not be remembered across updates. The empty
  // status and the indeterminate calls add nothing.
  EXPECT_EQ(out.lines(), (std::vector<std::string>{
                             "Updating Verdane launcher...",
                             "Downloading manifest...",
                             "Progress: 10%",
                             "Inspecting current version and preparing for update...",
                             "Downloading update files...",
                             "Progress: 20%",
                             "Progress: 60%",
                             "Progress: 80%",
                             "Progress: 90%",
                             "Cleaning up...",
                             "Updating Java runtime...",
                             "Downloading manifest...",
                             "Progress: 10%",
                             "Inspecting current version and preparing for update...",
                             "Downloading update files...",
                             "Progress: 20%",
                             "Progress: 60%",
                             "Progress: 80%",
                             "Progress: 90%",
                             "Cleaning up...",
                         }));
  EXPECT_EQ(out.text().find('\r'), std::string::npos);
  EXPECT_EQ(out.text().find('\x1b'), std::string::npos);
}

TEST(ConsoleWindowPlainLines, NothingBeforeShowThenTheTitle) {
  MemoryOutput out;
  ConsoleWindow window(out.file(), ConsoleWindow::Style::PlainLines);
  window.setTitle("Updating launcher bootstrap...");
  window.setStatus("Downloading manifest...");
  window.setProgress(50.0);
  EXPECT_EQ(out.text(), "");
  window.show();
  window.show();
  window.setProgress(100.0);
  // Of what was set before show(), the title alone is written; the earlier status and 50% never
  // appear, and the second show() does not repeat the title.
  EXPECT_EQ(out.lines(), (std::vector<std::string>{"Updating launcher bootstrap...",
                                                   "Progress: 100%"}));
}

TEST(ConsoleWindowRedrawn, RewritesOneLineWithBarOrSpinner) {
  MemoryOutput out;
  auto window = std::make_unique<ConsoleWindow>(out.file(), ConsoleWindow::Style::Redrawn);
  window->show();
  window->setTitle("Updating Java runtime...");
  window->setStatus("Downloading update files...");
  window->setProgress(40.0);
  // The bar has 20 cells of 5% each, so 40% fills 8. The carriage return goes back to the line's
  // start, and the closing escape sequence erases what a longer earlier text left behind.
  const std::string bar = "\rUpdating Java runtime... Downloading update files... "
                          "[########------------] 40%\x1b[K";
  const std::string text = out.text();
  ASSERT_GE(text.size(), bar.size());
  EXPECT_EQ(text.substr(text.size() - bar.size()), bar);

  window->setIndeterminate(true);
  window->setIndeterminate(true);
  // Skipping the length read earlier leaves just the two spinner frames: each call advances the
  // spinner, even when the mode does not change.
  const std::string spinning = out.text().substr(text.size());
  EXPECT_EQ(spinning, "\rUpdating Java runtime... Downloading update files... [|]\x1b[K"
                      "\rUpdating Java runtime... Downloading update files... [/]\x1b[K");
  EXPECT_EQ(out.text().find('\n'), std::string::npos);

  window.reset();
  const std::string closed = out.text();
  EXPECT_EQ(closed.back(), '\n');
  EXPECT_EQ(closed.find('\n'), closed.size() - 1);
}

TEST(ConsoleWindowPlainLines, CallsFromTwoThreadsWriteWholeLines) {
  MemoryOutput out;
  {
    ConsoleWindow window(out.file(), ConsoleWindow::Style::PlainLines);
    window.show();
    auto alternate = [&window](const std::string& a, const std::string& b) {
      // The four texts differ and each thread alternates its two, so no call repeats the status
      // that is current.
      for (int i = 0; i < 500; ++i) window.setStatus(i % 2 ? a : b);
    };
    std::thread worker(alternate, "first text", "second text");
    alternate("third text", "fourth text");
    worker.join();
  }
  const std::set<std::string> allowed = {"first text", "second text", "third text",
                                         "fourth text"};
  const std::vector<std::string> lines = out.lines();
  EXPECT_GE(lines.size(), 500u);
  for (const std::string& line : lines) EXPECT_EQ(allowed.count(line), 1u) << line;
}

}  // namespace
