// Compiled for AVX without FMA (see src/CMakeLists.txt): Eigen takes its four-wide packets here.
// Only raw arrays cross this file's edge, never Eigen objects (their alignment differs here).

#include <cmath>

#include "numeric/packet_exp.h"

#ifdef __AVX__
#include <Eigen/Core>

#ifdef EIGEN_VECTORIZE_FMA
#error "fused multiply-add would change the bits of the plain build"
#endif

namespace veltrano::numeric::avx {

void packet_exp(const double* a, double* out, std::ptrdiff_t n) {
  using Eigen::internal::Packet4d;
  using Eigen::internal::pexp;
  using Eigen::internal::ploadu;
  using Eigen::internal::pstoreu;
  const std::ptrdiff_t packed = n - n % 2;  // what the two-wide build takes by packets
  std::ptrdiff_t i = 0;
  for (; i + 4 <= packed; i += 4) pstoreu(out + i, pexp(ploadu<Packet4d>(a + i)));
  if (i < packed) {  // one pair left: its lanes alone count
    const double in[4] = {a[i], a[i + 1], a[i], a[i + 1]};
    double r[4];
    pstoreu(r, pexp(ploadu<Packet4d>(in)));
    out[i] = r[0];
    out[i + 1] = r[1];
    i += 2;
  }
  for (; i < n; ++i) out[i] = std::exp(a[i]);
}

}  // namespace veltrano::numeric::avx
#endif
