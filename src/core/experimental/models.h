#pragma once

// The model library of the experimental engine: one constant table of its 26 models (identity,
// display label, kernel, parameter labels, start rule, derived quantities), the fit selector's
// rows, and the views of them that callers read by name: the parameter labels, the searchable
// registry (25 models, in search order), the selector's entries and the full Shen thermal-lens
// model with a fixed beam geometry.

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/experimental_engine.h"

namespace veltrano {

namespace kernels {
class Kernel;
}

ArrayXd m_linear(const ArrayXd& x, double a, double b);
ArrayXd m_quadratic(const ArrayXd& x, double a, double b, double c);
ArrayXd m_cubic(const ArrayXd& x, double a, double b, double c, double d);
ArrayXd m_quartic(const ArrayXd& x, double a, double b, double c, double d, double e);
ArrayXd m_exp_decay(const ArrayXd& x, double A, double tau, double C);
ArrayXd m_exp_growth(const ArrayXd& x, double A, double tau, double C);
ArrayXd m_double_exp(const ArrayXd& x, double A1, double tau1, double A2, double tau2);
ArrayXd m_stretched_exp(const ArrayXd& x, double A, double tau, double beta);
ArrayXd m_gaussian(const ArrayXd& x, double A, double mu, double sigma);
ArrayXd m_double_gaussian(const ArrayXd& x, double A1, double mu1, double sigma1, double A2,
                          double mu2, double sigma2);
ArrayXd m_lognormal(const ArrayXd& x, double A, double mu, double sigma);
ArrayXd m_lorentzian(const ArrayXd& x, double A, double x0, double gamma);
ArrayXd m_double_lorentzian(const ArrayXd& x, double A1, double x01, double gamma1, double A2,
                            double x02, double gamma2);
ArrayXd m_pseudo_voigt(const ArrayXd& x, double A, double x0, double sigma, double gamma,
                       double eta);
ArrayXd m_sinusoidal(const ArrayXd& x, double A, double omega, double phi, double C);
ArrayXd m_damped_osc(const ArrayXd& x, double A, double tau, double omega, double phi, double C);
ArrayXd m_power_law(const ArrayXd& x, double A, double n, double C);
ArrayXd m_sigmoid(const ArrayXd& x, double A, double k, double x0);
ArrayXd m_tanh_func(const ArrayXd& x, double A, double k, double x0, double C);
ArrayXd m_erf_func(const ArrayXd& x, double A, double k, double x0, double C);
ArrayXd m_fano(const ArrayXd& x, double A, double x0, double gamma, double q);
ArrayXd m_hill(const ArrayXd& x, double A, double K, double n);
ArrayXd m_hyperbola(const ArrayXd& x, double A, double B);
ArrayXd m_thermal_lens(const ArrayXd& t, double I_p, double theta, double tc);
ArrayXd m_thermal_lens_offset(const ArrayXd& t, double I_p, double theta, double tc, double C);
ArrayXd m_thermal_lens_shen_full(const ArrayXd& t, double I0, double theta, double tc, double m,
                                 double M, double V);

struct ShenGeometry {
  double m = 1.0, M = 1.0, V = 1.0;
  bool operator==(const ShenGeometry&) const = default;
};

// The full Shen model with its geometry fixed. As a ModelFunction it takes (I₀, θ, tc); the
// geometry stays reachable through ModelFunction::target<ShenFullFunction>().
struct ShenFullFunction {
  ShenGeometry geometry;
  ArrayXd operator()(const ArrayXd& t, double I0, double theta, double tc) const;
  ArrayXd operator()(const ArrayXd& t, const std::vector<double>& p) const;
};

// M absent means M = m.
ShenFullFunction make_shen_full(double m = 1.0, std::optional<double> M = {}, double V = 1.0);

// Every model of the library. The first 25 form the searchable registry, in its order.
enum class ModelId {
  Linear,
  Quadratic,
  Cubic,
  Quartic,
  ExpDecay,
  ExpGrowth,
  DoubleExp,
  StretchedExp,
  Gaussian,
  DoubleGaussian,
  LogNormal,
  Lorentzian,
  DoubleLorentzian,
  PseudoVoigt,
  Sinusoidal,
  DampedOsc,
  PowerLaw,
  Sigmoid,
  Tanh,
  Erf,
  Fano,
  Hill,
  Hyperbola,
  ThermalLens,
  ThermalLensOffset,
  ShenFull,
};
inline constexpr std::size_t kModelCount = 26;
inline constexpr std::size_t kRegistrySize = 25;

// What the start rules read of a series (x ascending, at least one sample).
struct SeriesEstimates {
  double A;   // max |y|
  double mu;  // x at the first maximum of y
  double s;   // population deviation of x, 1 when 0
  double xbar, ybar;
  double C;       // min y
  double X;       // x range, 1 when 0
  double tau0;    // |X|/3
  double omega0;  // 2π/X
  double h;       // x at the middle index
  double I;       // first y, A when 0
  double theta0;  // 1 − √(last y / first y), the ratio at least 1e-6 (0.5 when the first is 0)
  double t0;      // |h − first x|, τ₀ when 0
};
SeriesEstimates series_estimates(const ArrayXd& x, const ArrayXd& y);

// A number derived from one fitted parameter: factor·p[param] (of |p[param]| with magnitude).
struct DerivedRule {
  const char* key;
  int param;
  double factor;
  bool magnitude;
};

struct ModelEntry {
  ModelId id;
  std::string label;                // the display text, the model's key in results and files
  std::vector<std::string> params;  // parameter labels, in order
  // Null for the full Shen model, whose kernel depends on a geometry given per fit.
  std::shared_ptr<const kernels::Kernel> kernel;
  ModelFunction function;  // the kernel as a model function (empty without a kernel)
  // Null: no rule of its own (the start is 1, 1).
  std::vector<double> (*start)(const SeriesEstimates&) = nullptr;
  std::vector<DerivedRule> derived;  // all or none: none when a parameter is missing
  bool thermal_lens = false;  // one of the two the shape search fits with the multi-start routine

