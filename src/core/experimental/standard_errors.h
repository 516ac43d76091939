#pragma once

// Standard errors of fitted parameters, computed after the fit from the model alone, so every
// fit path (general, thermal-lens, Raman, batch) reports them the same way whatever solver
// produced the parameters.

#include <vector>

#include "core/experimental_engine.h"

namespace veltrano {

// σ_j = sqrt(s²·[(JᵀJ)⁻¹]_jj) with J = ∂f/∂p at p (central differences at steps chosen per
// parameter, extrapolated to a zero step) and s² = Σ(y − f)²/(n − k). All NaN with a note when
// n ≤ k, when the model cannot be evaluated or differentiated at p, or when J has no full rank.
// FitCancelled when the work is cancelled meanwhile.
StandardErrors standard_errors(const ModelFunction& f, const ArrayXd& x, const ArrayXd& y,
                               const std::vector<double>& p);

inline void attach_standard_errors(FitResult& r, const ArrayXd& x, const ArrayXd& y) {
  if (r.params && r.func) r.std_errors = standard_errors(r.func, x, y, *r.params);
}

}  // namespace veltrano
