#pragma once

// The model library of the experimental engine: 26 named models, their parameter labels, the
// searchable registry (25 models, in search order), the fit selector's entries and the full
// Shen thermal-lens model with a fixed beam geometry.

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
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

// A registry model as a ModelFunction target: parameters by position, in label order.
struct LibraryModel {
  std::shared_ptr<const kernels::Kernel> kernel;
  ArrayXd operator()(const ArrayXd& x, const std::vector<double>& p) const;
};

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

using ModelRegistry = std::vector<std::pair<std::string, ModelFunction>>;

// Rows 1–25 of the library in registry order; a fresh mapping on each call.
ModelRegistry _all_models();

extern const std::map<std::string, std::vector<std::string>> PARAM_LABELS;
extern const std::vector<std::string> TL_MODELS;
extern const std::vector<std::string> FIT_MODELS;
extern const std::set<std::string> FIT_SEPARATORS;

}  // namespace veltrano
