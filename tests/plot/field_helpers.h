#pragma once

// Grids and pixel checks shared by the tests of images, contours, vector fields and tables.

#include <Eigen/Core>
#include <QColor>
#include <QImage>
#include <QProcess>
#include <QString>
#include <algorithm>
#include <cmath>
#include <functional>

namespace field_test {

struct Grid {
  Eigen::ArrayXd x, y;
  Eigen::ArrayXXd z;  // rows follow y, columns x
};

inline Grid make_grid(int nx, int ny, double x0, double x1, double y0, double y1,
                      const std::function<double(double, double)>& f) {
  Grid g{Eigen::ArrayXd::LinSpaced(nx, x0, x1), Eigen::ArrayXd::LinSpaced(ny, y0, y1),
         Eigen::ArrayXXd(ny, nx)};
  for (int r = 0; r < ny; ++r)
    for (int c = 0; c < nx; ++c) g.z(r, c) = f(g.x[c], g.y[r]);
  return g;
}

// Largest difference of the red, green and blue channels.
inline int color_distance(QColor a, QColor b) {
  return std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()),
                   std::abs(a.blue() - b.blue())});
}

inline QColor pixel(const QImage& img, QPointF p) {
  return img.pixelColor(static_cast<int>(std::floor(p.x())), static_cast<int>(std::floor(p.y())));
}

// Closest colour distance to want among the 3 x 3 pixels around p (lines and arrows are a few
// pixels wide, their antialiased edges are not their colour).
inline int best_match(const QImage& img, QPointF p, QColor want) {
  int best = 255;
  for (int dx = -1; dx <= 1; ++dx)
    for (int dy = -1; dy <= 1; ++dy)
      best = std::min(best, color_distance(pixel(img, p + QPointF(dx, dy)), want));
  return best;
}

// The rotation (y, -x) on an n x n grid over [-10, 10]^2, with its magnitude.
struct VectorField {
  Eigen::ArrayXd x, y;
  Eigen::ArrayXXd u, v, m;
};
inline VectorField rotation_field(int n, double extent = 10) {
  VectorField f{Eigen::ArrayXd::LinSpaced(n, -extent, extent),
                Eigen::ArrayXd::LinSpaced(n, -extent, extent), Eigen::ArrayXXd(n, n),
                Eigen::ArrayXXd(n, n), Eigen::ArrayXXd(n, n)};
  for (int r = 0; r < n; ++r)
    for (int c = 0; c < n; ++c) {
      f.u(r, c) = f.y[r];
      f.v(r, c) = -f.x[c];
      f.m(r, c) = std::hypot(f.x[c], f.y[r]);
    }
  return f;
}

// c painted with opacity a over white.
inline QColor over_white(QColor c, double a) {
  const auto mix = [a](int v) { return static_cast<int>(std::lround(v * a + 255 * (1 - a))); };
  return QColor(mix(c.red()), mix(c.green()), mix(c.blue()));
}

inline QString pdf_text(const QString& path) {
  QProcess p;
  p.start("pdftotext", {path, "-"});
  p.waitForFinished(10000);
  return QString::fromUtf8(p.readAllStandardOutput());
}

}  // namespace field_test
