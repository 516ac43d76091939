#pragma once

// The experimental analysis engine: data loading, signal operations, fitting, thermal-lens
// fits and averaging, Raman deconvolution. No user interface; failures are UserError.
//
// The implementation is split by concern: experimental_engine.cpp (loading, signal
// operations), experimental/fitting.cpp, experimental/thermal_lens.cpp, experimental/raman.cpp,
// experimental/tl_average.cpp.

#include <Eigen/Core>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/user_error.h"

namespace veltrano {

using Eigen::ArrayXd;
using Eigen::ArrayXXd;

using ModelFunction = std::function<ArrayXd(const ArrayXd& x, const std::vector<double>& p)>;

// Standard error of each fitted parameter (same order as the parameters), from the model's
// Jacobian at the solution and the residual variance. Where they cannot be defined (a singular
// problem, no more points than parameters) every value is NaN and `note` says why; `note` is
// empty otherwise. Computed by standard_errors() (experimental/standard_errors.h).
struct StandardErrors {
  std::vector<double> values;
  std::string note;
};

// Told before each model of a search is fitted: the models started so far (this one included)
// and their number. Answering false stops the search, which then throws FitCancelled.
using FitProgress = std::function<bool(int started, int total)>;

struct FitCancelled : std::exception {
  const char* what() const noexcept override { return "Ajuste cancelado."; }
};

// How a search chooses among the models it fitted: the greatest R² (the default), or the
// lowest AICc, which charges each parameter what it must earn.
enum class FitCriterion { R2, AICc };

// One model a search fitted. aicc and bic from the Gaussian likelihood of its residuals
// (fit_rank_entry, experimental/fitting.h); +∞ where undefined (too few points for the
// correction), NaN where the fit's values are not finite.
struct FitRankEntry {
  std::string model;  // display name
  int k = 0;          // fitted parameters
  double r2 = 0;
  double aicc = 0;
  double bic = 0;
};

struct FitResult {  // "no fit": params empty (std::nullopt)
  std::optional<std::vector<double>> params;
  ModelFunction func;
  std::string model;
  double r2 = 0;
  StandardErrors std_errors;
  // Every model a search fitted, best first by its criterion (the first is the choice); empty
  // for a named fit.
  std::vector<FitRankEntry> ranking;
};

using Derived = std::map<std::string, std::variant<double, std::string>>;

struct ThermalLensResult {
  std::vector<double> params;
  ModelFunction func;
  double r2 = 0;
  std::string equation;
  Derived derived;
  StandardErrors std_errors;
};

// One peak of a deconvolution as a spectroscopist reads it, each value with its standard error
// from the covariance of the fitted parameters (NaN where that is undefined). The area is the
// shape's integral over the whole line.
struct RamanPeak {
  double center = 0, center_se = 0;
  double fwhm = 0, fwhm_se = 0;
  double height = 0, height_se = 0;
  double area = 0, area_se = 0;
};

struct RamanResult {
  std::vector<double> params;
  ArrayXd total;
  std::vector<ArrayXd> components;
  double r2 = 0;
  std::vector<std::string> peak_texts;
  StandardErrors std_errors;     // of params, peak by peak
  std::vector<RamanPeak> peaks;  // in the order of the components
};

struct FileAverage {
  ArrayXd x_ref, y_mean, y_std;
  int n = 0;
};
struct CycleAverage {
  ArrayXd t_cycle, y_mean, y_std;
  int n_valid = 0;
  double period = 0;
};
struct DecayAverage {
  ArrayXd t_decay, y_decay, s_decay;
  int n_valid = 0;
  double period = 0;
};
struct DataTable {
  std::vector<std::string> names;
  std::vector<ArrayXd> columns;
};

// Reads a data file (text or workbook) into a table of its own; touches no engine. Failures are
// UserError with the prefix "Falha na Extração de Dados: ". Workbooks report progress (0..1)
// through `progress`, which cancels the read by returning false: Cancelled passes through.
DataTable load_table(const std::filesystem::path& path,
                     const std::function<bool(double)>& progress = {});

class ExperimentalEngine {
 public:
  // The imported dataset: load_table, then df replaced, only on success (a cancelled or failed
  // load keeps df). Nothing else writes df.
  std::vector<std::string> load_file(const std::filesystem::path& path,
                                     const std::function<bool(double)>& progress = {});
  // The same for a table carried by a project (its included data).
  std::vector<std::string> load_data(DataTable table);
  std::pair<ArrayXd, ArrayXd> get_data_xy(std::string_view x_col, std::string_view y_col) const;
  const std::optional<DataTable>& df() const { return df_; }

