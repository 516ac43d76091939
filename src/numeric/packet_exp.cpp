#include "numeric/packet_exp.h"

#include <Eigen/Core>

#include "numeric/simd_level.h"

namespace veltrano::numeric {

void packet_exp(const double* a, double* out, std::ptrdiff_t n) {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
  if (simd_level() != SimdLevel::Sse2) {
    avx::packet_exp(a, out, n);
    return;
  }
#endif
  // A fresh array, so that the packet and scalar paths fall as on any fresh array.
  const Eigen::ArrayXd e = Eigen::Map<const Eigen::ArrayXd>(a, n).exp();
  Eigen::Map<Eigen::ArrayXd>(out, n) = e;
}

}  // namespace veltrano::numeric
