#include "numeric/smoothing_spline.h"

#include <cmath>
#include <stdexcept>

#include "numeric/banded.h"
#include "numeric/polyfit.h"

namespace veltrano::numeric {

namespace {

// The penalised problem for a weight lam on the roughness: (R + lam Q^T Q) gamma = Q^T y,
// g = y - lam Q gamma, residual F = lam^2 |Q gamma|^2 (Green & Silverman's form of Reinsch's
// algorithm). Q is n x (n-2) with three entries per column, R tridiagonal (n-2) x (n-2).
class Penalised {
 public:
  Penalised(const Eigen::ArrayXd& x, const Eigen::ArrayXd& y) : y_(y) {
    const Eigen::Index n = x.size(), m = n - 2;
    const Eigen::ArrayXd h = x.tail(n - 1) - x.head(n - 1);
    q0_ = 1.0 / h.head(m);
    q2_ = 1.0 / h.tail(m);
    q1_ = -q0_ - q2_;
    r_diag_ = (h.head(m) + h.tail(m)) / 3.0;
    r_off_ = h.segment(1, m - 1) / 6.0;
    qq_.diag = q0_.square() + q1_.square() + q2_.square();
    qq_.sub1 = q1_.head(m - 1) * q0_.tail(m - 1) + q2_.head(m - 1) * q1_.tail(m - 1);
    qq_.sub2 =
        q2_.head(std::max<Eigen::Index>(m - 2, 0)) * q0_.tail(std::max<Eigen::Index>(m - 2, 0));
    qty_ = qt(y);
  }

  struct Eval {
    double f, dfdlam;
    Eigen::ArrayXd g;
  };

  Eval eval(double lam) const {
    Pentadiagonal a;
    a.diag = r_diag_ + lam * qq_.diag;
    a.sub1 = r_off_ + lam * qq_.sub1;
    a.sub2 = lam * qq_.sub2;
    PentadiagonalLDLT ldlt(a);
    const Eigen::ArrayXd gamma = ldlt.solve(qty_);
    const Eigen::ArrayXd qg = q(gamma);
    const Eigen::ArrayXd v = qt(qg);
    const double qg2 = qg.square().sum();
    const double vav = (v * ldlt.solve(v)).sum();
    return {lam * lam * qg2, 2.0 * lam * qg2 - 2.0 * lam * lam * vav, y_ - lam * qg};
  }

 private:
  Eigen::ArrayXd qt(const Eigen::ArrayXd& v) const {
    const Eigen::Index m = q0_.size();
    return q0_ * v.head(m) + q1_ * v.segment(1, m) + q2_ * v.tail(m);
  }
  Eigen::ArrayXd q(const Eigen::ArrayXd& gamma) const {
    const Eigen::Index m = q0_.size();
    Eigen::ArrayXd out = Eigen::ArrayXd::Zero(m + 2);
    out.head(m) += q0_ * gamma;
    out.segment(1, m) += q1_ * gamma;
    out.tail(m) += q2_ * gamma;
    return out;
  }

  Eigen::ArrayXd y_, q0_, q1_, q2_, r_diag_, r_off_, qty_;
  Pentadiagonal qq_;
};

}  // namespace

Eigen::ArrayXd penalised_spline(const Eigen::ArrayXd& x, const Eigen::ArrayXd& y, double lam) {
  if (x.size() < 3 || y.size() != x.size()) {
    throw std::invalid_argument("penalised_spline needs at least 3 matching samples");
  }
  return Penalised(x, y).eval(lam).g;
}

std::optional<Eigen::ArrayXd> smoothing_spline(const Eigen::ArrayXd& x, const Eigen::ArrayXd& y,
                                               double s) {
  const Eigen::Index n = x.size();
  if (y.size() != n || !x.allFinite() || !y.allFinite() || !(s >= 0.0)) return std::nullopt;
  for (Eigen::Index i = 1; i < n; ++i) {
    if (!(x[i] > x[i - 1])) return std::nullopt;
  }
  if (n < 3) return y;  // the interpolant already has no roughness and no residual
  try {
    // The straight line is the infinitely stiff limit: use it when it is close enough.
    const Eigen::ArrayXd line = Polynomial::fit(x, y, 1)(x);
    if ((line - y).square().sum() <= s) return line;
    if (s == 0.0) return y;

    const Penalised pen(x, y);
    const double h = (x[n - 1] - x[0]) / static_cast<double>(n - 1);
    double lam = h * h * h;
    // Bracket the weight whose residual equals s: F grows with lam from 0 to the line's.
    double lo = 0.0, hi = 0.0;
    Penalised::Eval best{0.0, 0.0, y};  // lam = 0: the interpolant, residual 0 <= s
    Penalised::Eval e = pen.eval(lam);
    for (int k = 0; k < 60 && (lo == 0.0 || hi == 0.0); ++k) {
      if (!std::isfinite(e.f)) return std::nullopt;
      if (e.f <= s) {
        lo = lam;
        best = e;
        if (hi == 0.0) lam *= 1e3;
      } else {
        hi = lam;
        if (lo == 0.0) lam /= 1e3;
      }
      if (lo == 0.0 || hi == 0.0) e = pen.eval(lam);
    }
    if (lo == 0.0 || hi == 0.0) return std::nullopt;
    // Safeguarded Newton on log F against log lam, bisecting in log lam when it strays. For
    // long, stiff series F carries rounding noise of about 1e-5 relative, so the search stops
    // at that level, always on the side whose residual is within the bound.
    double tlo = std::log(lo), thi = std::log(hi);
    double t = tlo;
    e = best;
    for (int it = 0; it < 60; ++it) {
      double tn = 0.5 * (tlo + thi);
      if (e.f > 0.0 && e.dfdlam > 0.0) {
        const double slope = std::exp(t) * e.dfdlam / e.f;  // d log F / d log lam
        const double cand = t - (std::log(e.f) - std::log(s)) / slope;
        if (cand > tlo && cand < thi) tn = cand;
      }
      t = tn;
      e = pen.eval(std::exp(t));
      if (!std::isfinite(e.f)) return std::nullopt;
      if (e.f <= s) {
        tlo = t;
        best = e;
        if (e.f >= s * (1.0 - 1e-6)) break;
      } else {
        thi = t;
      }
      if (thi - tlo < 1e-10) break;
    }
    return best.g;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace veltrano::numeric
