// SPDX-License-Identifier: GPL-3.0-or-later
#include "raman_batch.h"

#include <cmath>
#include <exception>
#include <optional>
#include <vector>

#include "core/experimental/models.h"
#include "numeric/cancel.h"
#include "numeric/parallel.h"

namespace veltrano {

namespace {

// Deconvolves the samples of a batch into Raman peaks and stores each result as an ordinary fit.
// The model name carries the peak count and the shape, so raman_function can rebuild the summed
// curve from the name alone; what raman_model_name writes must stay readable there. fit_raman_all
// works in two phases: the fits, possibly in parallel, read the samples and fill a separate list,
// and only then does the calling thread write to the samples.
constexpr const char* kPrefix = "Raman: ";
constexpr const char* kTimes = " × ";

// Clamps to 1–8: a request for 0 gives 1, one for 12 gives 8. A peak number therefore always fits
// one subscript digit.
int peak_count(int requested) { return requested < 1 ? 1 : (requested > 8 ? 8 : requested); }

// The length of this list is also the stride by which raman_function cuts the flat parameter
// vector into peaks.
std::vector<std::string> peak_labels(const std::string& shape) {
  if (shape == "Gaussiano") return {"A", "μ", "σ"};
  if (shape == "Pseudo-Voigt") return {"A", "x₀", "σ", "γ", "η"};
  return {"A", "x₀", "γ"};
}

// The peak's number as a subscript digit (1–8): "x₀₁" reads as x₀ of peak 1 in the table and
// becomes $x_{01}$ in LaTeX.
std::string subscript(int g) {
  static const char* digits[] = {"₀", "₁", "₂", "₃", "₄", "₅", "₆", "₇", "₈", "₉"};
  return digits[g % 10];
}

// Outcome of one attempted fit: a result, or else the text of the failure.
struct Update {
  std::optional<RamanResult> result;
  std::string error;
};

}  // namespace

void check_raman_shape(const std::string& shape) {
  if (shape != "Lorentziano" && shape != "Gaussiano" && shape != "Pseudo-Voigt")
    throw UserError("Forma de pico desconhecida: '" + shape +
                    "'. Use Lorentziano, Gaussiano ou Pseudo-Voigt.");
}

std::string raman_model_name(int n_peaks, const std::string& shape) {
  return kPrefix + std::to_string(peak_count(n_peaks)) + kTimes + shape;
}

ModelFunction raman_function(const std::string& model) {
  const std::string prefix = kPrefix;
  if (model.rfind(prefix, 0) != 0) return {};
  const auto times = model.find(kTimes, prefix.size());
  if (times == std::string::npos) return {};
  // atoi gives 0 for text that is not a number, and the n < 1 test below turns that into an empty
  // function.
  const int n = std::atoi(model.substr(prefix.size(), times - prefix.size()).c_str());
  const std::string shape = model.substr(times + std::string(kTimes).size());
  ModelFunction peak;
  for (auto& [name, f] : _all_models())
    if (name == shape) peak = f;
  if (!peak || n < 1) return {};
  const std::size_t k = peak_labels(shape).size();
  return [peak, n, k](const ArrayXd& x, const std::vector<double>& p) {
    ArrayXd sum = ArrayXd::Zero(x.size());
    // Only whole peaks are added: with k = 3, n = 3 and 7 parameters, two peaks use the first six
    // and the loop stops because 9 > 7.
    for (int g = 0; g < n && (g + 1) * k <= p.size(); ++g)
      sum += peak(x, std::vector<double>(p.begin() + g * k, p.begin() + (g + 1) * k));
    return sum;
  };
}

void fit_raman_all(BatchEngine& batch, int n_peaks, const std::string& shape,
                   const std::function<void(int, int)>& progress, int threads) {
  check_raman_shape(shape);
  const int n = peak_count(n_peaks);
  const std::string model = raman_model_name(n, shape);
  std::vector<std::string> labels;
  for (int g = 1; g <= n; ++g)
    for (const std::string& l : peak_labels(shape)) labels.push_back(l + subscript(g));

  auto& samples = batch.samples();
  const std::size_t total = samples.size();
  // One slot per sample: a fit writes only at its own index, so the fits need no lock between
  // them. A slot still empty afterwards marks a sample that was not fitted or whose fit ended
  // after a cancel.
  std::vector<std::optional<Update>> updates(total);
  const ExperimentalEngine& exp = batch.exp();
  const auto fit = [&](std::size_t i) {
    Update u;
    try {
      u.result = exp.raman_deconvolution(samples[i].x, samples[i].y, n, shape);
    } catch (const std::exception& e) {
      u.error = e.what();
    } catch (...) {
      u.error = "falha desconhecida na deconvolução";
    }
    // A deconvolution that ends after a cancel may have been cut short: nothing is stored.
    if (!numeric::cancel_requested()) updates[i] = std::move(u);
  };
  const auto tell = [&](std::size_t done) {
    if (progress) progress(static_cast<int>(done), static_cast<int>(total));
  };
  if (threads == 1) {
    for (std::size_t i = 0; i < total && !numeric::cancel_requested(); ++i) {
      tell(i);
      fit(i);
    }
  } else {
    numeric::parallel_indices_watched(total, fit, [&](std::size_t k) {
      tell(k - 1);
      return !numeric::cancel_requested();
    });
  }
  tell(total);

  const ModelFunction func = raman_function(model);
  for (std::size_t i = 0; i < total; ++i) {
    // Without an outcome the sample keeps what it held before the call.
    if (!updates[i]) continue;
    SampleResult& s = samples[i];
    Update& u = *updates[i];
    s.x_raw = s.x;
    s.y_raw = s.y;
    s.averaged = false;
    s.derived.clear();
    s.derived_errors.clear();
    if (!u.result) {
      s.error = u.error;
      continue;
    }
    s.error.reset();
    s.model = model;
    s.func = func;
    s.popt = std::move(u.result->params);
    s.plabels = labels;
    s.r2 = u.result->r2;
    s.std_errors = std::move(u.result->std_errors);
  }
}

}  // namespace veltrano
