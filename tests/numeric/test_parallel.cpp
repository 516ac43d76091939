// Tasks on several cores: each runs once, nested calls do not multiply the threads, and a
// lowered last index stops the handing out.

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "numeric/parallel.h"

namespace veltrano::numeric {
namespace {

TEST(Parallel, EveryTaskRunsOnceAndNestedCallsStayWithinTheCores) {
  std::vector<std::atomic<int>> runs(200);
  std::mutex m;
  std::set<std::thread::id> threads;
  parallel_indices(20, [&](std::size_t i) {
    parallel_indices(10, [&](std::size_t j) {
      runs[i * 10 + j].fetch_add(1);
      std::lock_guard lock(m);
      threads.insert(std::this_thread::get_id());
    });
  });
  for (const auto& r : runs) EXPECT_EQ(r.load(), 1);
  EXPECT_LE(static_cast<int>(threads.size()), usable_cores());
}

// On one thread the order is strict: nothing after the lowered index runs. (With helpers, the
// indices already handed out may still run; callers only ignore their results.)
TEST(Parallel, LoweredLastStopsLaterIndices) {
  const int before = set_max_helpers(0);
  std::atomic<std::size_t> last{1000};
  std::vector<std::size_t> ran;
  parallel_indices(
      1000,
      [&](std::size_t i) {
        ran.push_back(i);
        if (i == 10) last.store(10);
      },
      &last);
  set_max_helpers(before);
  ASSERT_EQ(ran.size(), 11u);
  EXPECT_EQ(ran.back(), 10u);
}

TEST(Parallel, NoHelpersRunsOnTheCallingThread) {
  const int before = set_max_helpers(0);
  std::set<std::thread::id> threads;
  parallel_indices(50, [&](std::size_t) { threads.insert(std::this_thread::get_id()); });
  set_max_helpers(before);
  ASSERT_EQ(threads.size(), 1u);
  EXPECT_EQ(*threads.begin(), std::this_thread::get_id());
}

}  // namespace
}  // namespace veltrano::numeric
