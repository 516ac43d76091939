#pragma once

// The result boxes with uncertainties ("Mostrar incertezas"): each fitted value beside its
// standard error and χ²/ν beside R². Pure functions of the results, so the boxes can be checked
// without a window. Without uncertainties the boxes keep the engine's own texts.

#include <string>
#include <vector>

#include "core/experimental_engine.h"
#include "plot/text.h"

namespace veltrano {

// The look of a result box: monospace in a white rounded box at the axes' upper left, moved
// off the data when that corner holds some.
plot::TextProps result_box(double fontsize, const std::string& edge, double alpha, double pad);

// χ²/ν of unweighted residuals: Σ(y − f)² / (n − k); NaN when n ≤ k or a value is not finite.
double reduced_chi2(const ArrayXd& y, const ArrayXd& y_fit, int k);

// "v ± e" with the error rounded to two significant digits and the value to the same place
// ("500.013 ± 0.012", "(3.512 ± 0.012)e-03" for very small or large numbers); an undefined
// error gives the value alone in four significant digits with "± indefinido".
std::string value_error_text(double v, double e, const char* sep = " ± ");

// The fit box of a named fit or search: the model, R² with χ²/ν, each parameter with its
// standard error, the note of errors that could not be defined.
std::string fit_box_text(const FitResult& fit, double chi2nu);

// The full Shen box: the engine's equation line, R² with χ²/ν, I0, θ and tc with their errors,
// the geometry, and D with its error when a beam radius was given.
std::string shen_box_text(const ThermalLensResult& r, double chi2nu);

// The Raman box: R² with χ²/ν, then per peak the engine's header line and its values with their
// errors, items one blank apart as in the box without uncertainties.
std::string raman_box_text(const RamanResult& r, double chi2nu);

// The peak table as drawn under the spectrum: headers and rows of "v ± e" texts.
struct PeakTableText {
  std::vector<std::string> headers;
  std::vector<std::vector<std::string>> rows;
};
PeakTableText raman_peak_table_text(const RamanResult& r);

}  // namespace veltrano
