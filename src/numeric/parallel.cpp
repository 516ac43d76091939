#include "numeric/parallel.h"

#ifdef __linux__
#include <sched.h>
#endif

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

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
  {
    std::vector<std::jthread> threads;
    try {
      for (int h = 0; h < workers; ++h) threads.emplace_back(work);
    } catch (const std::system_error&) {
    }
    if (threads.empty()) {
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
  free_helpers().fetch_add(helpers);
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
  {
    std::vector<std::jthread> threads;
    threads.reserve(static_cast<std::size_t>(helpers));
    try {
      for (int h = 0; h < helpers; ++h) threads.emplace_back(work);
    } catch (const std::system_error&) {
      // No more threads to be had: the ones started and this one share the work.
    }
    work();
  }
  free_helpers().fetch_add(helpers);
}

}  // namespace veltrano::numeric
