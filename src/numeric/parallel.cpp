#include "numeric/parallel.h"

#include "numeric/cancel.h"

#ifdef __linux__
#include <sched.h>
#endif

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace veltrano::numeric {

namespace {

// Helper threads not in use anywhere in the process.
std::atomic<int>& free_helpers() {
  static std::atomic<int> n{usable_cores() - 1};
  return n;
}

std::atomic<int> g_max_helpers{1 << 20};

// One step of a spin wait: tells the core that this thread only waits.
inline void cpu_relax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

constexpr std::size_t kBlock = 4096;  // rows per block of parallel_rows: a multiple of 16

int take_helpers(int want) {
  want = std::min(want, g_max_helpers.load());
  if (want <= 0) return 0;
  std::atomic<int>& pool = free_helpers();
  int have = pool.load();
  while (have > 0) {
    const int take = std::min(have, want);
    if (pool.compare_exchange_weak(have, have - take)) return take;
  }
  return 0;
}

// Threads kept between calls: a fit splits every model evaluation over the cores, and starting
// threads for each of them would cost as much as the work. Each thread has its own mailbox;
// one that ends a job watches it for a while (the next evaluation comes that soon) before it
// sleeps. A thread is added only when none is idle; the pool lives until the process ends.
class ThreadPool {
 public:
  static ThreadPool& get() {
    static ThreadPool* pool = new ThreadPool;  // never destroyed: parked threads outlive main
    return *pool;
  }
  // Runs job on up to count idle (or new) threads at once; returns how many took it. A thread
  // whose job answers true hands one helper back to the budget once it is idle again, so that
  // whoever takes that helper finds the thread free instead of starting one more.
  int post(int count, std::function<bool()> job) {
    if (count <= 0) return 0;
    // Helpers work under the caller's cancel token.
    auto* shared = new Job{[token = current_cancel_token(), job = std::move(job)] {
                             CancelScope scope(token);
                             return job();
                           },
                           {count}};
    int given = 0;
    {
      std::lock_guard lock(m_);
      for (; given < count; ++given) {
        Worker* w = nullptr;
        if (!idle_.empty()) {
          w = idle_.back();
          idle_.pop_back();
        } else {
          try {
            w = new Worker;
            std::thread([this, w] { run(*w); }).detach();
          } catch (const std::exception&) {
            delete w;
            break;
          }
        }
        w->give(shared);
      }
    }
    // Shares of the threads that could not be had.
    if (given < count && shared->refs.fetch_sub(count - given) == count - given) delete shared;
    return given;
  }

 private:
  struct Job {
    std::function<bool()> fn;
    std::atomic<int> refs;
  };
  struct Worker {
    std::atomic<Job*> slot{nullptr};
    std::mutex m;
    std::condition_variable cv;
    bool sleeping = false;
    void give(Job* j) {
      slot.store(j, std::memory_order_release);
      std::lock_guard lock(m);
      if (sleeping) cv.notify_one();
    }
    Job* take() {
      // Spinning only pays where another core can run the caller meanwhile; on one core it
      // would take the time the caller needs to go on.
      static const auto spin = std::chrono::microseconds(usable_cores() > 1 ? 500 : 0);
      const auto until = std::chrono::steady_clock::now() + spin;
      for (int i = 0;; ++i) {
        if (Job* j = slot.exchange(nullptr, std::memory_order_acquire)) return j;
        if (i % 64 == 63 && std::chrono::steady_clock::now() > until) break;
        cpu_relax();
      }
      std::unique_lock lock(m);
      sleeping = true;
      Job* j = nullptr;
      cv.wait(lock, [&] { return (j = slot.exchange(nullptr, std::memory_order_acquire)); });
      sleeping = false;
      return j;
    }
  };
  void run(Worker& w) {
    for (;;) {
      Job* j = w.take();
      const bool give_back = j->fn();
      if (j->refs.fetch_sub(1) == 1) delete j;  // what it holds is released before idling
      {
        std::lock_guard lock(m_);
        idle_.push_back(&w);
      }
      if (give_back) free_helpers().fetch_add(1);
    }
  }
  std::mutex m_;
  std::vector<Worker*> idle_;
};

// Runs run() on up to `count` pooled threads and returns how many it started; wait() returns
// once all of them have ended. Each started thread hands one helper back to the budget as soon
// as its run() ends, of the first `give_back` to end.
class Crew {
 public:
  Crew(std::function<void()> run, int give_back) : run_(std::move(run)), give_back_(give_back) {}
  int start(int count) {
    {
      std::lock_guard lock(m_);
      running_ += count;
    }
    const int started = ThreadPool::get().post(count, [this] { return job(); });
    std::lock_guard lock(m_);
    running_ -= count - started;
    return started;
  }
  void wait() {
    std::unique_lock lock(m_);
    cv_.wait(lock, [&] { return running_ == 0; });
  }
  // Helpers not handed back by an ended thread.
  int kept() const { return std::max(0, give_back_.load()); }

 private:
  bool job() {
    run_();
    const bool give = give_back_.fetch_sub(1) > 0;
    std::lock_guard lock(m_);
    if (--running_ == 0) cv_.notify_all();  // under the lock: the crew may end right after
    return give;
  }
  std::function<void()> run_;
  std::atomic<int> give_back_;
  std::mutex m_;
  std::condition_variable cv_;
  int running_ = 0;
};

// The tasks of one parallel_indices call, shared with its helpers: a helper that starts after
// every index is taken only finds that out here, so the caller never waits for it.
struct IndexCall {
  const std::function<void(std::size_t)>* task;
  const std::atomic<std::size_t>* last;
  std::size_t n;
  std::atomic<std::size_t> next{0};
  std::atomic<std::size_t> done{0};  // indices taken and ended (run or skipped)
  std::mutex m;
  std::condition_variable cv;
  bool waiting = false;

  void work() {
    for (;;) {
      const std::size_t i = next.fetch_add(1);
      if (i >= n) return;
      if (last == nullptr || i <= last->load()) (*task)(i);
      if (done.fetch_add(1, std::memory_order_acq_rel) + 1 == n) {
        std::lock_guard lock(m);
        if (waiting) cv.notify_one();
      }
    }
  }
  void wait() {
    for (int i = 0; i < 2000 && done.load(std::memory_order_acquire) < n; ++i) {
      cpu_relax();
    }
    std::unique_lock lock(m);
    waiting = true;
    cv.wait(lock, [&] { return done.load(std::memory_order_acquire) == n; });
  }
};

}  // namespace

int usable_cores() {
  static const int n = [] {
#ifdef __linux__
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
#endif
    return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
  }();
  return n;
}

bool parallel_indices_watched(std::size_t n, const std::function<void(std::size_t)>& task,
                              const std::function<bool(std::size_t)>& started) {
  // The watcher mostly sleeps, so its own core goes to one more helper.
  const int helpers =
      n > 1 ? take_helpers(static_cast<int>(std::min<std::size_t>(n, 1024)) - 1) : 0;
  const int workers = helpers > 0 ? helpers + 1 : 0;
  bool refused = false;
  if (workers == 0) {
    for (std::size_t i = 0; i < n; ++i) {
      if (!started(i + 1)) {
        refused = true;
        break;
      }
      task(i);
    }
    return !refused;
  }
  std::mutex m;
  std::condition_variable cv;
  std::size_t handed = 0, finished = 0, stop = n;
  std::exception_ptr thrown;
  const auto work = [&] {
    for (;;) {
      std::size_t i;
      {
        std::lock_guard lock(m);
        if (handed >= stop) return;
        i = handed++;
      }
      cv.notify_one();
      task(i);
      {
        std::lock_guard lock(m);
        ++finished;
      }
      cv.notify_one();
    }
  };
  // A worker that finds nothing left hands its helper back at once: the fits still running can
  // then split their own work over it.
  Crew crew(work, helpers);
  {
    if (crew.start(workers) == 0) {
      work();  // no thread could be started: the tasks run here, announced all at once
    }
    std::size_t told = 0;
    std::unique_lock lock(m);
    for (;;) {
      const auto all_done = [&] { return handed >= stop && finished == handed; };
      cv.wait(lock, [&] { return told < handed || all_done(); });
      if (told == handed && all_done()) break;
      while (told < handed && !refused) {
        const std::size_t k = ++told;
        lock.unlock();
        bool go = false;
        try {
          go = started(k);
        } catch (...) {
          thrown = std::current_exception();  // after the running tasks have ended
        }
        lock.lock();
        if (!go) {
          refused = true;
          stop = handed;
        }
      }
      if (refused) told = handed;
    }
  }
  crew.wait();
  free_helpers().fetch_add(crew.kept());
  if (thrown) std::rethrow_exception(thrown);
  return !refused;
}

int set_max_helpers(int n) { return g_max_helpers.exchange(std::max(0, n)); }

void parallel_indices(std::size_t n, const std::function<void(std::size_t)>& task,
                      const std::atomic<std::size_t>* last) {
  const int helpers =
      n > 1 ? take_helpers(static_cast<int>(std::min<std::size_t>(n - 1, 1024))) : 0;
  if (helpers == 0) {
    for (std::size_t i = 0; i < n && (last == nullptr || i <= last->load()); ++i) task(i);
    return;
  }
  const auto call = std::make_shared<IndexCall>();
  call->task = &task;
  call->last = last;
  call->n = n;
  // When fewer threads can be had, the ones started and this one share the work.
  const int started = ThreadPool::get().post(helpers, [call] {
    call->work();
    return true;  // back to the budget as soon as this helper is done
  });
  free_helpers().fetch_add(helpers - started);
  call->work();
  call->wait();
}

void parallel_rows(std::size_t m,
                   const std::function<void(std::size_t lo, std::size_t count)>& block) {
  parallel_rows_ordered(m, block, {});
}

void parallel_rows_ordered(std::size_t m,
                           const std::function<void(std::size_t lo, std::size_t count)>& block,
                           const std::function<void(std::size_t lo, std::size_t count)>& consume) {
  const std::size_t nb = (m + kBlock - 1) / kBlock;
  const auto rows = [m](std::size_t b) { return std::min(kBlock, m - b * kBlock); };
  const int helpers =
      nb > 1 ? take_helpers(static_cast<int>(std::min<std::size_t>(nb - 1, 1024))) : 0;
  if (helpers == 0) {
    for (std::size_t b = 0; b < nb; ++b) {
      block(b * kBlock, rows(b));
      if (consume) consume(b * kBlock, rows(b));
    }
    return;
  }
  // Shared with the helpers: one that starts after every block is taken only finds that out
  // here, so the caller never waits for it. A helper calls block only while it holds a block,
  // and the caller returns only once every block has ended.
  struct State {
    std::size_t nb = 0;
    std::atomic<std::size_t> next{0};
    std::unique_ptr<std::atomic<bool>[]> done;
    std::atomic<std::size_t> running{0};  // blocks taken and not yet ended
    const std::function<void(std::size_t, std::size_t)>* block = nullptr;
    std::size_t m = 0;

    std::size_t take() {
      running.fetch_add(1, std::memory_order_acq_rel);
      const std::size_t b = next.fetch_add(1);
      if (b >= nb) running.fetch_sub(1, std::memory_order_acq_rel);
      return b;
    }
    void run(std::size_t b) {
      (*block)(b * kBlock, std::min(kBlock, m - b * kBlock));
      done[b].store(true, std::memory_order_release);
      running.fetch_sub(1, std::memory_order_acq_rel);
    }
  };
  const auto st = std::make_shared<State>();
  st->nb = nb;
  st->done = std::make_unique<std::atomic<bool>[]>(nb);
  st->block = &block;
  st->m = m;
  const int started = ThreadPool::get().post(helpers, [st] {
    for (std::size_t b; (b = st->take()) < st->nb;) st->run(b);
    return true;  // back to the budget as soon as this helper is done
  });
  free_helpers().fetch_add(helpers - started);
  try {
    std::size_t spins = 0;
    for (std::size_t c = 0; c < nb;) {
      if (st->done[c].load(std::memory_order_acquire)) {
        if (consume) consume(c * kBlock, rows(c));
        ++c;
        continue;
      }
      if (const std::size_t b = st->take(); b < nb) {
        st->run(b);
        continue;
      }
      if (++spins % 1024 == 0) {
        std::this_thread::yield();  // the helper holding block c may be waiting for a core
      } else {
        cpu_relax();
      }
    }
  } catch (...) {
    // No block is handed out any more; the running ones still write into the caller's data.
    st->next.store(nb);
    while (st->running.load(std::memory_order_acquire) != 0) std::this_thread::yield();
    throw;
  }
}

struct Task::State {
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
};

Task::Task(std::function<void()> fn) : state_(std::make_shared<State>()) {
  auto job = [state = state_, fn = std::move(fn)]() mutable {
    fn();
    fn = nullptr;  // what the work holds is released before anyone is told it ended
    std::lock_guard lock(state->m);
    state->done = true;
    state->cv.notify_all();
    return false;
  };
  if (ThreadPool::get().post(1, job) == 0) job();  // no thread could be had: run it here
}

Task::~Task() { wait(); }

void Task::wait() {
  std::unique_lock lock(state_->m);
  state_->cv.wait(lock, [&] { return state_->done; });
}

bool Task::done() const {
  std::lock_guard lock(state_->m);
  return state_->done;
}

}  // namespace veltrano::numeric
