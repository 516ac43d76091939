#pragma once

// Work that can take long (fits, searches, loads, deconvolutions, large drawings) runs as a
// pooled task while the window keeps painting. Short work ends inside a quiet wait and shows
// nothing; longer work gets the busy cursor and then a progress window with a cancel button.
// Meanwhile the window takes no input. One work at a time: work started while a cancelled one
// is still finishing waits for it, so two computations never run side by side on the
// workspace's engines.
//
// The work runs under a cancel token of its own (numeric::CancelScope), set by the progress
// window's cancel and by leaving the workspace; engines that look at it stop early.
//
// The work itself must not touch widgets: it reads a snapshot taken before and writes into its
// own result, which the interface thread uses after run() answered true. Work that draws on the
// figure names the widget that shows it (`hold`), which is then neither painted nor resized
// until the work has ended, and waits for the work to end on cancel.

#include <QObject>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>

class QWidget;

namespace veltrano {

namespace numeric {
class Task;
}

class Dialogs;

// Handed to the work on its thread.
class WorkProgress {
 public:
  struct State;
  explicit WorkProgress(std::shared_ptr<State> s) : s_(std::move(s)) {}
  // Reports `done` of `total` steps; answers false once the work has been asked to stop.
  bool step(int done, int total);
  bool cancelled() const;

 private:
  std::shared_ptr<State> s_;
};

class LongWork {
 public:
  struct Timing {
    std::chrono::milliseconds quiet{50};        // waited without a sign of work
    std::chrono::milliseconds show_after{300};  // then the progress window opens
    bool lockstep = false;  // each step waits until the window has shown it (tests)
  };
  static Timing& timing();

  struct Options {
    // Shows what the work changes (the canvas of a figure drawn by the work): not painted or
    // resized while the work runs; a cancel waits for the work to end.
    QWidget* hold = nullptr;
    // A cancel waits for the work to end (work that writes state the interface reads next).
    bool wait_on_cancel = false;
    // The window's text for `done` of `total` steps, instead of "text done/total".
    std::function<QString(int done, int total)> label;
  };

  LongWork(QWidget* owner, Dialogs& dialogs);
  ~LongWork();  // asks a running work to stop and waits for it
  LongWork(const LongWork&) = delete;
  LongWork& operator=(const LongWork&) = delete;

  // True while run() waits for a work (the interface refuses new actions meanwhile).
  bool busy() const { return busy_; }

  // Asks the work running now to stop, as its cancel button does.
  void cancel();
  // Called on the interface thread each time run() has returned.
  void set_idle_handler(std::function<void()> f) { on_idle_ = std::move(f); }

  // Runs `work` and answers true when it ended, false when the user cancelled (the results must
  // then be dropped, unless the work keeps what it did; without `hold` or `wait_on_cancel` the
  // work is left to stop on its own). The work always starts, and sees the cancel through its
  // token. `text` is shown in the progress window, followed by "done/total" when the work
  // reports steps. A failure of the work is thrown again here.
  bool run(const QString& text, std::function<void(WorkProgress&)> work, Options options);
  bool run(const QString& text, std::function<void(WorkProgress&)> work) {
    return run(text, std::move(work), Options{});
  }

 private:
  QWidget* owner_;
  Dialogs& dialogs_;
  bool busy_ = false;
  std::unique_ptr<QObject> waker_;  // receives the worker's wake-ups on the interface thread
  std::function<void()> on_wake_;
  std::function<void()> on_idle_;
  std::shared_ptr<WorkProgress::State> current_;
  std::shared_ptr<numeric::Task> task_;
};

}  // namespace veltrano
