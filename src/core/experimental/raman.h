#pragma once

// Starting point of the peak deconvolution, kept apart so that the start rules can be checked
// on their own.

#include <array>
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

enum class PeakShape { Lorentzian, Gaussian, PseudoVoigt };  // groups of 3, 3 and 5 values

// A number read off a peak, with its gradient over the peak's parameter group.
struct PeakQuantity {
  double value = 0;
  std::vector<double> grad;
};

// Centre, FWHM, height and area of one peak group (A, x₀, γ), (A, μ, σ) or (A, x₀, σ, γ, η),
// widths taken as the shapes take them (max(|w|, 1e-15)), η clipped to [0, 1]. Areas are the
// integrals πAγ, √(2π)Aσ and their η-mix; the pseudo-Voigt's FWHM, with no closed form for
// two widths, is found by bisection and differentiated implicitly.
std::array<PeakQuantity, 4> peak_quantities(PeakShape shape, const double* group);

}  // namespace veltrano
