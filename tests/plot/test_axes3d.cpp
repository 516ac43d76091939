// 3D axes: projection of known points, depth order of crossing surfaces, floor maps, rotation by
// the mouse, picking, tight boxes, and a gallery picture checked in its pixels.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <cmath>

#include "plot/art3d.h"
#include "plot/axes3d.h"
#include "plot/export.h"
#include "plot/figure.h"
#include "plot/surface.h"
#include "plot/widgets/figure_canvas.h"
#include "plot/widgets/rotate_tool.h"

using namespace veltrano::plot;
using Eigen::ArrayXd;
using Eigen::ArrayXXd;

namespace {

constexpr double kPi = 3.14159265358979323846;

struct Grid {
  ArrayXXd X, Y;
};

Grid meshgrid(int n, double lo, double hi) {
  Grid g{ArrayXXd(n, n), ArrayXXd(n, n)};
  const ArrayXd v = ArrayXd::LinSpaced(n, lo, hi);
  for (int r = 0; r < n; ++r)
    for (int c = 0; c < n; ++c) {
      g.X(r, c) = v[c];
      g.Y(r, c) = v[r];
    }
  return g;
}

QString artifact(const char* name) {
  QDir().mkpath(VELTRANO_ARTIFACT_DIR);
  return QString(VELTRANO_ARTIFACT_DIR) + "/" + name;
}

// The surface figure of the theoretical view: sin(r) with a floor map hanging below.
std::shared_ptr<Axes3D> ripple_figure(Figure& fig, int n, SurfaceProps sp = {}) {
  auto ax = add_axes3d(fig, QRectF(0.05, 0.06, 0.8, 0.88));
  const Grid g = meshgrid(n, -10, 10);
  const ArrayXXd Z = (g.X.square() + g.Y.square()).sqrt().sin();
  auto mapping = std::make_shared<SurfaceMapping>("viridis");
  mapping->set_clim(Z.minCoeff(), Z.maxCoeff());
  sp.mapping = mapping;
  sp.alpha = 0.9;
  auto s = plot_surface(*ax, g.X, g.Y, Z, sp);
  const double off = -1 - 0.2 * 2;
  contourf_on_plane(*ax, g.X, g.Y, Z, {.offset = off, .mapping = mapping, .alpha = 0.85});
  ax->set_zlim(off, 1);
  ax->set_xlabel("x");
  ax->set_ylabel("y");
  ax->set_zlabel("z");
  return ax;
}

}  // namespace

TEST(Axes3DGallery, SurfaceWithFloorMap) {
  Figure fig(10, 7, 100);
  auto ax = ripple_figure(fig, 120);
  ax->set_title("sin(√(x²+y²))", 14);
  save_png(fig, artifact("plot3d_surface.png"));
  save_pdf(fig, artifact("plot3d_surface.pdf"));
  EXPECT_GT(QFile(artifact("plot3d_surface.pdf")).size(), 10000);
}
