#pragma once

// The batch of samples: many measurements fitted with one model choice, side by side in a
// parameter table, a calibration line and stacked spectra. The batch owns its samples' data (a
// file is read into a table of its own, never into the workspace's imported dataset); it has
// no fitting code of its own: every fit and cycle average goes through the (const) fitting of
// the workspace's ExperimentalEngine.

#include <Eigen/Core>
#include <cstddef>
#include <deque>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/experimental_engine.h"

namespace veltrano {

// One sample of the batch and the result of its last successful fit.
struct SampleResult {
  std::string label;
  ArrayXd x, y;  // x ascending
  std::optional<std::string> color, model;
  std::optional<std::vector<double>> popt;  // absent: the sample has no result
  std::vector<std::string> plabels;         // same order and length as popt
  std::optional<double> r2;
  ModelFunction func;
  Derived derived;
  StandardErrors std_errors;  // of popt, same order
  // Standard errors of the derived numbers that follow from one parameter (D, FWHM, x0, tau,
  // theta, tc); the others have none.
  std::map<std::string, double> derived_errors;
  std::optional<std::string> error;  // why the last run gave this sample no new result
  bool averaged = false;             // x, y replaced by the averaged decay in the last run
  ArrayXd y_std;
  int n_cycles = 0;
  double period = 0;
  ArrayXd x_raw, y_raw;  // what the last run started from
};

struct ParamTable {
  std::vector<std::string> headers;
  std::vector<std::vector<std::string>> rows;
};

struct CalibrationRecord {
  ArrayXd x, y;
  std::optional<std::vector<std::string>> categories;
  std::optional<ArrayXd> errors;
  double slope = 0, intercept = 0, r2 = 0;
  // Standard errors of the two coefficients and the detection limit 3.3·σ/|slope| in x units;
  // NaN when the line has only two points to stand on.
  double slope_se = std::numeric_limits<double>::quiet_NaN();
  double intercept_se = std::numeric_limits<double>::quiet_NaN();
  double lod = std::numeric_limits<double>::quiet_NaN();
  bool weighted = false;  // fitted with the weights 1/error²
  ArrayXd fit_x, fit_y;
  std::string equation;
};

// The number a label starts with ("0.1 mM" → 0.1, "2,5 mg/L" → 2.5, "−3 °C" → −3), read with a
// decimal point or comma whatever the locale; none when it starts with no finite number.
std::optional<double> leading_number(std::string_view label);

struct StackedSpectrum {
  std::string label;
  ArrayXd x, y_shifted;
  std::optional<std::string> color;
  double offset = 0;
};

// Told on the calling thread while a batch is fitted: the samples finished so far and their
// number. Answering false stops the run; samples not yet started keep what they had. A cancel
// of the ambient token (numeric/cancel.h) stops it the same way, and a sample whose fit ends
// after it keeps what it had too.
using BatchProgress = std::function<bool(int done, int total)>;

class BatchEngine {
 public:
  explicit BatchEngine(ExperimentalEngine& exp);

  void clear();
  // Sorts the points by ascending x. The returned reference stays valid until clear().
  SampleResult& add_sample(std::string label, const ArrayXd& x, const ArrayXd& y,
                           std::optional<std::string> color = {});
  // Reads the file into the new sample alone (load_table); a load failure passes through
  // unchanged and adds nothing.
  SampleResult& add_from_file(const std::filesystem::path& path,
                              std::optional<std::string> label = {}, int col_x = 0, int col_y = 1,
                              std::optional<std::string> color = {});
  std::size_t n() const { return samples_.size(); }
  const std::deque<SampleResult>& samples() const { return samples_; }
  // The figures store the colour they drew each sample with.
  std::deque<SampleResult>& samples() { return samples_; }
  ExperimentalEngine& exp() const { return exp_; }

  // Fits every sample; one sample's failure is recorded in it and the run goes on. A geometry
  // value that is not a number fails the whole run before any sample changes. The samples are
  // independent, so they are fitted side by side on the process's thread pool, at most
  // `threads` at once (0: as many as the pool gives; 1: one after another on the calling
  // thread); each result is stored in its own sample, so the outcome is the same for any
  // number of threads.
  const std::deque<SampleResult>& fit_all(
      std::string_view fit_type, std::optional<double> beam_radius_m = {},
      bool average_cycles = false, std::optional<int> n_cycles = {},
      std::optional<std::map<std::string, std::string>> shen_geometry = {},
      const BatchProgress& progress = {}, int threads = 0);
  // Whether the last fit_all was stopped by its progress callback.
  bool last_run_cancelled() const { return cancelled_; }

  ParamTable build_param_table(std::optional<std::vector<std::string>> param_keys = {},
                               bool include_r2 = true,
                               std::optional<std::vector<std::string>> derived_keys = {},
                               std::map<std::string, double> scale = {}, int decimals = 4) const;

  // The line of the values against the samples' order (x_values empty, errors only carried),
  // or against x_values, one per sample, weighted by 1/error² when every point has a positive
  // error. Samples whose value or x is not finite stay in the record but not in the line.
  CalibrationRecord calibration(const std::vector<double>& values,
                                std::optional<std::vector<std::string>> categories = {},
                                std::optional<std::vector<double>> errors = {},
                                const std::vector<double>& x_values = {}) const;

  std::pair<std::vector<double>, std::vector<std::string>> parameter_series(
      std::string_view key, double scale = 1.0) const;

  std::vector<StackedSpectrum> stack_spectra(double offset_frac = 0.6, bool normalize = true) const;

  // Derived quantities of a general (non thermal-lens) fit.
  static Derived _derive(std::string_view model, const std::vector<double>& params);
  // The table's number format.
  static std::string _fmt(double v, int decimals = 4);
  static std::string _fmt(const std::variant<double, std::string>& v, int decimals = 4);

 private:
  ExperimentalEngine& exp_;
  std::deque<SampleResult> samples_;
  bool cancelled_ = false;
};

}  // namespace veltrano
