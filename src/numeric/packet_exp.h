#pragma once

// Eigen's vectorised exponential over raw arrays, four doubles at a time where the processor has
// AVX, with the bits of the plain build's array expression.

#include <cstddef>

namespace veltrano::numeric {

// out[i] = exp(a[i]) for i < n with the bits of `Eigen::ArrayXd out = a.exp()` in the plain
// (SSE2) build: Eigen's packet exponential for the first n − n mod 2 elements, std::exp for the
// last when n is odd. With AVX (and without fused multiply-add) the packet path runs four wide
// and rounds alike. a and out may not overlap.
void packet_exp(const double* a, double* out, std::ptrdiff_t n);

namespace avx {
// The AVX path of packet_exp; only where the processor has AVX.
void packet_exp(const double* a, double* out, std::ptrdiff_t n);
}  // namespace avx

}  // namespace veltrano::numeric
