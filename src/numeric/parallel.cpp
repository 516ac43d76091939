#include "numeric/parallel.h"

#ifdef __linux__
#include <sched.h>
#endif

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace veltrano::numeric {

namespace {

// Helper threads not in use anywhere in the process.
std::atomic<int>& free_helpers() {
  static std::atomic<int> n{usable_cores() - 1};
  return n;
}

std::atomic<int> g_max_helpers{1 << 20};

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

// Threads parked between calls: a fit splits every model evaluation over the cores, and
// starting threads for each of them would cost as much as the work. A thread is added only when
// none is idle; the pool lives until the process ends.
class ThreadPool {
 public:
  static ThreadPool& get() {
    static ThreadPool* pool = new ThreadPool;  // never destroyed: parked threads outlive main
    return *pool;
  }
  // Runs job on a parked thread; false when no thread could be had.
  bool post(const std::function<void()>* job) {
    std::lock_guard lock(m_);
    if (idle_ == 0) {
      try {
        std::thread([this] { park(); }).detach();
      } catch (const std::system_error&) {
        return false;
      }
      ++idle_;  // counted now so that further posts do not start more threads for nothing
    }
    --idle_;
    jobs_.push_back(job);
    cv_.notify_one();
    return true;
  }

 private:
  void park() {
    std::unique_lock lock(m_);
    for (;;) {
      cv_.wait(lock, [&] { return !jobs_.empty(); });
      const std::function<void()>* job = jobs_.front();
      jobs_.pop_front();
      lock.unlock();
      (*job)();
      lock.lock();
      ++idle_;
    }
  }
  std::mutex m_;
  std::condition_variable cv_;
  std::deque<const std::function<void()>*> jobs_;
  int idle_ = 0;  // threads parked or about to be, minus jobs not yet taken
};

// Runs run() on up to `count` pooled threads and returns how many it started; wait() returns
// once all of them have ended. Each started thread hands one helper back to the budget as soon
// as its run() ends, of the first `give_back` to end.
class Crew {
 public:
  Crew(std::function<void()> run, int give_back) : run_(std::move(run)), give_back_(give_back) {}
  int start(int count) {
    int started = 0;
    for (; started < count; ++started) {
      {
        std::lock_guard lock(m_);
        ++running_;
      }
      if (!ThreadPool::get().post(&job_)) {
        std::lock_guard lock(m_);
        --running_;
        break;
      }
    }
    return started;
  }
  void wait() {
    std::unique_lock lock(m_);
    cv_.wait(lock, [&] { return running_ == 0; });
  }
  // Helpers not handed back by an ended thread.
  int kept() const { return std::max(0, give_back_.load()); }

 private:
  std::function<void()> run_;
  std::atomic<int> give_back_;
  std::mutex m_;
  std::condition_variable cv_;
  int running_ = 0;
  const std::function<void()> job_ = [this] {
    run_();
    if (give_back_.fetch_sub(1) > 0) free_helpers().fetch_add(1);
    std::lock_guard lock(m_);
    if (--running_ == 0) cv_.notify_all();  // under the lock: the crew may end right after
  };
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
  std::atomic<std::size_t> next{0};
  const auto work = [&] {
    for (;;) {
      const std::size_t i = next.fetch_add(1);
      if (i >= n || (last != nullptr && i > last->load())) return;
      task(i);
    }
  };
  const int helpers =
      n > 1 ? take_helpers(static_cast<int>(std::min<std::size_t>(n - 1, 1024))) : 0;
  if (helpers == 0) {
    work();
    return;
  }
  // When fewer threads could be had, the ones started and this one share the work.
  Crew crew(work, helpers);
  crew.start(helpers);
  work();
  crew.wait();
  free_helpers().fetch_add(crew.kept());
}

void parallel_rows(std::size_t m,
                   const std::function<void(std::size_t lo, std::size_t count)>& block) {
  constexpr std::size_t kBlock = 4096;  // a multiple of 16
  if (m <= kBlock) {
    if (m > 0) block(0, m);
    return;
  }
  parallel_indices((m + kBlock - 1) / kBlock, [&](std::size_t b) {
    const std::size_t lo = b * kBlock;
    block(lo, std::min(kBlock, m - lo));
  });
}

}  // namespace veltrano::numeric
