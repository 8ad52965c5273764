// The updater program's progress display on its standard output.
//
// On a terminal it keeps one line, redrawn in place: the title, the status
// text and a progress bar with its percentage, or a spinner while the
// progress is indeterminate. Anywhere else (a pipe, a file) it writes plain
// lines that stay readable in a log: one when the window is shown with a
// title, one per new title and per new status text, and one each time the
// progress reaches a higher tenth ("Progress: 40%"). Nothing is written
// before show().
//
// Every operation may be called from any thread; each one writes its output
// whole before the next one starts.

#ifndef BRENIK_APPLICATION_UPDATER_CONSOLEWINDOW_H_
#define BRENIK_APPLICATION_UPDATER_CONSOLEWINDOW_H_

#include <cstdio>
#include <mutex>
#include <string>

#include "Window.h"

class ConsoleWindow : public Window {
 public:
  enum class Style {
    Redrawn,     // one line rewritten in place
    PlainLines,  // one line per change
  };

  // Standard output, redrawn when it is a terminal, plain lines otherwise.
  ConsoleWindow();
  // `out` in the given style; `out` must outlive the window.
  ConsoleWindow(std::FILE* out, Style style);
  // Ends a redrawn line with a line end, so that later output starts on a
  // line of its own.
  ~ConsoleWindow() override;
  ConsoleWindow(const ConsoleWindow&) = delete;
  ConsoleWindow& operator=(const ConsoleWindow&) = delete;

  void setProgress(double percent) override;
  void setTitle(const std::string& title) override;
  void setStatus(std::string status) override;
  void show() override;
  void setIndeterminate(bool indeterminate) override;

 private:
  // Each expects the mutex to be held.
  void redraw();
  void writeLine(const std::string& text);
  std::string progressText();
  std::size_t lineWidth() const;

  std::mutex mutex_;
  std::FILE* out_;
  Style style_;
  bool shown_ = false;
  std::string title_;
  std::string status_;
  double percent_ = 0.0;
  bool indeterminate_ = false;
  unsigned spinnerStep_ = 0;
  int lastTenth_ = 0;      // plain lines: the tenth of the last progress line
  bool lineOpen_ = false;  // redrawn: a line is on screen without its end
};

#endif  // BRENIK_APPLICATION_UPDATER_CONSOLEWINDOW_H_
