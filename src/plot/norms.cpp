#include "plot/norms.h"

#include <algorithm>
#include <cmath>

namespace veltrano::plot {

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
      return span > 0 ? (v - lo) / span : (std::isnan(v) ? v : 0.0);
    }
    case NormKind::Log: {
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

}  // namespace veltrano::plot
