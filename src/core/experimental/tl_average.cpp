// ExperimentalEngine: averages of thermal-lens measurements across files and across the
// periodic cycles of one record. The files are read into tables of their own, never into the
// imported dataset.

#include "core/experimental/tl_average.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <utility>

#include "core/experimental_engine.h"
#include "numeric/fft.h"
#include "numeric/interp.h"
#include "numeric/stats.h"

namespace veltrano {

namespace experimental {

// Averages repeated thermal-lens curves, either one per file or one per cycle of a periodic
// record. average_tl_files brings its files onto the x values of the first usable one.
// average_tl_intra takes the period from an autocorrelation peak found by first_nonnegative_peak,
// cuts the record into windows of that length and averages them on a common grid. average_tl_decay
// starts from that average, cuts out the stretch from its maximum towards its minimum and divides
// it by its starting value.
std::optional<Eigen::Index> first_nonnegative_peak(const Eigen::ArrayXd& a, Eigen::Index from) {
  const Eigen::Index n = a.size();
  Eigen::Index i = std::max<Eigen::Index>(from, 0) + 1;
  while (i < n - 1) {
    if (a[i - 1] < a[i]) {
      Eigen::Index ahead = i + 1;
      while (ahead < n - 1 && a[ahead] == a[i]) ++ahead;
      if (a[ahead] < a[i]) {
        // ahead is the first sample past the top: a flat top on samples 6 and 7 has i = 6 and
        // ahead = 8, giving (6 + 8 − 1) / 2 = 6.
        const Eigen::Index peak = (i + ahead - 1) / 2;
        if (a[peak] >= 0) return peak;
        i = ahead;
        continue;
      }
      // A step that rises again, or a plateau that reaches the end, is no peak; the scan resumes
      // at ahead.
      i = ahead;
      continue;
    }
    ++i;
  }
  return std::nullopt;
}

}  // namespace experimental

namespace {

constexpr int kGrid = 200;

const char* const kNoPeriod =
    "Não foi possível detectar períodos no sinal.\nVerifique se o sinal possui ciclos repetitivos.";

}  // namespace

FileAverage ExperimentalEngine::average_tl_files(const std::vector<std::filesystem::path>& files,
                                                 int col_x_idx, int col_y_idx) const {
  std::vector<DataTable> read;
  read.reserve(files.size());  // so that the pointers below stay valid
  std::vector<const DataTable*> tables;
  for (const auto& path : files) {
    try {
      read.push_back(load_table(path));
      tables.push_back(&read.back());
    } catch (const std::exception&) {
      // An unusable file is left out of the average without a message.
    }
  }
  return average_tl_tables(tables, col_x_idx, col_y_idx);
}

namespace {

// The chosen columns of a table sorted by x; nullopt when the table lacks one of them.
std::optional<std::pair<ArrayXd, ArrayXd>> sorted_columns(const DataTable& table, int col_x_idx,
                                                          int col_y_idx) {
  const std::size_t width = std::min(table.names.size(), table.columns.size());
  if (col_x_idx < 0 || col_y_idx < 0 || static_cast<std::size_t>(col_x_idx) >= width ||
      static_cast<std::size_t>(col_y_idx) >= width) {
    return std::nullopt;
  }
  const ArrayXd& xs = table.columns[static_cast<std::size_t>(col_x_idx)];
  const ArrayXd& ys = table.columns[static_cast<std::size_t>(col_y_idx)];
  if (xs.size() != ys.size()) return std::nullopt;
  const auto order = numeric::stable_argsort(xs);
  return std::pair{numeric::take(xs, order), numeric::take(ys, order)};
}

}  // namespace

FileAverage ExperimentalEngine::average_tl_tables(const std::vector<const DataTable*>& tables,
                                                  int col_x_idx, int col_y_idx) const {
  // The first usable table gives the x of the mean; the others are interpolated onto it. Two
  // passes (the sum, then the spread about the mean) hold one curve at a time: a long first
  // table with many short ones would otherwise hold a long curve per table.
  ArrayXd x_ref, sum;
  std::vector<const DataTable*> used;
  const auto curve = [&](const DataTable& t, bool first) -> std::optional<ArrayXd> {
    auto xy = sorted_columns(t, col_x_idx, col_y_idx);
    if (!xy) return std::nullopt;
    if (first) {
      x_ref = std::move(xy->first);
      return std::move(xy->second);
    }
    if (xy->first.size() < 2) return std::nullopt;
    return numeric::interp_extrapolate(x_ref, xy->first, xy->second);
  };
  for (const DataTable* t : tables) {
    if (!t) continue;
    try {
      const bool first = used.empty();
      auto y = curve(*t, first);
      if (!y) continue;
      if (first) sum = ArrayXd::Zero(y->size());
      sum += *y;
      used.push_back(t);
    } catch (const std::exception&) {
      // An unusable table is left out of the average without a message.
    }
  }
  if (used.empty()) throw UserError("Nenhum arquivo TL válido foi carregado.");
  const auto n = static_cast<double>(used.size());
  ArrayXd mean = sum / n;
  ArrayXd var = ArrayXd::Zero(x_ref.size());
  for (std::size_t i = 0; i < used.size(); ++i) {
    if (i == 0) {
      // Its y sorted as before; x_ref stays what it is.
      var += (sorted_columns(*used[0], col_x_idx, col_y_idx)->second - mean).square();
    } else {
      var += (*curve(*used[i], false) - mean).square();
    }
  }
  return {std::move(x_ref), std::move(mean), (var / n).sqrt(), static_cast<int>(used.size())};
}

CycleAverage ExperimentalEngine::average_tl_intra(const ArrayXd& x, const ArrayXd& y,
                                                  std::optional<int> n_cycles,
                                                  bool normalize) const {
  if (x.size() != y.size()) throw UserError("x e y devem ter o mesmo número de pontos.");
  const Eigen::Index n = y.size();
  if (n < 3) throw UserError(kNoPeriod);
  const ArrayXd d = y - y.mean();
  const ArrayXd acf = numeric::autocorrelation(d);
  // Skips the short lags, where the autocorrelation is still coming down from its maximum at lag
  // 0: with 1000 samples the search starts past lag 50.
  const Eigen::Index min_lag = std::max<Eigen::Index>(5, n / 20);
  const auto peak = experimental::first_nonnegative_peak(acf, min_lag);
  if (!peak) throw UserError(kNoPeriod);
  // The lag is a count of samples; measuring it from the first sample turns it into x units, which
  // presumes evenly spaced x.
  const double period = x[*peak] - x[0];
  // A zero (repeated first times), negative or undefined period gives no cycles to cut.
  if (!(period > 0) || !std::isfinite(period)) throw UserError(kNoPeriod);

  const double n_max = std::floor((x[n - 1] - x[0]) / period);
  double n_use = n_max;
  // A count of 0 means no limit. The counts stay double, so a tiny period cannot overflow an
  // integer.
  if (n_cycles && *n_cycles != 0) n_use = std::min(static_cast<double>(*n_cycles), n_max);
  if (!(n_use >= 1)) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.4g", period);
    throw UserError(std::string("Período detectado (") + buf + ") maior que o sinal total.");
  }

