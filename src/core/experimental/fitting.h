#pragma once

// The shape signature read by the shape-driven fit search, and the ranking of what a search
// fitted.

#include "core/experimental_engine.h"

namespace veltrano {

struct ExperimentalEngine::ShapeSignature {
  bool mono_inc = false;
  bool mono_dec = false;
  bool monotonic = false;
  int n_peaks = 0;
  int n_troughs = 0;
  bool single_peak = false;
  bool multi_peak = false;
  bool oscillatory = false;
  bool exp_like = false;
  bool symmetric = false;
  bool heavy_tail = false;
  bool sigmoid_like = false;
  bool all_positive = false;
  bool tl_like = false;
};

// The ranking entry of a fit of k parameters whose values at the data's x are y_fit (the
// formulas are beside the definition).
FitRankEntry fit_rank_entry(std::string model, int k, const ArrayXd& y, const ArrayXd& y_fit,
                            double r2);

}  // namespace veltrano
