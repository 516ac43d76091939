#pragma once

// The shape signature read by the shape-driven fit search.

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

}  // namespace veltrano