  // Signal operations.
  static double calculate_integral(const ArrayXd& x, const ArrayXd& y);
  static std::pair<ArrayXd, ArrayXd> calculate_derivative(const ArrayXd& x, const ArrayXd& y);
  static ArrayXd smooth_data(const ArrayXd& y, double window = 11);
  static ArrayXd correct_baseline(const ArrayXd& x, const ArrayXd& y,
                                  std::string_view method = "Linear  (ponto a ponto)",
                                  double lam = 1e5);
  static ArrayXd _als_baseline(const ArrayXd& x, const ArrayXd& y, double lam = 1e5,
                               double p = 0.01, int niter = 15);
  static ArrayXd compute_manual_baseline(const ArrayXd& x,
                                         std::vector<std::pair<double, double>> points);

  // Fitting.
  FitResult apply_fit(const ArrayXd& x, const ArrayXd& y, std::string_view fit_type,
                      const FitProgress& progress = {},
                      FitCriterion criterion = FitCriterion::R2) const;
  static std::string format_result(std::string_view name, const std::vector<double>& params,
                                   double r2);
  ThermalLensResult fit_thermal_lens_robust(
      const ArrayXd& x, const ArrayXd& y, std::string_view model = "Lente Térmica + Offset") const;
  ThermalLensResult fit_shen_full(const ArrayXd& x, const ArrayXd& y, double m = 1.0,
                                  std::optional<double> M = {}, double V = 1.0,
                                  std::optional<double> beam_radius = {}) const;
  RamanResult raman_deconvolution(const ArrayXd& x, const ArrayXd& y, double n_peaks = 2,
                                  std::string_view shape = "Lorentziano") const;

  // ---- Fit search internals (defined in experimental/fitting.cpp; the signature record is
  // completed in experimental/fitting.h).
  struct ShapeSignature;
  static ShapeSignature _signature(const ArrayXd& x, const ArrayXd& y);
  static std::pair<ArrayXd, ArrayXd> _coarse(const ArrayXd& x, const ArrayXd& y, int bins = 48);
  static std::vector<std::string> _priority(
      const ShapeSignature& sig,
      const std::vector<std::pair<std::string, ModelFunction>>& registry);
  static std::vector<double> _p0_for(std::string_view name, const ArrayXd& x, const ArrayXd& y);
  static double _r2(const ArrayXd& y, const ArrayXd& y_pred);
  static std::pair<std::vector<double>, double> _try(const ModelFunction& func, const ArrayXd& x,
                                                     const ArrayXd& y,
                                                     const std::vector<double>& p0);
  std::pair<std::vector<double>, double> _try_smart(std::string_view name,
                                                    const ModelFunction& func, const ArrayXd& x,
                                                    const ArrayXd& y,
                                                    const std::vector<double>& p0) const;
  // ---- end of fit search internals

  // Thermal-lens averaging. The files are read into tables of their own; df stays.
  FileAverage average_tl_files(const std::vector<std::filesystem::path>& files, int col_x_idx = 0,
                               int col_y_idx = 1) const;
  // The same over tables already read (a null or unusable one is left out), in their order.
  FileAverage average_tl_tables(const std::vector<const DataTable*>& tables, int col_x_idx = 0,
                                int col_y_idx = 1) const;
  CycleAverage average_tl_intra(const ArrayXd& x, const ArrayXd& y,
                                std::optional<int> n_cycles = {}, bool normalize = true) const;
  DecayAverage average_tl_decay(const ArrayXd& x, const ArrayXd& y,
                                std::optional<int> n_cycles = {}) const;

 private:
  std::optional<DataTable> df_;
};

}  // namespace veltrano
