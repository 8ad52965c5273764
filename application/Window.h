// The progress display that the in-process updates report to.
//
// The updates call it from two threads: the one that runs the update and the
// request queue's worker thread, which reports download progress. The calls
// of one update never overlap in time, but an implementation must accept
// them from a thread other than the one that created it.

#ifndef BRENIK_APPLICATION_WINDOW_H_
#define BRENIK_APPLICATION_WINDOW_H_

#include <string>

class Window {
 public:
  virtual ~Window() = default;

  // The determinate progress, in percent from 0 to 100.
  virtual void setProgress(double percent) = 0;
  // The main text of the window.
  virtual void setTitle(const std::string& title) = 0;
  // The status line under the title.
  virtual void setStatus(std::string status) = 0;
  // Makes the window visible.
  virtual void show() = 0;
  // A busy indicator (true) in place of the percentage (false).
  virtual void setIndeterminate(bool indeterminate) = 0;
};

#endif  // BRENIK_APPLICATION_WINDOW_H_
