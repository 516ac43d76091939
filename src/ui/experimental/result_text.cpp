// Result boxes with uncertainties.

#include "ui/experimental/result_text.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <sstream>

#include "core/experimental/models.h"

namespace veltrano {

namespace {

// The format must take exactly one double; text beyond 63 bytes is cut.
std::string cfmt(const char* f, double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, f, v);
  return buf;
}

// The line character takes several bytes in UTF-8, so it is appended as a string rather than
// repeated as a char.
std::string rule() {
  std::string out;
  for (int i = 0; i < 30; ++i) out += "─";
  return out;
}

std::string r2_line(double r2, double chi2nu) {
  std::string out = "R² = " + cfmt("%.6f", r2);
  out += "   χ²/ν = " + (std::isfinite(chi2nu) ? cfmt("%.4e", chi2nu) : std::string("indefinido"));
  return out;
}

// A missing error becomes NaN, which value_error_text writes as "indefinido", so the error list
// may be shorter than the parameters.
double se_at(const StandardErrors& se, std::size_t i) {
  return i < se.values.size() ? se.values[i] : std::numeric_limits<double>::quiet_NaN();
}

// Empty lines in the middle are kept, so callers can pick a line by its index.
std::vector<std::string> lines_of(const std::string& s) {
  std::vector<std::string> out;
  std::istringstream in(s);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

}  // namespace

plot::TextProps result_box(double fontsize, const std::string& edge, double alpha, double pad) {
  plot::TextProps tp;
  tp.fontsize = fontsize;
  tp.family = "monospace";
  tp.ha = "left";
  tp.va = "top";
  tp.coords = plot::Coords::AxesFraction;
  tp.best_place = true;
  plot::BoxProps box;
  box.pad = pad;
  box.facecolor = "white";
  box.edgecolor = edge;
  box.alpha = alpha;
  tp.bbox = box;
  return tp;
}

// The sizes are compared before the subtraction, which needs arrays of equal length, and n ≤ k
// returns before the division. Residuals 1, -1, 2, 0 with k = 2 give 6 / 2 = 3.
double reduced_chi2(const ArrayXd& y, const ArrayXd& y_fit, int k) {
  const auto n = y.size();
  if (y_fit.size() != n || n <= k) return std::numeric_limits<double>::quiet_NaN();
  const double ss = (y - y_fit).square().sum();
  return std::isfinite(ss) ? ss / static_cast<double>(n - k)
                           : std::numeric_limits<double>::quiet_NaN();
}

std::string value_error_text(double v, double e, const char* sep) {
  if (!std::isfinite(v)) return cfmt("%g", v);
  if (!std::isfinite(e) || e < 0) return cfmt("%.4g", v) + sep + "indefinido";
  // A zero error has no logarithm, so it must leave before the exponent is taken.
  if (e == 0) return cfmt("%.6g", v) + sep + "0";
  // Two significant digits of the error fix the last place shown.
  const int ex = static_cast<int>(std::floor(std::log10(e)));
  // Taking the larger of the two keeps the logarithm finite for a value of 0 and makes vexp at
  // least ex. For 0.003512 and 0.000012, vexp is -3 and ex is -5, so d = 3 and the text is "(3.512
  // ± 0.012)e-03".
  const double big = std::max(std::abs(v), e);
  const int vexp = static_cast<int>(std::floor(std::log10(big)));
  char buf[160];
  if (vexp < -2 || vexp >= 5) {
    const double scale = std::pow(10.0, vexp);
    const int d = std::max(0, vexp - ex + 1);
    std::snprintf(buf, sizeof buf, "(%.*f%s%.*f)e%+03d", d, v / scale, sep, d, e / scale, vexp);
  } else if (ex >= 2) {
    // Whole numbers: both rounded to the error's second digit.
    const double unit = std::pow(10.0, ex - 1);
    // For 12344 and 678 the unit is 10, giving "12340 ± 680"; a format without decimals alone
    // would keep the third digit of the error.
    std::snprintf(buf, sizeof buf, "%.0f%s%.0f", std::round(v / unit) * unit, sep,
                  std::round(e / unit) * unit);
  } else {
    // An error of 0.012 has ex = -2 and gets 3 decimals, 3.2 gets 1 and 42 gets none.
    const int d = std::max(0, 1 - ex);
    std::snprintf(buf, sizeof buf, "%.*f%s%.*f", d, v, sep, d, e);
  }
  return buf;
}

// Needs a fit whose params are set, as they are dereferenced untested.
std::string fit_box_text(const FitResult& fit, double chi2nu) {
  std::vector<std::string> labels;
  const std::vector<double>& p = *fit.params;
  if (const ModelEntry* m = find_model(fit.model)) labels = m->params;
  // Pads the names so that labels[i] exists for each parameter: a model naming two of four gets
  // "p2" and "p3" for the rest.
  for (std::size_t i = labels.size(); i < p.size(); ++i)
    labels.push_back(std::string("p").append(std::to_string(i)));
  std::string out = "Modelo: " + fit.model + "\n" + r2_line(fit.r2, chi2nu) + "\n" + rule();
  for (std::size_t i = 0; i < p.size(); ++i)
    out += "\n  " + labels[i] + " = " + value_error_text(p[i], se_at(fit.std_errors, i));
  if (!fit.std_errors.note.empty()) out += "\n" + fit.std_errors.note;
  return out;
}

// Relies on the order of lines in the engine's equation text: the first and third are used, and
// the second is left out. Parameters are read as I0, θ, tc, and fewer than three simply shorten
// the list.
std::string shen_box_text(const ThermalLensResult& r, double chi2nu) {
  const std::vector<std::string> eq = lines_of(r.equation);
  std::string out = (eq.empty() ? std::string() : eq[0] + "\n") + r2_line(r.r2, chi2nu);
  static const char* const labels[] = {"I0", "θ ", "tc"};
  for (std::size_t i = 0; i < r.params.size() && i < 3; ++i)
    out += "\n  " + std::string(labels[i]) + " = " +
           value_error_text(r.params[i], se_at(r.std_errors, i));
  if (eq.size() > 2) out += "\n" + eq[2];  // the geometry
  if (const auto it = r.derived.find("D"); it != r.derived.end() && r.params.size() > 2) {
    if (const auto* D = std::get_if<double>(&it->second)) {
      // D = w²/(4·tc): its relative error is that of tc.
      const double tc = r.params[2];
      // The beam radius counts as exact here. With tc = 2 ± 0.1 the error is 5 %, so D = 0.001
      // gets 0.00005.
      out += "\nD = ωₑ²/(4·tc) = " + value_error_text(*D, *D * se_at(r.std_errors, 2) / tc);
    }
  }
  if (!r.std_errors.note.empty()) out += "\n" + r.std_errors.note;
  return out;
}

std::string raman_box_text(const RamanResult& r, double chi2nu) {
  std::string out = "R² = " + cfmt("%.5f", r.r2) + "   χ²/ν = " +
                    (std::isfinite(chi2nu) ? cfmt("%.4e", chi2nu) : std::string("indefinido"));
  const std::size_t n = r.peak_texts.size();
  // Parameters lie peak after peak in one flat list, K for each; without peaks K is 0 and only the
  // R² line and any note remain.
  const std::size_t K = n > 0 ? r.params.size() / n : 0;
  for (std::size_t g = 0; g < n; ++g) {
    const std::vector<std::string> l = lines_of(r.peak_texts[g]);
    // Skipping a peak without text does not shift the others, because the index below is computed
    // from g.
    if (l.empty()) continue;
    out += "\n" + l[0] + "\n";
    // The labels as the engine names them, before each "=" of its value line.
    std::vector<std::string> labels;
    if (l.size() > 1) {
      std::istringstream items(l[1]);
      // An item such as "a=1.5" yields the label "a"; only the name is taken, as the value is
      // written again with its error.
      for (std::string item; items >> item;) labels.push_back(item.substr(0, item.find('=')));
    }
    for (std::size_t j = 0; j < K; ++j) {
      // With K = 3, the third value of the second peak is at 1 * 3 + 2 = 5.
      const std::size_t i = g * K + j;
      out.append(" ")
          .append(j < labels.size() ? labels[j] : std::string("p").append(std::to_string(j)))
          .append("=")
          .append(value_error_text(r.params[i], se_at(r.std_errors, i), "±"));
    }
  }
  if (!r.std_errors.note.empty()) out += "\n" + r.std_errors.note;
  return out;
}

// Errors come from each peak's own fields, not from the flat parameter list; peaks are numbered
// from 1 in their stored order.
PeakTableText raman_peak_table_text(const RamanResult& r) {
  PeakTableText t;
  t.headers = {"Pico", "Centro", "FWHM", "Altura", "Área"};
  for (std::size_t i = 0; i < r.peaks.size(); ++i) {
    const RamanPeak& p = r.peaks[i];
    t.rows.push_back({"Pico " + std::to_string(i + 1), value_error_text(p.center, p.center_se),
                      value_error_text(p.fwhm, p.fwhm_se), value_error_text(p.height, p.height_se),
                      value_error_text(p.area, p.area_se)});
  }
  return t;
}

}  // namespace veltrano
