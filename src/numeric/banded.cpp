#include "numeric/banded.h"

#include <cmath>
#include <stdexcept>

namespace veltrano::numeric {

void PentadiagonalLDLT::factor(const Pentadiagonal& a) {
  const Eigen::Index n = a.diag.size();
  if (a.sub1.size() != std::max<Eigen::Index>(n - 1, 0) ||
      a.sub2.size() != std::max<Eigen::Index>(n - 2, 0)) {
    throw std::invalid_argument("pentadiagonal bands of inconsistent length");
  }
  // Multipliers are stored for every row (zero past the end) so the solves need no branches.
  d_.resize(n);
  l1_.resize(n);
  l2_.resize(n);
  // With s_i = l1_i d_i: d_i = (a0_i - l2_{i-2} a2_{i-2}) - l1_{i-1} s_{i-1} and
  // s_i = a1_i - l2_{i-1} s_{i-1}.
  double l1p = 0, sp = 0, l2p = 0, l2pp = 0, a2p = 0, a2pp = 0;
  bool bad = false;
  for (Eigen::Index i = 0; i < n; ++i) {
    const double di = (a.diag[i] - l2pp * a2pp) - l1p * sp;
    bad |= !(std::abs(di) > 0.0) || !std::isfinite(di);
    const double inv = 1.0 / di;
    const double a2i = i + 2 < n ? a.sub2[i] : 0.0;
    const double si = (i + 1 < n ? a.sub1[i] : 0.0) - l2p * sp;
    d_[i] = di;
    l1_[i] = si * inv;
    l2_[i] = a2i * inv;
    l1p = l1_[i];
    sp = si;
    l2pp = l2p;
    l2p = l2_[i];
    a2pp = a2p;
    a2p = a2i;
  }
  if (bad) throw std::runtime_error("singular banded system");
}

Eigen::ArrayXd PentadiagonalLDLT::solve(const Eigen::ArrayXd& b) const {
  const Eigen::Index n = d_.size();
  if (b.size() != n) throw std::invalid_argument("right-hand side of wrong length");
  Eigen::ArrayXd x(n);
  double z1 = 0, z2 = 0, l1p = 0, l2pp = 0, l2p = 0;
  for (Eigen::Index i = 0; i < n; ++i) {
    const double zi = (b[i] - l2pp * z2) - l1p * z1;
    x[i] = zi / d_[i];
    z2 = z1;
    z1 = zi;
    l1p = l1_[i];
    l2pp = l2p;
    l2p = l2_[i];
  }
  double x1 = 0, x2 = 0;
  for (Eigen::Index i = n - 1; i >= 0; --i) {
    const double xi = (x[i] - l2_[i] * x2) - l1_[i] * x1;
    x[i] = xi;
    x2 = x1;
    x1 = xi;
  }
  return x;
}

namespace {

// One direction of elimination of a symmetric pentadiagonal system, row by row. With s_k the
// sub-diagonal entry of row k+1 after eliminating row k (s_k = l1_k d_k), the pivot is
// d_k = (a0_k - l2_{k-2} a2_{k-2}) - l1_{k-1} s_{k-1} and s_k = a1_k - l2_{k-1} s_{k-1}, which
// keeps the chain from one pivot to the next short (one division, two products).
struct Sweep {
  double l1p = 0, sp = 0, l2p = 0, l2pp = 0, a2p = 0, a2pp = 0, zp = 0, zpp = 0;
  bool bad = false;

