#pragma once

// Independent tasks on the cores this process may use, without oversubscribing them.

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>

namespace veltrano::numeric {

// Cores this process may run on (its CPU affinity; at least 1).
int usable_cores();

// Runs task(i) for every i in [0, n) on the calling thread and up to usable_cores() − 1 helper
// threads, handing out indices in increasing order. Helpers come from one budget for the whole
// process: a call made while others hold them (nested, or from several threads) gets fewer or
// none and runs its tasks itself. Indices above *last (when given) are no longer handed out
// once it is lowered. task must not throw.
void parallel_indices(std::size_t n, const std::function<void(std::size_t)>& task,
                      const std::atomic<std::size_t>* last = nullptr);

// The same, with the calling thread watching instead of working while it has helpers: it calls
// started(k) for k = 1, 2, … in order as the tasks are handed out (before each task when it runs
// them itself). When started answers false no further task is handed out; the ones running end,
// and the call returns false. An exception from started is rethrown once they have ended.
bool parallel_indices_watched(std::size_t n, const std::function<void(std::size_t)>& task,
                              const std::function<bool(std::size_t)>& started);

// Runs block(lo, count) over consecutive blocks covering the rows [0, m), on the calling thread
// and free helpers. Blocks start at multiples of 16 rows and are the same for any number of
// threads, so element-wise work (vector loops included) gives the same bits either way; small
// blocks also keep a block's temporaries in cache. block must not throw.
void parallel_rows(std::size_t m,
                   const std::function<void(std::size_t lo, std::size_t count)>& block);

// The same, and consume(lo, count) for every block on the calling thread, in row order, each
// once its block has ended: the caller works through results while helpers still produce the
// later blocks. block must not throw; consume may (the call then waits for the blocks running).
void parallel_rows_ordered(std::size_t m,
                           const std::function<void(std::size_t lo, std::size_t count)>& block,
                           const std::function<void(std::size_t lo, std::size_t count)>& consume);

// At most this many helper threads per call from now on (0: every call runs serially); returns
// the previous limit. For tests that compare the parallel and the serial runs.
int set_max_helpers(int n);

// One job of its own on a pooled thread (the interface's long work, a batch run), started at
// once. It takes no helper of the budget; the parallel calls it makes do. The job runs under
// the cancel token current where the Task was made. Destroying the Task waits for the job.
class Task {
 public:
  explicit Task(std::function<void()> fn);
  ~Task();
  Task(const Task&) = delete;
  Task& operator=(const Task&) = delete;
  void wait();
  bool done() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace veltrano::numeric
