// Tasks on several cores: each runs once, nested calls do not multiply the threads, and a
// lowered last index stops the handing out.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "numeric/cancel.h"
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

// Announcements come in order, one per task, and a refusal ends the handing out: whatever ran,
// ran once, and far fewer than all ran.
TEST(Parallel, WatchedTasksAreAnnouncedInOrderAndARefusalStops) {
  for (const int helpers : {0, 1 << 20}) {
    const int before = set_max_helpers(helpers);
    std::vector<std::atomic<int>> runs(500);
    std::vector<std::size_t> told;
    const bool all = parallel_indices_watched(
        500, [&](std::size_t i) { runs[i].fetch_add(1); },
        [&](std::size_t k) {
          told.push_back(k);
          return true;
        });
    EXPECT_TRUE(all);
    ASSERT_EQ(told.size(), 500u);
    for (std::size_t k = 0; k < told.size(); ++k) EXPECT_EQ(told[k], k + 1);
    for (const auto& r : runs) EXPECT_EQ(r.load(), 1);

    std::atomic<int> ran{0};
    told.clear();
    const bool stopped = !parallel_indices_watched(
        500,
        [&](std::size_t) {
          ran.fetch_add(1);
          std::this_thread::sleep_for(std::chrono::milliseconds(2));
        },
        [&](std::size_t k) {
          told.push_back(k);
          return k < 3;
        });
    set_max_helpers(before);
    EXPECT_TRUE(stopped);
    EXPECT_EQ(told.back(), 3u);
    EXPECT_LT(ran.load(), 500);
  }
}

// Blocks cover the rows once, start at multiples of 16 whatever the threads, and each is
// consumed on the calling thread in row order after it has ended; a throwing consumer leaves no
// block running behind it.
TEST(Parallel, RowBlocksAreConsumedInOrderOnceEnded) {
  for (const int helpers : {0, 1 << 20}) {
    SCOPED_TRACE(helpers);
    const int before = set_max_helpers(helpers);
    const std::size_t m = 10 * 4096 + 3;
    std::vector<std::atomic<int>> covered(m);
    std::vector<std::atomic<bool>> ended(m);
    std::vector<std::size_t> starts;
    std::size_t next = 0;
    const std::thread::id caller = std::this_thread::get_id();
    parallel_rows_ordered(
        m,
        [&](std::size_t lo, std::size_t n) {
          for (std::size_t i = lo; i < lo + n; ++i) covered[i].fetch_add(1);
          ended[lo].store(true);
        },
        [&](std::size_t lo, std::size_t n) {
          EXPECT_EQ(std::this_thread::get_id(), caller);
          EXPECT_EQ(lo, next);
          EXPECT_TRUE(ended[lo].load());
          starts.push_back(lo);
          next = lo + n;
        });
    EXPECT_EQ(next, m);
    for (const std::size_t lo : starts) EXPECT_EQ(lo % 16, 0u);
    for (const auto& c : covered) ASSERT_EQ(c.load(), 1);

    std::atomic<int> running{0};
    bool thrown = false;
    try {
      parallel_rows_ordered(
          m,
          [&](std::size_t, std::size_t) {
            running.fetch_add(1);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            running.fetch_sub(1);
          },
          [&](std::size_t lo, std::size_t) {
            if (lo > 0) throw std::runtime_error("stop");
          });
    } catch (const std::runtime_error&) {
      thrown = true;
      EXPECT_EQ(running.load(), 0);
    }
    EXPECT_TRUE(thrown);
    set_max_helpers(before);
  }
}

// The cancel token of the caller reaches the helpers of a parallel call and a Task's job.
TEST(CancelToken, ReachesHelpersAndTasks) {
  CancelToken token;
  token.cancel();
  std::atomic<int> seen{0};
  {
    CancelScope scope(&token);
    parallel_indices(64, [&](std::size_t) {
      if (cancel_requested()) seen.fetch_add(1);
    });
    Task task([&] {
      if (cancel_requested()) seen.fetch_add(1000);
    });
    task.wait();
    EXPECT_TRUE(task.done());
  }
  EXPECT_EQ(seen.load(), 1064);
  EXPECT_FALSE(cancel_requested());  // the scope ended
  std::atomic<bool> outside{true};
  parallel_indices(8, [&](std::size_t) {
    if (cancel_requested()) outside = false;
  });
  EXPECT_TRUE(outside.load());
}

}  // namespace
}  // namespace veltrano::numeric