  // Eliminates a row with diagonal a0, entries a1 / a2 one and two rows further, right-hand
  // side b; stores the multipliers and z/d for the back substitution.
  void step(double a0, double a1, double a2, double b, double& l1_out, double& l2_out,
            double& zd_out) {
    const double d = (a0 - l2pp * a2pp) - l1p * sp;
    bad |= !(std::abs(d) > 0.0) || !std::isfinite(d);
    const double inv = 1.0 / d;
    const double si = a1 - l2p * sp;
    const double l1 = si * inv;
    const double l2 = a2 * inv;
    const double z = (b - l2pp * zpp) - l1p * zp;
    l1_out = l1;
    l2_out = l2;
    zd_out = z * inv;
    zpp = zp;
    zp = z;
    l1p = l1;
    sp = si;
    l2pp = l2p;
    l2p = l2;
    a2pp = a2p;
    a2p = a2;
  }
};

}  // namespace

Eigen::ArrayXd solve_pentadiagonal(const Pentadiagonal& a, const Eigen::ArrayXd& b) {
  return PentadiagonalSolver().solve(a, b);
}

Eigen::ArrayXd PentadiagonalSolver::solve(const Pentadiagonal& a, const Eigen::ArrayXd& b) {
  const Eigen::Index n = a.diag.size();
  if (a.sub1.size() != std::max<Eigen::Index>(n - 1, 0) ||
      a.sub2.size() != std::max<Eigen::Index>(n - 2, 0) || b.size() != n) {
    throw std::invalid_argument("pentadiagonal system of inconsistent sizes");
  }
  if (n < 16) return PentadiagonalLDLT(a).solve(b);
  // Eliminate from both ends at once (two independent chains the processor overlaps): rows
  // 0 .. m-1 from the top, rows n-1 .. m+2 from the bottom; rows m and m+1 are left as a
  // 2 x 2 system that receives the contributions of both sides.
  const double* a0 = a.diag.data();
  const double* a1 = a.sub1.data();
  const double* a2 = a.sub2.data();
  const Eigen::Index m = (n - 2) / 2;
  const Eigen::Index kb = n - m - 2;  // rows eliminated from the bottom (kb >= m)
  for (Eigen::ArrayXd* v : {&tl1_, &tl2_, &tzd_}) v->resize(m);
  for (Eigen::ArrayXd* v : {&bl1_, &bl2_, &bzd_}) v->resize(kb);
  double* tl1 = tl1_.data();
  double* tl2 = tl2_.data();
  double* tzd = tzd_.data();
  double* bl1 = bl1_.data();
  double* bl2 = bl2_.data();
  double* bzd = bzd_.data();
  Sweep top, bot;
  for (Eigen::Index k = 0; k < kb; ++k) {
    if (k < m) top.step(a0[k], a1[k], a2[k], b[k], tl1[k], tl2[k], tzd[k]);
    const Eigen::Index r = n - 1 - k;  // bottom row, mirrored
    bot.step(a0[r], a1[r - 1], a2[r - 2], b[r], bl1[k], bl2[k], bzd[k]);
  }
  if (top.bad || bot.bad) throw std::runtime_error("singular banded system");
  // The 2 x 2 system of rows m, m+1.
  const double s00 = a0[m] - (top.l2pp * top.a2pp + top.l1p * top.sp) - bot.l2p * bot.a2p;
  const double s11 = a0[m + 1] - top.l2p * top.a2p - (bot.l2pp * bot.a2pp + bot.l1p * bot.sp);
  const double s10 = a1[m] - top.l2p * top.sp - bot.l2p * bot.sp;
  const double r0 = b[m] - (top.l2pp * top.zpp + top.l1p * top.zp) - bot.l2p * bot.zp;
  const double r1 = b[m + 1] - top.l2p * top.zp - (bot.l2pp * bot.zpp + bot.l1p * bot.zp);
  const double l = s10 / s00;
  const double d1 = s11 - l * s10;
  if (!(std::abs(s00) > 0.0) || !(std::abs(d1) > 0.0) || !std::isfinite(d1)) {
    throw std::runtime_error("singular banded system");
  }
  Eigen::ArrayXd x(n);
  x[m + 1] = (r1 - l * r0) / d1;
  x[m] = (r0 - s10 * x[m + 1]) / s00;
  // Back substitution outwards from the middle, both halves at once.
  double t1 = x[m], t2 = x[m + 1];  // top: x_{i+1}, x_{i+2}
  double u1 = x[m + 1], u2 = x[m];  // bottom (mirrored): x_{r-1}, x_{r-2}
  for (Eigen::Index k = kb - 1; k >= 0; --k) {
    if (k < m) {
      const double xi = (tzd[k] - tl2[k] * t2) - tl1[k] * t1;
      x[k] = xi;
      t2 = t1;
      t1 = xi;
    }
    const double xr = (bzd[k] - bl2[k] * u2) - bl1[k] * u1;
    x[n - 1 - k] = xr;
    u2 = u1;
    u1 = xr;
  }
  return x;
}

}  // namespace veltrano::numeric
