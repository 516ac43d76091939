/*
 * Converts data values to positions in a range, 0 at its low end and 1 at its high end, on a
 * linear, logarithmic or symmetric logarithmic scale, and converts them back. Positions are not
 * clamped, so values beyond the range land below 0 or above 1. Ticks come out as data values in
 * ascending order for the two logarithmic kinds and not at all for the linear one; their labels
 * are made separately, one value at a time.
 */
#include "plot/norms.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace veltrano::plot {

// The added 1 keeps the logarithm at or above zero, so the sign of v can be put back: with
// linthresh 1, 99 gives 2 and -99 gives -2.
double symlog(double v, double linthresh) {
  return std::copysign(std::log10(1 + std::abs(v) / linthresh), v);
}

double symlog_inverse(double s, double linthresh) {
  return std::copysign(linthresh * (std::pow(10.0, std::abs(s)) - 1), s);
}

double default_linthresh(double lo, double hi) {
  const double m = std::max(std::abs(lo), std::abs(hi));
  return std::isfinite(m) && m > 0 ? m * 1e-3 : 1.0;
}

double Norm::forward(double v, double lo, double hi) const {
  switch (kind) {
    case NormKind::Linear: {
      const double span = hi - lo;
      // An empty or reversed range puts each number at 0, while NaN stays NaN.
      return span > 0 ? (v - lo) / span : (std::isnan(v) ? v : 0.0);
    }
    case NormKind::Log: {
      // The negated tests reject NaN along with zero and negatives.
      if (!(v > 0) || !(lo > 0)) return NAN;
      const double a = std::log10(lo), span = std::log10(hi) - a;
      return span > 0 ? (std::log10(v) - a) / span : 0.0;
    }
    case NormKind::SymLog: {
      if (std::isnan(v)) return v;
      const double a = symlog(lo, linthresh), span = symlog(hi, linthresh) - a;
      return span > 0 ? (symlog(v, linthresh) - a) / span : 0.0;
    }
  }
  return NAN;
}

// Must mirror forward case by case. Log needs positive limits: t = 0.5 between 1 and 100 gives 10.
double Norm::inverse(double t, double lo, double hi) const {
  switch (kind) {
    case NormKind::Linear:
      return lo + t * (hi - lo);
    case NormKind::Log: {
      const double a = std::log10(lo);
      return std::pow(10.0, a + t * (std::log10(hi) - a));
    }
    case NormKind::SymLog: {
      const double a = symlog(lo, linthresh);
      return symlog_inverse(a + t * (symlog(hi, linthresh) - a), linthresh);
    }
  }
  return NAN;
}

namespace {

// Every k-th of the ticks so that about ten remain (zero kept).
std::vector<double> thinned(const std::vector<double>& t) {
  // 25 ticks give k = 3 and keep nine, plus zero if it falls between; up to nine pass unchanged.
  const std::size_t k = t.size() / 10 + 1;
  if (k == 1) return t;
  std::vector<double> out;
  for (std::size_t i = 0; i < t.size(); ++i)
    if (t[i] == 0 || i % k == 0) out.push_back(t[i]);
  return out;
}

}  // namespace

std::vector<double> norm_ticks(const Norm& norm, double lo, double hi) {
  std::vector<double> t;
  if (!(lo < hi) || !std::isfinite(lo) || !std::isfinite(hi)) return t;
  if (norm.kind == NormKind::Log) {
    if (!(lo > 0)) return t;
    const int a = static_cast<int>(std::floor(std::log10(lo)));
    const int b = static_cast<int>(std::ceil(std::log10(hi)));
    const bool few = b - a <= 2;
    for (int e = a; e <= b; ++e)
      for (double m : few ? std::vector<double>{1, 2, 5} : std::vector<double>{1}) {
        const double v = m * std::pow(10.0, e);
        // The slack keeps a tick on a limit when pow rounds slightly past it.
        if (v >= lo * (1 - 1e-12) && v <= hi * (1 + 1e-12)) t.push_back(v);
      }
    return thinned(t);
  }
  if (norm.kind == NormKind::SymLog) {
    const int a = static_cast<int>(std::ceil(std::log10(norm.linthresh)));
    const double m = std::max(std::abs(lo), std::abs(hi));
    const int b = static_cast<int>(std::floor(std::log10(m)));
    std::vector<double> pos;
    for (int e = a; e <= b; ++e) pos.push_back(std::pow(10.0, e));
    // Walked backwards so the negative ticks ascend: -50 to 200 with linthresh 1 gives -10, -1, 0,
    // 1, 10, 100.
    for (auto it = pos.rbegin(); it != pos.rend(); ++it)
      if (-*it >= lo) t.push_back(-*it);
    if (lo <= 0 && hi >= 0) t.push_back(0);
    for (double v : pos)
      if (v <= hi) t.push_back(v);
    return thinned(t);
  }
  return t;
}

std::string norm_tick_text(double v) {
  if (v == 0) return "0";
  const double e = std::log10(std::abs(v));
  const std::string sign = v < 0 ? "\u2212" : "";
  // Only powers of ten, within rounding, get a superscript: 250 stays "250", 0.001 becomes 10⁻³.
  if (std::abs(e - std::round(e)) > 1e-9) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", std::abs(v));
    return sign + buf;
  }
  const int k = static_cast<int>(std::round(e));
  if (k == 0) return sign + "1";
  if (k == 1) return sign + "10";
  static const char* const sup[10] = {"\u2070", "\u00b9", "\u00b2", "\u00b3", "\u2074",
                                      "\u2075", "\u2076", "\u2077", "\u2078", "\u2079"};
  std::string out = sign + "10";
  if (k < 0) out += "\u207b";
  for (char ch : std::to_string(std::abs(k))) out += sup[ch - '0'];
  return out;
}

}  // namespace veltrano::plot
