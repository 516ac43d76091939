#pragma once

// A request to stop long work, made by whoever started it (the interface thread) and read by
// the work itself: the solver between iterations, long loops between steps. The token of the
// running work is ambient on its thread (CancelScope) and the pool hands it to the helpers of
// every parallel call made under it, so engines need no extra argument to be cancellable.

#include <atomic>

namespace veltrano::numeric {

class CancelToken {
 public:
  CancelToken() = default;
  // Cancelled also whenever `parent` is: a part of the work that can be stopped on its own.
  explicit CancelToken(const CancelToken* parent) noexcept : parent_(parent) {}
  void cancel() noexcept { flag_.store(true, std::memory_order_relaxed); }
  bool cancelled() const noexcept {
    return flag_.load(std::memory_order_relaxed) || (parent_ != nullptr && parent_->cancelled());
  }

 private:
  std::atomic<bool> flag_{false};
  const CancelToken* parent_ = nullptr;
};

// The token of the work running on this thread, or nullptr.
const CancelToken* current_cancel_token() noexcept;

// True when the work running on this thread has been asked to stop.
inline bool cancel_requested() noexcept {
  const CancelToken* t = current_cancel_token();
  return t != nullptr && t->cancelled();
}

// Makes `token` the current one of this thread until the scope ends (then the previous again).
class CancelScope {
 public:
  explicit CancelScope(const CancelToken* token) noexcept;
  ~CancelScope();
  CancelScope(const CancelScope&) = delete;
  CancelScope& operator=(const CancelScope&) = delete;

 private:
  const CancelToken* previous_;
};

}  // namespace veltrano::numeric
