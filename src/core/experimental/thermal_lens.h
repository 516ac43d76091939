#pragma once

// The bounded multi-start loop shared by the thermal-lens fits.

#include <vector>

#include "core/experimental_engine.h"
#include "numeric/least_squares.h"

namespace veltrano {

namespace kernels {
class Kernel;
}
struct ModelEntry;

struct MultiStartResult {
  std::vector<double> params;
  double r2 = 0;
  int starts_tried = 0;  // including failed ones
  bool found = false;
};

// Every start in grid order, bounded, 20000 evaluations each; the best R² wins (strictly).
// After a successful start the grid stops once R² > 0.9985 or the wall-clock budget is spent.
// The start grid (in order) and the bounds of a thermal-lens fit, from the series estimates.
struct StartGrid {
  std::vector<std::vector<double>> starts;
  numeric::Bounds bounds;
};
StartGrid thermal_lens_grid(const ArrayXd& x, const ArrayXd& y, bool offset);
StartGrid shen_full_grid(const ArrayXd& x, const ArrayXd& y);

// Every start in grid order until one reaches R² > 0.9985 or the budget is spent (see below);
// a cancel of the work stops every start and throws FitCancelled.
MultiStartResult multi_start_fit(const kernels::Kernel& kernel, const ArrayXd& x, const ArrayXd& y,
                                 const std::vector<std::vector<double>>& grid,
                                 const numeric::Bounds& bounds, double budget_seconds = 2.0);

// The robust fit of one of the two thermal-lens models of the registry (thermal_lens in the
// table); UserError when every start fails.
ThermalLensResult fit_thermal_lens(const ModelEntry& model, const ArrayXd& x, const ArrayXd& y);

}  // namespace veltrano
