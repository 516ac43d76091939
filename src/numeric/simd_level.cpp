/*
 * Detects the best vector level of the processor and holds the process-wide level in one atomic,
 * which the environment or a caller may change but not beyond that best.
 */
#include "numeric/simd_level.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace veltrano::numeric {

namespace {

SimdLevel best_level() {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
  if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq"))
    return SimdLevel::Avx512;
  if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) return SimdLevel::Avx2;
#endif
  return SimdLevel::Sse2;
}

SimdLevel initial_level() {
  SimdLevel l = best_level();
  if (const char* env = std::getenv("VELTRANO_SIMD")) {
    if (std::strcmp(env, "sse2") == 0) l = SimdLevel::Sse2;
    // Asking for avx2 can only lower the level, so an Sse2 machine stays at Sse2.
    if (std::strcmp(env, "avx2") == 0 && l == SimdLevel::Avx512) l = SimdLevel::Avx2;
  }
  return l;
}

std::atomic<SimdLevel>& level_ref() {
  static std::atomic<SimdLevel> level{initial_level()};
  return level;
}

}  // namespace

SimdLevel simd_level() { return level_ref().load(std::memory_order_relaxed); }

SimdLevel set_simd_level(SimdLevel level) {
  const SimdLevel best = best_level();
  // The cap relies on the enumerators being declared from weakest to strongest.
  if (static_cast<int>(level) > static_cast<int>(best)) level = best;
  return level_ref().exchange(level);
}

}  // namespace veltrano::numeric
