#include "updater/ConsoleWindow.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

constexpr std::size_t kBarCells = 20;
constexpr char kSpinner[] = {'|', '/', '-', '\\'};
// Used when the terminal does not tell its width.
constexpr std::size_t kDefaultColumns = 80;

// Whole percent, 0 to 100; anything unreadable counts as 0.
int wholePercent(double percent) {
  if (!(percent > 0.0)) return 0;
  return static_cast<int>(std::floor(std::min(percent, 100.0)));
}

// `text` cut to at most `width` bytes without splitting a UTF-8 sequence.
std::string fitted(std::string text, std::size_t width) {
  if (text.size() <= width) return text;
  std::size_t end = width;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  text.resize(end);
  return text;
}

}  // namespace

ConsoleWindow::ConsoleWindow()
    : ConsoleWindow(stdout, ::isatty(::fileno(stdout)) ? Style::Redrawn : Style::PlainLines) {}

ConsoleWindow::ConsoleWindow(std::FILE* out, Style style) : out_(out), style_(style) {}

ConsoleWindow::~ConsoleWindow() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (lineOpen_) {
    std::fputc('\n', out_);
    std::fflush(out_);
  }
}

void ConsoleWindow::setProgress(double percent) {
  std::lock_guard<std::mutex> lock(mutex_);
  percent_ = percent;
  if (style_ == Style::Redrawn) {
    redraw();
    return;
  }
  const int tenth = wholePercent(percent) / 10;
  // A fall (the next update starting over) is no news; the next rise is.
  if (tenth < lastTenth_) lastTenth_ = tenth;
  if (tenth > lastTenth_) {
    lastTenth_ = tenth;
    writeLine("Progress: " + std::to_string(tenth * 10) + "%");
  }
}

void ConsoleWindow::setTitle(const std::string& title) {
  std::lock_guard<std::mutex> lock(mutex_);
  const bool changed = title != title_;
  title_ = title;
  if (style_ == Style::Redrawn) {
    redraw();
  } else if (changed && !title_.empty()) {
    writeLine(title_);
  }
}

void ConsoleWindow::setStatus(std::string status) {
  std::lock_guard<std::mutex> lock(mutex_);
  const bool changed = status != status_;
  status_ = std::move(status);
  if (style_ == Style::Redrawn) {
    redraw();
  } else if (changed && !status_.empty()) {
    writeLine(status_);
  }
}

void ConsoleWindow::show() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (shown_) return;
  shown_ = true;
  if (style_ == Style::Redrawn) {
    redraw();
  } else if (!title_.empty()) {
    writeLine(title_);
  }
}

void ConsoleWindow::setIndeterminate(bool indeterminate) {
  std::lock_guard<std::mutex> lock(mutex_);
  indeterminate_ = indeterminate;
  if (style_ == Style::Redrawn) redraw();
}

void ConsoleWindow::redraw() {
  if (!shown_) return;
  std::string line = title_;
  if (!status_.empty()) line += (line.empty() ? "" : " ") + status_;
  line += (line.empty() ? "" : " ") + progressText();
  // Carriage return, the line, then clear what a longer line left behind. A
  // line that wrapped could not be redrawn in place, so it is cut to fit.
  const std::string text = "\r" + fitted(line, lineWidth()) + "\x1b[K";
  std::fputs(text.c_str(), out_);
  std::fflush(out_);
  lineOpen_ = true;
}

void ConsoleWindow::writeLine(const std::string& text) {
  if (!shown_) return;
  std::fputs(text.c_str(), out_);
  std::fputc('\n', out_);
  std::fflush(out_);
}

std::string ConsoleWindow::progressText() {
  if (indeterminate_) {
    const char spinner = kSpinner[spinnerStep_++ % sizeof(kSpinner)];
    return std::string("[") + spinner + "]";
  }
  const int percent = wholePercent(percent_);
  const std::size_t filled = kBarCells * static_cast<std::size_t>(percent) / 100;
  return "[" + std::string(filled, '#') + std::string(kBarCells - filled, '-') + "] " +
         std::to_string(percent) + "%";
}

std::size_t ConsoleWindow::lineWidth() const {
  struct winsize size {};
  if (::ioctl(::fileno(out_), TIOCGWINSZ, &size) == 0 && size.ws_col > 1) {
    // The last column stays free: writing into it wraps on some terminals.
    return static_cast<std::size_t>(size.ws_col) - 1;
  }
  return kDefaultColumns - 1;
}