  // Cycle windows by binary search over x in ascending order.
  std::vector<Eigen::Index> order;
  const bool ascending = std::is_sorted(x.data(), x.data() + n);
  if (!ascending) order = numeric::stable_argsort(x);
  const ArrayXd xs = ascending ? x : numeric::take(x, order);
  const ArrayXd ys = ascending ? y : numeric::take(y, order);

  const double step = period / kGrid;
  ArrayXd grid(kGrid);
  // The grid ends one step short of the period, since that point already starts the next cycle.
  for (int j = 0; j < kGrid; ++j) grid[j] = j * step;

  std::vector<ArrayXd> cycles;
  const double* xb = xs.data();
  const double* xe = xb + n;
  const double x0 = xs[0];
  for (double k = 0; k < n_use;) {
    const double lo = x0 + k * period;
    const double hi = x0 + (k + 1) * period;
    // Using lower_bound for both ends makes the window half-open: a sample exactly at hi goes to
    // the next cycle.
    const Eigen::Index a = std::lower_bound(xb, xe, lo) - xb;
    const Eigen::Index b = std::lower_bound(xb, xe, hi) - xb;
    if (b - a >= 4) {
      ArrayXd t = xs.segment(a, b - a) - lo;
      ArrayXd v = ys.segment(a, b - a);
      if (normalize) {
        const double vmin = v.minCoeff(), vmax = v.maxCoeff();
        if (vmax > vmin) v = (v - vmin) / (vmax - vmin);
      }
      cycles.push_back(numeric::interp_extrapolate(grid, t, v));
    }
    // Skip straight to the window of the next sample: empty windows cost nothing.
    double next = k + 1;
    // b is the first sample past this window. With period 2, x0 = 0, k = 0 and that sample at 21,
    // k jumps to floor(10.5) − 1 = 9. The one held back covers rounding in the division, and the
    // max keeps k moving forward.
    if (b < n) next = std::max(next, std::floor((xs[b] - x0) / period) - 1);
    if (b >= n) break;
    k = next;
  }
  if (cycles.empty()) throw UserError("Nenhum ciclo completo encontrado no sinal.");

