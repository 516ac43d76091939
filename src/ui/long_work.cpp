/*
 * Runs a function on a worker thread while run() holds the caller, first in a plain wait and then
 * in a local event loop. Each run has its own State, shared by both threads, so a cancelled worker
 * can outlive the call that started it. The worker stores its steps and posts wake-ups; refresh
 * reads them on the interface thread, drives the window and hands the cancel back.
 */
#include "ui/long_work.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>
#include <condition_variable>
#include <exception>
#include <mutex>

#include "ui/dialogs.h"

namespace veltrano {

// The mutex guards the plain fields; cancel is atomic because it is also read without the lock.
struct WorkProgress::State {
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  std::exception_ptr error;
  std::atomic<bool> cancel{false};
  int step = 0, total = 0;  // last reported
  int seen = 0;             // last step the window has shown (lockstep)
  bool shown = false;       // the window has shown the work once (lockstep)
  bool lockstep = false;
  std::function<void()> wake;  // posts a wake-up to the interface thread
};

bool WorkProgress::step(int done, int total) {
  std::unique_lock l(s_->m);
  s_->step = done;
  s_->total = total;
  if (s_->wake) s_->wake();
  // The wait releases the mutex, which refresh needs to record the step as seen. A cancel ends it
  // too.
  if (s_->lockstep) s_->cv.wait(l, [&] { return s_->seen >= done || s_->cancel.load(); });
  return !s_->cancel.load();
}

bool WorkProgress::cancelled() const { return s_->cancel.load(); }

LongWork::Timing& LongWork::timing() {
  static Timing t;
  return t;
}

LongWork::LongWork(QWidget* owner, Dialogs& dialogs)
    : owner_(owner), dialogs_(dialogs), waker_(std::make_unique<QObject>()) {}

// The notification frees a worker held in lockstep. Work that checks neither step() nor
// cancelled() is waited for to its end.
LongWork::~LongWork() {
  if (current_) {
    current_->cancel = true;
    current_->cv.notify_all();
  }
  if (thread_.joinable()) thread_.join();
}

bool LongWork::run(const QString& text, std::function<void(WorkProgress&)> work) {
  // The local event loop can lead to a second call; it answers false without running its work.
  if (busy_) return false;
  busy_ = true;
  struct Unbusy {
    bool& b;
    ~Unbusy() { b = false; }
  } unbusy{busy_};

  auto st = std::make_shared<WorkProgress::State>();
  st->lockstep = timing().lockstep;
  QObject* waker = waker_.get();
  st->wake = [this, waker] {
    // Queued, so the worker does not block here while holding the mutex. A wake-up arriving after
    // the run finds on_wake_ empty.
    QMetaObject::invokeMethod(
        waker,
        [this] {
          if (on_wake_) on_wake_();
        },
        Qt::QueuedConnection);
  };
  current_ = st;
  // The new worker first waits for a cancelled one that may still be finishing.
  std::thread previous = std::move(thread_);
  // Moving the old thread out first matters: assigning to a joinable std::thread terminates the
  // program.
  thread_ = std::thread([st, previous = std::move(previous), work = std::move(work)]() mutable {
    if (previous.joinable()) previous.join();
    if (st->lockstep) {
      // Work without steps could otherwise end before its window was ever shown.
      std::unique_lock l(st->m);
      st->cv.wait(l, [&] { return st->shown || st->cancel.load(); });
    }
    std::exception_ptr error;
    if (!st->cancel) {
      try {
        WorkProgress p(st);
        work(p);
      } catch (...) {
        error = std::current_exception();
      }
    }
    std::lock_guard l(st->m);
    st->error = error;
    st->done = true;
    st->cv.notify_all();
    if (st->wake) st->wake();
  });

  {
    std::unique_lock l(st->m);
    st->cv.wait_for(l, timing().quiet, [&] { return st->done; });
  }

  bool finished = false;
  {
    std::lock_guard l(st->m);
    finished = st->done;
  }
  bool cancelled = false;
  if (!finished) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    QElapsedTimer clock;
    clock.start();
    QEventLoop loop;
    std::unique_ptr<ProgressView> view;
    auto refresh = [&] {
      int step, total;
      {
        std::lock_guard l(st->m);
        finished = st->done;
        step = st->step;
        total = st->total;
      }
      if (finished) {
        loop.quit();
        return;
      }
      // The clock starts after the quiet wait, so by default the window opens about 350 ms into
      // the work.
      if (!view && clock.elapsed() >= timing().show_after.count())
        view = dialogs_.progress(owner_, QStringLiteral("Aguarde"));
      if (view) {
        const QString shown =
            total > 0 ? QStringLiteral("%1 %2/%3").arg(text).arg(step).arg(total) : text;
        view->show_progress(shown, step, total);
        if (view->cancel_requested()) {
          cancelled = true;
          st->cancel = true;
          st->cv.notify_all();
          loop.quit();
          return;
        }
        std::lock_guard l(st->m);
        st->seen = step;
        st->shown = true;
        st->cv.notify_all();
      }
    };
    on_wake_ = refresh;
    QTimer tick;
    tick.setInterval(40);
    // Work that reports no steps sends no wake-ups until its end; the timer still opens the window
    // and notices the cancel button.
    QObject::connect(&tick, &QTimer::timeout, &loop, refresh);
    tick.start();
    refresh();
    // quit() has no effect before exec(), so the flags from the first refresh decide whether to
    // enter the loop.
    if (!finished && !cancelled) loop.exec();
    on_wake_ = nullptr;
    view.reset();
    QApplication::restoreOverrideCursor();
    // The loop also ends when the application quits: the work is then abandoned.
    if (!finished && !cancelled) {
      cancelled = true;
      st->cancel = true;
      st->cv.notify_all();
    }
  }
  // The thread stays unjoined here; the next run or the destructor joins it.
  if (cancelled) return false;
  thread_.join();
  current_.reset();
  if (st->error) std::rethrow_exception(st->error);
  return true;
}

}  // namespace veltrano
