// ExperimentalEngine: loading and the signal operations. Fitting, thermal-lens fits, Raman
// deconvolution and the thermal-lens averages live in experimental/.

#include "core/experimental_engine.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <stdexcept>

#include "core/experimental/loader.h"
#include "numeric/banded.h"
#include "numeric/filters.h"
#include "numeric/gradient.h"
#include "numeric/integrate.h"
#include "numeric/interp.h"
#include "numeric/polyfit.h"
#include "numeric/savgol.h"
#include "numeric/smoothing_spline.h"
#include "numeric/stats.h"

namespace veltrano {

namespace {

// Loads a data table into the engine and provides the signal operations: integral, derivative,
// smoothing and baseline removal. load_file or load_data must fill df_ before get_data_xy can copy
// two named columns out of it, sorted by x. The other operations work only on the arrays passed to
// them and leave df_ alone. Those that take paired x and y reject mismatched lengths with a
// UserError.
constexpr const char* kLoadPrefix = "Falha na Extração de Dados: ";

void check_same_length(const ArrayXd& x, const ArrayXd& y) {
  if (x.size() != y.size()) throw UserError("x e y devem ter o mesmo número de pontos.");
}

// A case-sensitive substring test, so a longer label that contains the method's word still selects
// it.
bool has(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

}  // namespace

// Only the workbook loader receives progress; a text file is read without reporting any.
DataTable load_table(const std::filesystem::path& path,
                     const std::function<bool(double)>& progress) {
  try {
    return experimental::is_workbook_name(path) ? experimental::load_workbook_file(path, progress)
                                                : experimental::load_text_file(path);
  } catch (const Cancelled&) {
    // Rethrown as it is, ahead of the general handler, so the caller can tell a cancel from a
    // failed load.
    throw;
  } catch (const std::bad_alloc&) {
    // bad_alloc derives from std::exception, so this handler has to precede the general one to
    // give its own message.
    throw UserError(std::string(kLoadPrefix) + "memória insuficiente para ler o arquivo.");
  } catch (const std::exception& e) {
    throw UserError(std::string(kLoadPrefix) + e.what());
  }
}

std::vector<std::string> ExperimentalEngine::load_file(
    const std::filesystem::path& path, const std::function<bool(double)>& progress) {
  // The table is read completely before the assignment, so a load that throws leaves the previous
  // table in place.
  df_ = load_table(path, progress);
  return df_->names;
}

// Nothing is checked here. get_data_xy later uses a name's position as its column index and sorts
// both columns by one order, so there must be a column per name and equal column lengths.
std::vector<std::string> ExperimentalEngine::load_data(DataTable table) {
  df_ = std::move(table);
  return df_->names;
}

std::pair<ArrayXd, ArrayXd> ExperimentalEngine::get_data_xy(std::string_view x_col,
                                                            std::string_view y_col) const {
  // Returns a pointer into df_, or null when no table is loaded or the name is absent. With
  // duplicate names the first column wins.
  const auto column = [&](std::string_view name) -> const ArrayXd* {
    if (!df_) return nullptr;
    for (std::size_t i = 0; i < df_->names.size(); ++i) {
      if (df_->names[i] == name) return &df_->columns[i];
    }
    return nullptr;
  };
  const ArrayXd* x = column(x_col);
  const ArrayXd* y = column(y_col);
  if (!x || !y) throw UserError("Colunas inválidas ou arquivo não carregado.");
  // Both columns follow the order of x, so pairs stay together: x = 3, 1, 2 takes rows 1, 2, 0.
  // Rows with equal x keep their loaded order.
  const auto order = numeric::stable_argsort(*x);
  return {numeric::take(*x, order), numeric::take(*y, order)};
}

double ExperimentalEngine::calculate_integral(const ArrayXd& x, const ArrayXd& y) {
  check_same_length(x, y);
  return numeric::simpson(x, y);
}

std::pair<ArrayXd, ArrayXd> ExperimentalEngine::calculate_derivative(const ArrayXd& x,
                                                                     const ArrayXd& y) {
  check_same_length(x, y);
  if (y.size() < 2) throw UserError("A derivada precisa de ao menos 2 pontos.");
  return {x, numeric::gradient(x, y)};
}

ArrayXd ExperimentalEngine::smooth_data(const ArrayXd& y, double window) {
  constexpr int kOrder = 3;
  const Eigen::Index n = y.size();
  // Whole part of the request, made odd, at least order + 2, at most the odd length <= n.
  double whole = std::isnan(window) ? 0.0 : std::trunc(std::clamp(window, -1e15, 1e15));
  // The clamp above keeps this conversion in range, even for an infinite request. A request of 10
  // becomes 11, and 0, NaN or a negative value ends at 5. With 8 points, 11 is cut to 7.
  auto w = static_cast<long long>(whole);
  if (w % 2 == 0) w += 1;
  w = std::max<long long>(w, kOrder + 2);
  w = std::min<long long>(w, n % 2 == 1 ? n : n - 1);
  // The window must be shorter than the data, so fewer than 6 points come back unsmoothed.
  if (n <= w || w < kOrder + 2) return y;
  return numeric::savgol_filter(y, static_cast<Eigen::Index>(w), kOrder);
}

// Returns y minus the baseline. The first matching word in the order below decides, and a method
// that matches none returns y unchanged. Only ALS uses lam.
ArrayXd ExperimentalEngine::correct_baseline(const ArrayXd& x, const ArrayXd& y,
                                             std::string_view method, double lam) {
  check_same_length(x, y);
  const Eigen::Index n = y.size();
  if (has(method, "Linear")) {
    if (n == 0) return y;
    ArrayXd xp(2), fp(2);
    // The knots are the first and last samples as given, so x is expected in ascending order.
    xp << x[0], x[n - 1];
    fp << y[0], y[n - 1];
    return y - numeric::interp_hold(x, xp, fp);
  }
  if (has(method, "Polinomial")) {
    if (n == 0) return y;
    // Takes a tenth of the points from each end, at least 5 and at most n: 200 points give 20, 30
    // give 5, and 3 give 3. In short signals the two ends overlap and shared points count twice.
    const Eigen::Index e = std::min<Eigen::Index>(std::max<Eigen::Index>(5, n / 10), n);
    ArrayXd xs(2 * e), ys(2 * e);
    xs << x.head(e), x.tail(e);
    ys << y.head(e), y.tail(e);
    try {
      // The cubic is fitted to the ends only but evaluated at every x, so a peak in the middle
      // does not pull the baseline up.
      return y - numeric::Polynomial::fit(xs, ys, 3)(x);
    } catch (const std::exception&) {
      throw UserError("Falha no ajuste do polinômio do baseline.");
    }
  }
  if (has(method, "ALS")) return _als_baseline(x, y, lam, 0.01, 15);
  if (has(method, "Mínimo")) {
    if (n == 0) return y;
    const Eigen::Index w = std::max<Eigen::Index>(5, n / 20);
    const ArrayXd envelope = numeric::moving_minimum(y, w);
    const auto spline = numeric::smoothing_spline(x, envelope, static_cast<double>(n));
    // When no spline is available, the unsmoothed moving minimum serves as the baseline.
    return y - (spline ? *spline : envelope);
  }
  return y;
}

// Asymmetric least squares: each pass solves (W + lam·DᵀD) z = W·y for the baseline z, then resets
// the weights from the side of z each point lies on. A larger lam gives a stiffer baseline. The
// number of passes is fixed, with no convergence test.
ArrayXd ExperimentalEngine::_als_baseline(const ArrayXd& x, const ArrayXd& y, double lam, double p,
                                          int niter) {
  check_same_length(x, y);
  const Eigen::Index n = y.size();
  // D^T D of the second-difference operator in band form.
  numeric::Pentadiagonal dtd{ArrayXd::Zero(n), ArrayXd::Zero(std::max<Eigen::Index>(n - 1, 0)),
                             ArrayXd::Zero(std::max<Eigen::Index>(n - 2, 0))};
  static constexpr double c[3] = {1.0, -2.0, 1.0};
  // Each row r adds the products of (1, −2, 1) to the bands. For n = 5 the diagonal becomes 1, 5,
  // 6, 5, 1 and the first band −2, −4, −4, −2. Below 3 points nothing is added and there is no
  // smoothing.
  for (Eigen::Index r = 0; r + 2 < n; ++r) {
    for (int a = 0; a < 3; ++a) dtd.diag[r + a] += c[a] * c[a];
    for (int a = 0; a < 2; ++a) dtd.sub1[r + a] += c[a] * c[a + 1];
    dtd.sub2[r] += c[0] * c[2];
  }
  ArrayXd w = ArrayXd::Ones(n);
  ArrayXd z = y;
  // Computed once, since only the weights change between passes and they touch only the diagonal.
  const ArrayXd lam_diag = lam * dtd.diag;
  numeric::Pentadiagonal a{ArrayXd(n), lam * dtd.sub1, lam * dtd.sub2};
  numeric::PentadiagonalSolver solver;
  ArrayXd rhs(n);
  for (int it = 0; it < niter; ++it) {
    a.diag = w + lam_diag;
    rhs = w * y;
    try {
      z = solver.solve(a, rhs);
    } catch (const std::exception&) {
      throw UserError("Falha na solução do sistema do baseline ALS (matriz singular).");
    }
    // With p = 0.01, a point above the baseline weighs 0.01 and one on or below it 0.99, so the
    // next solution settles under the peaks.
    for (Eigen::Index i = 0; i < n; ++i) w[i] = y[i] > z[i] ? p : 1.0 - p;
  }
  return y - z;
}

// Returns the baseline itself, not the corrected signal. The points may come in any order; they
// are taken by value because they are sorted here.
ArrayXd ExperimentalEngine::compute_manual_baseline(const ArrayXd& x,
                                                    std::vector<std::pair<double, double>> points) {
  if (points.size() < 2) {
    throw UserError("São necessários ao menos 2 pontos para o baseline manual.");
  }
  std::stable_sort(points.begin(), points.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  ArrayXd xp(static_cast<Eigen::Index>(points.size())), fp(xp.size());
  for (std::size_t i = 0; i < points.size(); ++i) {
    xp[static_cast<Eigen::Index>(i)] = points[i].first;
    fp[static_cast<Eigen::Index>(i)] = points[i].second;
  }
  return numeric::interp_hold(x, xp, fp);
}

}  // namespace veltrano