  const auto nv = static_cast<double>(cycles.size());
  ArrayXd mean = ArrayXd::Zero(kGrid);
  for (const auto& c : cycles) mean += c;
  mean /= nv;
  ArrayXd spread = ArrayXd::Zero(kGrid);
  if (cycles.size() >= 2) {
    for (const auto& c : cycles) spread += (c - mean).square();
    spread = (spread / (nv - 1)).sqrt();
  }
  return {grid, mean, spread, static_cast<int>(cycles.size()), period};
}

namespace {

// How far below the maximum, in standard errors of the mean cycle, a point still belongs to the
// maximum's plateau.
constexpr double kPlateauBand = 4.0;

// The mean cycle rotated to its maximum and the first minimum after it: where the maximum lies
// on a plateau (a chopper's flat "off" part, where noise puts the maximum anywhere), the index
// of the plateau's last point before the fall; 0 where the fall starts at the maximum, or where
// the noise is too large against the fall to tell a plateau. Only an intensity has one (a
// positive maximum): the plateau's last value then divides the decay, and stays near the
// maximum.
Eigen::Index plateau_end(const ArrayXd& mean, const ArrayXd& spread, int n_valid,
                         Eigen::Index i_min) {
  const double noise = numeric::median(spread) / std::sqrt(std::max(n_valid, 1));
  const double band = kPlateauBand * noise;
  if (!(mean[0] > 0) || !(band < 0.5 * mean[0]) || !(band < 0.25 * (mean[0] - mean[i_min])))
    return 0;
  Eigen::Index end = 0;
  for (Eigen::Index i = 1; i < i_min; ++i) {
    if (mean[i] >= mean[0] - band) end = i;
  }
  return i_min - end >= 3 ? end : 0;
}

}  // namespace

DecayAverage ExperimentalEngine::average_tl_decay(const ArrayXd& x, const ArrayXd& y,
                                                  std::optional<int> n_cycles) const {
  const CycleAverage c = average_tl_intra(x, y, n_cycles, false);
  const Eigen::Index m = c.y_mean.size();
  Eigen::Index i_max = 0;
  for (Eigen::Index i = 1; i < m; ++i) {
    if (c.y_mean[i] > c.y_mean[i_max]) i_max = i;
  }
  ArrayXd mean(m), spread(m);
  for (Eigen::Index i = 0; i < m; ++i) {
    mean[i] = c.y_mean[(i + i_max) % m];
    spread[i] = c.y_std[(i + i_max) % m];
  }
  Eigen::Index i_min = 0;
  for (Eigen::Index i = 1; i < m; ++i) {
    if (mean[i] < mean[i_min]) i_min = i;
  }
  // The decay runs from `start` to i_min.
  Eigen::Index start = 0;
  if (i_min < 3)
    i_min = kGrid / 2;
  else
    start = plateau_end(mean, spread, c.n_valid, i_min);
  const Eigen::Index len = i_min - start + 1;
  const double dt = numeric::median(c.t_cycle.tail(m - 1) - c.t_cycle.head(m - 1));
  ArrayXd t(len);
  for (Eigen::Index j = 0; j < len; ++j) t[j] = static_cast<double>(j) * dt;
  double y0 = mean[start];
  if (std::abs(y0) <= 1e-30) y0 = 1.0;
  return {t, mean.segment(start, len) / y0, spread.segment(start, len) / std::abs(y0), c.n_valid,
          c.period};
}

}  // namespace veltrano
