#include "core/expression/result_pool.h"

#include <array>
#include <limits>
#include <mutex>
#include <new>
#include <vector>

namespace veltrano::expression {
namespace {

// Sizes are rounded to this, so that grids of nearly one size share blocks.
constexpr std::size_t kStep = std::size_t{2} << 20;
constexpr std::align_val_t kAlign{64};

struct Block {
  void* p = nullptr;
  std::size_t bytes = 0;
};

Block new_block(std::size_t bytes) { return {::operator new(bytes, kAlign, std::nothrow), bytes}; }

void delete_block(const Block& b) { ::operator delete(b.p, kAlign); }

class Pool {
 public:
  Pool() { idle_.reserve(kPoolBlocks + 1); }

  Block take(std::size_t bytes) {
    {
      const std::lock_guard<std::mutex> lock(m_);
      // The smallest idle block that holds it without wasting more than a quarter.
      std::size_t best = idle_.size();
      for (std::size_t i = 0; i < idle_.size(); ++i) {
        const std::size_t b = idle_[i].bytes;
        if (b >= bytes && b - bytes <= bytes / 4 && (best == idle_.size() || b < idle_[best].bytes))
          best = i;
      }
      if (best < idle_.size()) {
        const Block b = idle_[best];
        idle_bytes_ -= b.bytes;
        idle_.erase(idle_.begin() + static_cast<std::ptrdiff_t>(best));
        return b;
      }
    }
    Block b = new_block(bytes);
    if (b.p == nullptr) {  // out of room: the idle blocks go, then one more try
      drop_idle();
      b = new_block(bytes);
      if (b.p == nullptr) throw std::bad_alloc();
    }
    return b;
  }

  // Called by the last holder; never throws.
  void give(const Block& b) noexcept {
    std::array<Block, kPoolBlocks + 1> drop{};
    std::size_t dropped = 0;
    {
      const std::lock_guard<std::mutex> lock(m_);
      if (b.bytes > kPoolBytes) {
        drop[dropped++] = b;
      } else {
        idle_.push_back(b);  // within the reserved room
        idle_bytes_ += b.bytes;
        while (idle_.size() > kPoolBlocks || idle_bytes_ > kPoolBytes) {
          drop[dropped++] = idle_.front();
          idle_bytes_ -= idle_.front().bytes;
          idle_.erase(idle_.begin());
        }
      }
    }
    for (std::size_t i = 0; i < dropped; ++i) delete_block(drop[i]);
  }

  std::size_t idle_bytes() {
    const std::lock_guard<std::mutex> lock(m_);
    return idle_bytes_;
  }

 private:
  void drop_idle() {
    std::vector<Block> all;
    {
      const std::lock_guard<std::mutex> lock(m_);
      all.swap(idle_);
      idle_.reserve(kPoolBlocks + 1);
      idle_bytes_ = 0;
    }
    for (const Block& b : all) delete_block(b);
  }

  std::mutex m_;
  std::vector<Block> idle_;  // oldest first
  std::size_t idle_bytes_ = 0;
};

// Never destroyed: results may outlive the statics of the program.
Pool& pool() {
  static Pool* const p = new Pool;
  return *p;
}

struct GiveBack {
  std::size_t bytes;
  void operator()(double* p) const noexcept { pool().give(Block{p, bytes}); }
};

}  // namespace

std::shared_ptr<double> result_storage(std::size_t n) {
  if (n > (std::numeric_limits<std::size_t>::max() - kStep) / sizeof(double))
    throw std::bad_alloc();
  const std::size_t bytes = n * sizeof(double);
  if (bytes < kPooledBytes) {
    std::shared_ptr<double[]> a = std::make_shared_for_overwrite<double[]>(n);
    return std::shared_ptr<double>(a, a.get());
  }
  const Block b = pool().take((bytes + kStep - 1) / kStep * kStep);
  // Should the control block fail, the block goes back through the deleter.
  return std::shared_ptr<double>(static_cast<double*>(b.p), GiveBack{b.bytes});
}

std::size_t pooled_idle_bytes() { return pool().idle_bytes(); }

}  // namespace veltrano::expression
