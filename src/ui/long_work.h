#pragma once

// Work that can take long (fits, searches, loads, deconvolutions) runs on a worker thread while
// the window keeps painting. Short work ends inside a quiet wait and shows nothing; longer work
// gets the busy cursor and then a progress window with a cancel button. One worker at a time:
// work started while a cancelled one is still finishing waits for it, so two computations never
// run side by side on the workspace's engines.
//
// The work itself must not touch widgets or the figure: it reads what was gathered before and
// writes into its own result, which the interface thread uses after run() answered true.

#include <QObject>
#include <QString>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

class QWidget;

namespace veltrano {

class Dialogs;

// Handed to the work on the worker thread.
class WorkProgress {
 public:
  struct State;
  explicit WorkProgress(std::shared_ptr<State> s) : s_(std::move(s)) {}
  // Reports `done` of `total` steps; answers false once the user has cancelled.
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

  LongWork(QWidget* owner, Dialogs& dialogs);
  ~LongWork();  // asks a running work to stop and waits for it
  LongWork(const LongWork&) = delete;
  LongWork& operator=(const LongWork&) = delete;

  // True while run() waits for a work (the interface refuses new actions meanwhile).
  bool busy() const { return busy_; }

  // Runs `work` and answers true when it ended, false when the user cancelled (the work is left
  // to stop on its own and its results must be dropped). `text` is shown in the progress
  // window, followed by "done/total" when the work reports steps. A failure of the work is
  // thrown again here.
  bool run(const QString& text, std::function<void(WorkProgress&)> work);

 private:
  QWidget* owner_;
  Dialogs& dialogs_;
  bool busy_ = false;
  std::unique_ptr<QObject> waker_;  // receives the worker's wake-ups on the interface thread
  std::function<void()> on_wake_;
  std::shared_ptr<WorkProgress::State> current_;
  std::thread thread_;
};

}  // namespace veltrano
