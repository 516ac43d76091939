#pragma once

// Which vector instructions the element loops use, chosen once at run time.

// For a function whose products and sums must each round on their own: GCC may contract a
// product and a sum into one rounding where the target has FMA; clang only contracts within
// one expression.
#if defined(__GNUC__) && !defined(__clang__)
#define VELTRANO_NO_CONTRACT __attribute__((optimize("fp-contract=off")))
#else
#define VELTRANO_NO_CONTRACT
#endif

namespace veltrano::numeric {

enum class SimdLevel { Sse2, Avx2, Avx512 };

// The level in use: the best the processor has, lowered by VELTRANO_SIMD=sse2|avx2 in the
// environment (to run the fallback paths on any machine).
SimdLevel simd_level();
// Sets the level for this process (capped at what the processor has); returns the previous one.
// For tests of the fallback paths.
SimdLevel set_simd_level(SimdLevel level);

}  // namespace veltrano::numeric
