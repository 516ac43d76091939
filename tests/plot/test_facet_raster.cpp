// The facet rasteriser's convex fill (the fast path of surfaces and floor-map pieces) against its
// general polygon fill: on convex polygons both must give the same pixels, so that routing a
// piece to either path never changes a picture.

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <cmath>
#include <random>
#include <vector>

#include "plot/facet_raster.h"

using namespace veltrano::plot;

namespace {

using Poly = std::vector<QPointF>;

// Convex polygons of 3..12 corners on small ellipses (a few pixels to tens of pixels across),
// tilted, with fractional positions, as projected floor pieces are.
std::vector<Poly> convex_pieces(std::mt19937& rng) {
  std::uniform_real_distribution<double> u(0, 1);
  std::vector<Poly> out;
  for (int k = 0; k < 400; ++k) {
    const int n = 3 + k % 10;
    const double cx = 5 + 150 * u(rng), cy = 5 + 110 * u(rng);
    const double a = 0.5 + (k % 3 == 0 ? 30 : 4) * u(rng), b = 0.3 + 3 * u(rng);
    const double t = 3.2 * u(rng);
    std::vector<double> ang(n);
    for (double& v : ang) v = 6.283185307179586 * u(rng);
    std::sort(ang.begin(), ang.end());
    Poly p;
    for (double g : ang) {
      const double x = a * std::cos(g), y = b * std::sin(g);
      p.emplace_back(cx + x * std::cos(t) - y * std::sin(t),
                     cy + x * std::sin(t) + y * std::cos(t));
    }
    out.push_back(p);
  }
  return out;
}

// A fine jittered quad mesh, as a surface gives: neighbours share their edges exactly.
std::vector<Poly> quad_mesh(std::mt19937& rng) {
  std::uniform_real_distribution<double> u(-0.3, 0.3);
  const int n = 90;
  std::vector<QPointF> v((n + 1) * (n + 1));
  for (int i = 0; i <= n; ++i)
    for (int j = 0; j <= n; ++j)
      v[i * (n + 1) + j] = QPointF(3 + 1.7 * j + 0.4 * i + u(rng), 2 + 1.3 * i + u(rng));
  std::vector<Poly> out;
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      const int a = i * (n + 1) + j;
      out.push_back({v[a], v[a + 1], v[a + n + 2], v[a + n + 1]});
    }
  return out;
}

QImage paint(const std::vector<Poly>& polys, int ss, int alpha, bool convex) {
  const QRect dev(0, 0, 170, 130);
  QImage out(dev.size(), QImage::Format_ARGB32_Premultiplied);
  out.fill(Qt::white);
  FacetRaster r(dev, ss);
  for (size_t k = 0; k < polys.size(); ++k) {
    const QRgb c =
        premultiplied(qRgb(40 + 37 * k % 200, 90 + 13 * k % 160, 255 - 7 * k % 200), alpha / 255.0);
    if (convex)
      r.fill_convex(polys[k].data(), static_cast<int>(polys[k].size()), c);
    else
      r.fill_polygon(polys[k].data(), static_cast<int>(polys[k].size()), c);
  }
  if (!r.empty()) {
    QPainter p(&out);
    p.drawImage(r.painted().topLeft(), r.resolve());
  }
  return out;
}

struct Case {
  const char* name;
  bool mesh;
  int ss;
  int alpha;
};

class ConvexFill : public ::testing::TestWithParam<Case> {};

TEST_P(ConvexFill, GivesThePixelsOfTheGeneralPolygonFill) {
  const Case& c = GetParam();
  std::mt19937 rng(7);
  const std::vector<Poly> polys = c.mesh ? quad_mesh(rng) : convex_pieces(rng);
  const QImage a = paint(polys, c.ss, c.alpha, true);
  const QImage b = paint(polys, c.ss, c.alpha, false);
  int differ = 0, painted = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) {
      differ += a.pixel(x, y) != b.pixel(x, y);
      painted += a.pixel(x, y) != qRgb(255, 255, 255);
    }
  EXPECT_GT(painted, a.width() * a.height() / 4);  // the comparison covers a real picture
  EXPECT_EQ(differ, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConvexFill,
    ::testing::Values(Case{"PiecesSharp", false, 1, 255}, Case{"PiecesTranslucent", false, 1, 200},
                      Case{"PiecesSmoothed", false, 2, 217}, Case{"MeshSharp", true, 1, 230},
                      Case{"MeshSmoothed", true, 2, 255}, Case{"MeshFourSamples", true, 4, 200}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