  bool in_registry() const { return static_cast<std::size_t>(id) < kRegistrySize; }
};

// The table, in registry order (row 26 last); built once.
const std::vector<ModelEntry>& model_table();
const ModelEntry& model_entry(ModelId id);
// The model whose display text this is, or null: where a user's or a file's text becomes a model.
const ModelEntry* find_model(std::string_view label);

// Derived numbers of a fit of `m` with parameters p (the batch's table columns).
Derived derive(const ModelEntry& m, const std::vector<double>& p);

// A registry model as a ModelFunction target: parameters by position, in label order.
struct LibraryModel {
  ModelId id;
  std::shared_ptr<const kernels::Kernel> kernel;
  ArrayXd operator()(const ArrayXd& x, const std::vector<double>& p) const;
};

// The rows of the fit selector and what each asks for. Other: a text that is no row.
enum class FitChoiceKind { None, Smart, Auto, Heading, Model, Other };
struct FitChoice {
  FitChoiceKind kind = FitChoiceKind::Other;
  std::string text;
  const ModelEntry* model = nullptr;  // for kind Model
};
// The selector's rows, in order.
const std::vector<FitChoice>& fit_choices();
// What a selector text asks for (a text that is no row: kind Other).
const FitChoice& fit_choice(std::string_view text);
inline bool is_fit_heading(std::string_view text) {
  return fit_choice(text).kind == FitChoiceKind::Heading;
}

using ModelRegistry = std::vector<std::pair<std::string, ModelFunction>>;

// Rows 1–25 of the library in registry order; a fresh mapping on each call.
ModelRegistry _all_models();

// Views of the tables by display text.
extern const std::map<std::string, std::vector<std::string>> PARAM_LABELS;
extern const std::vector<std::string> TL_MODELS;
extern const std::vector<std::string> FIT_MODELS;
// The selector's rows that are not one model: "Nenhum", the two searches and the headings.
extern const std::set<std::string> FIT_SEPARATORS;

}  // namespace veltrano
