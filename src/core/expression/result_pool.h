#pragma once

// Storage of large results, kept for the next evaluation of about the same size.
//
// A fresh large block costs more than most evaluations that fill it: glibc maps it anew and
// every page faults and is zeroed on first touch. Drawing evaluates grids of one size again and
// again, so a block whose last holder lets go waits in a small process-wide pool for the next
// result of its size. (Large pages were not asked for: on a fresh block they stalled the first
// evaluation for up to 0.16 s one time in three.)

#include <cstddef>
#include <memory>

namespace veltrano::expression {

// Results of fewer bytes are plain allocations.
inline constexpr std::size_t kPooledBytes = std::size_t{2} << 20;
// At most this many idle blocks of at most this many bytes in all are kept; the oldest go
// first.
inline constexpr std::size_t kPoolBlocks = 4;
inline constexpr std::size_t kPoolBytes = std::size_t{256} << 20;

// Uninitialised storage for n doubles, released (or returned to the pool) with its last
// holder. Safe to call and release from any thread. Throws std::bad_alloc.
std::shared_ptr<double> result_storage(std::size_t n);

// Bytes held by idle blocks, for tests.
std::size_t pooled_idle_bytes();

}  // namespace veltrano::expression
