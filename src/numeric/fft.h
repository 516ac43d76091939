#pragma once

#include <Eigen/Core>

namespace veltrano::numeric {

// Raw autocorrelation at the non-negative lags: a[L] = sum_i d[i + L] * d[i], L = 0 .. n-1.
// Long signals go through FFTW (O(n log n)); short ones are summed directly.
Eigen::ArrayXd autocorrelation(const Eigen::ArrayXd& d);

// Sliding dot product over the positions where the kernel fits entirely:
// out[i] = sum_j k[j] * y[i + j], i = 0 .. n - m. Direct for short kernels, FFTW otherwise.
Eigen::ArrayXd correlate_valid(const Eigen::ArrayXd& y, const Eigen::ArrayXd& k);
// The same into out[0 .. n - m] (the caller's storage, which must not overlap y).
void correlate_valid(const Eigen::ArrayXd& y, const Eigen::ArrayXd& k, double* out);

// |DFT|² of v zero-padded to at least m samples (a size FFTW transforms fast, returned in
// padded): bins 0 .. padded/2, bin j at frequency j/padded per sample.
Eigen::ArrayXd power_spectrum(const Eigen::ArrayXd& v, Eigen::Index m, Eigen::Index* padded);

}  // namespace veltrano::numeric
