#pragma once

// Starting point of the peak deconvolution, kept apart so that the start rules can be checked
// on their own.

#include <vector>

#include "core/experimental_engine.h"
#include "numeric/least_squares.h"

namespace veltrano {

// Whole-number part of the requested peak count, limited to 1…8 (NaN counts as 1).
int raman_peak_count(double requested);

struct RamanStart {
  std::vector<Eigen::Index> indices;  // starting sample of each detected or spaced peak
  std::vector<double> p0;             // N groups of (A, position, width[, γ, η])
  numeric::Bounds bounds;
};

// Start vector and bounds of the sum of N peaks; x ascending, n ≥ 1.
RamanStart raman_start(const ArrayXd& x, const ArrayXd& y, int N, bool pseudo_voigt);

}  // namespace veltrano
