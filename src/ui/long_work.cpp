#include "ui/long_work.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QResizeEvent>
#include <QTimer>
#include <QWidget>
#include <condition_variable>
#include <exception>
#include <mutex>

#include "numeric/cancel.h"
#include "numeric/parallel.h"
#include "ui/dialogs.h"

namespace veltrano {

struct WorkProgress::State {
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  std::exception_ptr error;
  numeric::CancelToken token;
  int step = 0, total = 0;  // last reported
  int seen = 0;             // last step the window has shown (lockstep)
  bool shown = false;       // the window has shown the work once (lockstep)
  bool lockstep = false;
  std::function<void()> wake;  // posts a wake-up to the interface thread

  void cancel() {
    std::lock_guard l(m);
    token.cancel();
    cv.notify_all();
  }
};

bool WorkProgress::step(int done, int total) {
  std::unique_lock l(s_->m);
  s_->step = done;
  s_->total = total;
  if (s_->wake) s_->wake();
  if (s_->lockstep) s_->cv.wait(l, [&] { return s_->seen >= done || s_->token.cancelled(); });
  return !s_->token.cancelled();
}

bool WorkProgress::cancelled() const { return s_->token.cancelled(); }

LongWork::Timing& LongWork::timing() {
  static Timing t;
  return t;
}

namespace {

// While work runs the window takes no input (the progress window, once open, is modal anyway),
// and the widget that shows what the work draws is neither painted nor resized.
class Hold : public QObject {
 public:
  Hold(QWidget* owner, QWidget* shown) : window_(owner ? owner->window() : nullptr), shown_(shown) {
    qApp->installEventFilter(this);
  }
  ~Hold() override {
    qApp->removeEventFilter(this);
    if (shown_ && resized_) {
      // The size it was given meanwhile, now that the figure may be read again.
      QResizeEvent e(shown_->size(), old_size_);
      QApplication::sendEvent(shown_, &e);
    }
    if (shown_) shown_->update();
  }

  bool eventFilter(QObject* obj, QEvent* e) override {
    if (!obj->isWidgetType()) return false;
    auto* w = static_cast<QWidget*>(obj);
    if (shown_ && w == shown_) {
      if (e->type() == QEvent::Paint) return true;
      if (e->type() == QEvent::Resize) {
        if (!resized_) old_size_ = static_cast<QResizeEvent*>(e)->oldSize();
        resized_ = true;
        return true;
      }
    }
    if (!input(e->type()) || w->window() != window_) return false;
    e->accept();
    return true;
  }

 private:
  static bool input(QEvent::Type t) {
    switch (t) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
      case QEvent::MouseMove:
      case QEvent::Wheel:
      case QEvent::KeyPress:
      case QEvent::KeyRelease:
      case QEvent::ShortcutOverride:
      case QEvent::ContextMenu:
      case QEvent::TouchBegin:
      case QEvent::TouchUpdate:
      case QEvent::TouchEnd:
      case QEvent::TabletPress:
      case QEvent::TabletMove:
      case QEvent::TabletRelease:
      case QEvent::DragEnter:
      case QEvent::DragMove:
      case QEvent::Drop:
        return true;
      default:
        return false;
    }
  }

  QWidget* window_;
  QWidget* shown_;
  bool resized_ = false;
  QSize old_size_;
};

}  // namespace

LongWork::LongWork(QWidget* owner, Dialogs& dialogs)
    : owner_(owner), dialogs_(dialogs), waker_(std::make_unique<QObject>()) {}

LongWork::~LongWork() {
  if (current_) current_->cancel();
  task_.reset();  // waits for the work
}

void LongWork::cancel() {
  if (current_) current_->cancel();
}

bool LongWork::run(const QString& text, std::function<void(WorkProgress&)> work,
                   Options options) {
  if (busy_) return false;
  busy_ = true;
  struct Unbusy {
    LongWork& w;
    ~Unbusy() {
      w.busy_ = false;
      if (w.on_idle_) w.on_idle_();
    }
  } unbusy{*this};

  auto st = std::make_shared<WorkProgress::State>();
  st->lockstep = timing().lockstep;
  QObject* waker = waker_.get();
  st->wake = [this, waker] {
    QMetaObject::invokeMethod(
        waker,
        [this] {
          if (on_wake_) on_wake_();
        },
        Qt::QueuedConnection);
  };
  current_ = st;
  // The new work first waits for a cancelled one that may still be finishing.
  std::shared_ptr<numeric::Task> previous = std::move(task_);
  {
    const numeric::CancelScope scope(&st->token);
    task_ = std::make_shared<numeric::Task>(
        [st, previous = std::move(previous), work = std::move(work)]() mutable {
          if (previous) previous->wait();
          previous.reset();
          if (st->lockstep) {
            // Work without steps could otherwise end before its window was ever shown.
            std::unique_lock l(st->m);
            st->cv.wait(l, [&] { return st->shown || st->token.cancelled(); });
          }
          std::exception_ptr error;
          try {
            WorkProgress p(st);
            work(p);
          } catch (...) {
            error = std::current_exception();
          }
          work = nullptr;  // what the work holds goes before it says it ended
          std::lock_guard l(st->m);
          st->error = error;
          st->done = true;
          st->cv.notify_all();
          if (st->wake) st->wake();
        });
  }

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
    const Hold hold(owner_, options.hold);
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
      if (st->token.cancelled()) {  // asked from outside (leaving the workspace)
        cancelled = true;
        loop.quit();
        return;
      }
      if (!view && clock.elapsed() >= timing().show_after.count())
        view = dialogs_.progress(owner_, QStringLiteral("Aguarde"));
      if (view) {
        const QString shown =
            total <= 0    ? text
            : options.label ? options.label(step, total)
                            : QStringLiteral("%1 %2/%3").arg(text).arg(step).arg(total);
        view->show_progress(shown, step, total);
        if (view->cancel_requested()) {
          cancelled = true;
          st->cancel();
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
    QObject::connect(&tick, &QTimer::timeout, &loop, refresh);
    tick.start();
    refresh();
    if (!finished && !cancelled) loop.exec();
    on_wake_ = nullptr;
    view.reset();
    // The loop also ends when the application quits: the work is then abandoned.
    if (!finished && !cancelled) {
      cancelled = true;
      st->cancel();
    }
    // Work that draws on what `hold` shows is over before the interface reads it again.
    if (cancelled && (options.hold || options.wait_on_cancel)) task_->wait();
    QApplication::restoreOverrideCursor();
  }
  if (cancelled) return false;
  task_->wait();
  task_.reset();
  current_.reset();
  // Work asked to stop from outside may end before the wait saw the request; what it then
  // gives (a result or the cancellation it threw) is dropped as for any cancelled work.
  if (st->token.cancelled()) return false;
  if (st->error) std::rethrow_exception(st->error);
  return true;
}

}  // namespace veltrano
