// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Raman deconvolution of every sample of a batch (the batch engine fits the model library and
// thermal lenses; a map of spectra needs the deconvolution sample by sample). Each result is
// stored in its sample as a fit whose parameters are the peaks' (A₁, x₀₁, γ₁, A₂, …), so the
// batch's tables, exports and overlay take it as they take any fit.

#include <functional>
#include <string>

#include "core/batch_engine.h"

namespace veltrano {

// Refuses a shape the deconvolution does not know (it would fall back to Lorentzian).
void check_raman_shape(const std::string& shape);

// The model name of a deconvolution into n peaks of a shape: "Raman: 3 × Lorentziano".
std::string raman_model_name(int n_peaks, const std::string& shape);

// The sum of the peaks of a model named by raman_model_name; empty for any other name.
ModelFunction raman_function(const std::string& model);

// Fits every sample; one sample's failure is recorded in its error. progress(done, total) is
// told on the calling thread. threads = 1 fits one after another; otherwise on the pool. The
// results are the same either way. A cancel of the ambient token stops before the next sample.
void fit_raman_all(BatchEngine& batch, int n_peaks, const std::string& shape,
                   const std::function<void(int, int)>& progress, int threads);

}  // namespace veltrano
