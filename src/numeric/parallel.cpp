#include "numeric/parallel.h"

#ifdef __linux__
#include <sched.h>
#endif

#include <algorithm>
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
