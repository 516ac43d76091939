#pragma once

// Standard errors of fitted parameters, computed after the fit from the model alone, so every
// fit path (general, thermal-lens, Raman, batch) reports them the same way whatever solver
// produced the parameters.

#include <vector>

#include "core/experimental_engine.h"
#include "numeric/least_squares.h"

namespace veltrano {

// σ_j = sqrt(s²·[(JᵀJ)⁻¹]_jj) with J = ∂f/∂p at p and s² = Σ(y − f)²/(n − k). J is the exact
// one of a library model (f a LibraryModel) and otherwise central differences at steps chosen
// per parameter, extrapolated to a zero step. All NaN with a note when n ≤ k, when the model
// cannot be evaluated or differentiated at p, or when J has no full rank. FitCancelled when the
// work is cancelled meanwhile.
StandardErrors standard_errors(const ModelFunction& f, const ArrayXd& x, const ArrayXd& y,
                               const std::vector<double>& p);

// The same with J from exact(p, r, J) (residuals f − y into r, the column-major n×k Jacobian
// into J), as a fit's residual function gives it; where it fails or gives a non-finite J, the
// differences of f.
StandardErrors standard_errors(const ModelFunction& f, const ArrayXd& x, const ArrayXd& y,
                               const std::vector<double>& p,
                               const numeric::ResidualFunction& exact);

inline void attach_standard_errors(FitResult& r, const ArrayXd& x, const ArrayXd& y) {
  if (r.params && r.func) r.std_errors = standard_errors(r.func, x, y, *r.params);
}

}  // namespace veltrano
