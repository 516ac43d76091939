#pragma once

// Holds the process's address space to what it uses now plus `headroom` bytes while in scope,
// so that a test can show that some work never asks for more (asking fails with bad_alloc).

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <fstream>

namespace veltrano::testing {

class AddressSpaceCap {
 public:
  explicit AddressSpaceCap(std::size_t headroom) {
    long pages = 0;
    std::ifstream("/proc/self/statm") >> pages;
    if (pages <= 0 || getrlimit(RLIMIT_AS, &old_) != 0) return;
    rlimit tight = old_;
    tight.rlim_cur = std::min<rlim_t>(
        old_.rlim_cur,
        static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + headroom);
    held_ = setrlimit(RLIMIT_AS, &tight) == 0;
  }
  ~AddressSpaceCap() { release(); }
  AddressSpaceCap(const AddressSpaceCap&) = delete;
  AddressSpaceCap& operator=(const AddressSpaceCap&) = delete;

  bool held() const { return held_; }
  // Gives the limit back before the test's own checks allocate.
  void release() {
    if (held_) setrlimit(RLIMIT_AS, &old_);
    held_ = false;
  }

 private:
  rlimit old_{};
  bool held_ = false;
};

}  // namespace veltrano::testing
