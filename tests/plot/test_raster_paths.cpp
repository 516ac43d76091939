// Raster shortcuts against the plain paths they stand for: the same picture, pixel for pixel.

#include <gtest/gtest.h>

#include <QDir>
#include <cmath>
#include <limits>
#include <random>

#include "field_helpers.h"
#include "plot/band_raster.h"
#include "plot/colorbar.h"
#include "plot/contour.h"
#include "plot/export.h"
#include "plot/figure.h"

using namespace veltrano::plot;
using namespace field_test;

namespace {

int differing_pixels(const QImage& a, const QImage& b) {
  if (a.size() != b.size()) return a.width() * a.height() + 1;
  const QImage x = a.convertToFormat(QImage::Format_ARGB32),
               y = b.convertToFormat(QImage::Format_ARGB32);
  int n = 0;
  for (int r = 0; r < x.height(); ++r) {
    const auto* p = reinterpret_cast<const QRgb*>(x.constScanLine(r));
    const auto* q = reinterpret_cast<const QRgb*>(y.constScanLine(r));
    for (int c = 0; c < x.width(); ++c) n += p[c] != q[c];
  }
  return n;
}

struct BandCase {
  const char* name;
  std::function<double(double, double)> f;
  ContourProps props;
  double dpi;
};
void PrintTo(const BandCase& c, std::ostream* os) { *os << c.name; }

class FilledContourPaths : public ::testing::TestWithParam<BandCase> {};

}  // namespace

// The vector path of the band samples computes each value with the plain path's operations:
// every pixel the same, on smooth fields, holes, values exactly on levels and levels given.
TEST_P(FilledContourPaths, VectorSamplesPaintThePlainPicture) {
  const BandCase& c = GetParam();
  const Grid g = make_grid(97, 83, -6, 6, -5, 5, c.f);
  Figure fig(6, 4.5, 100);
  auto ax = fig.add_subplot();
  auto cf = contourf(*ax, g.x, g.y, g.z, c.props);
  colorbar(*ax, *cf);
  const bool was = set_band_raster_vector(false);
  const QImage plain = render_image(fig, {.dpi = c.dpi});
  set_band_raster_vector(true);
  const QImage vec = render_image(fig, {.dpi = c.dpi});
  set_band_raster_vector(was);
  if (!band_raster_vector()) GTEST_SKIP() << "no vector path on this processor";
  EXPECT_EQ(differing_pixels(plain, vec), 0);
  if (std::string(c.name) == "sincos") {
    QDir().mkpath(VELTRANO_ARTIFACT_DIR);
    vec.save(QString(VELTRANO_ARTIFACT_DIR) + "/filled_contours_vector_path.png");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Fields, FilledContourPaths,
    ::testing::Values(
        BandCase{"sincos",
                 [](double x, double y) { return std::sin(x) * std::cos(y); },
                 {.levels = 50},
                 230},
        // Integers on the levels themselves: every corner and many samples sit on an edge.
        BandCase{"integers_on_levels",
                 [](double x, double y) { return std::round(x) + std::round(y); },
                 {.level_values = {-11, -8, -5, -2, 0, 1, 4, 7, 10, 11}},
                 150},
        BandCase{"uniform_integers",
                 [](double x, double y) { return std::round(x * y / 3); },
                 {.levels = 12},
                 150},
        // Holes, and values beyond the levels, at half opacity.
        BandCase{"holes",
                 [](double x, double y) {
                   if (x * x + y * y < 4) return std::numeric_limits<double>::quiet_NaN();
                   return x > 5 ? std::numeric_limits<double>::infinity() : std::hypot(x, y);
                 },
                 {.levels = 9, .alpha = 0.5},
                 120},
        BandCase{"levels_beyond_the_data",
                 [](double x, double y) { return std::exp(-(x * x + y * y) / 8); },
                 {.level_values = {0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8}},
                 100}),
    [](const auto& info) { return std::string(info.param.name); });

// The bands of single values, uniform levels and given ones, at and beside every edge.
TEST(BandSampler, BandsOfValuesAtAndBesideTheLevels) {
  const std::vector<int> whole;
  const std::vector<double> uniform = {-1, -0.5, 0, 0.5, 1}, given = {0, 1, 10, 100};
  for (const auto* lv : {&uniform, &given}) {
    const BandSampler s(nullptr, 2, 2, *lv, whole);
    const int nb = static_cast<int>(lv->size()) - 1;
    for (int b = 0; b < nb; ++b) {
      const double lo = (*lv)[static_cast<size_t>(b)];
      EXPECT_EQ(s.band(lo), b);
      EXPECT_EQ(s.band(std::nextafter((*lv)[static_cast<size_t>(b) + 1], -INFINITY)), b);
      if (b > 0) {
        EXPECT_EQ(s.band(std::nextafter(lo, -INFINITY)), b - 1);
      }
    }
    EXPECT_EQ(s.band(lv->back()), nb - 1);  // the top edge closes the last band
    EXPECT_EQ(s.band(std::nextafter(lv->back(), INFINITY)), -1);
    EXPECT_EQ(s.band(std::nextafter(lv->front(), -INFINITY)), -1);
    EXPECT_EQ(s.band(std::nan("")), -1);
  }
}

// The PNG coder's own paths (rows by Up or Sub, codes made for the data, their lengths capped)
// decode to the picture, with and without alpha.
TEST(PngCoder, PicturesDecodeToThemselves) {
  std::mt19937 rng(11);
  std::uniform_int_distribution<int> byte(0, 255);
  // Cells of 7 px: every seventh row differs from the one above at every pixel.
  const auto cells = [&](QImage::Format f) {
    QImage img(601, 399, f);
    for (int cy = 0; cy < img.height(); cy += 7)
      for (int cx = 0; cx < img.width(); cx += 7) {
        const QRgb c =
            qRgba(byte(rng), byte(rng), byte(rng), f == QImage::Format_RGB32 ? 255 : byte(rng));
        for (int y = cy; y < std::min(cy + 7, img.height()); ++y)
          for (int x = cx; x < std::min(cx + 7, img.width()); ++x) img.setPixel(x, y, c);
      }
    return img;
  };
  // Nearly all zeros after filtering and a few hundred rare bytes: without a cap on the code
  // lengths the rare ones would need codes longer than the format allows.
  QImage sparse(1500, 1500, QImage::Format_RGB32);
  sparse.fill(Qt::white);
  for (int k = 0; k < 400; ++k)
    sparse.setPixel(byte(rng) * 5 + 7, byte(rng) * 5 + 3, qRgb(byte(rng), byte(rng), byte(rng)));
  const Grid g = make_grid(120, 90, -10, 10, -10, 10,
                           [](double x, double y) { return std::sin(x) * std::cos(y); });
  Figure fig(5, 4, 100);
  auto ax = fig.add_subplot();
  contourf(*ax, g.x, g.y, g.z, {.levels = 30});
  const QImage bands = render_image(fig, {.dpi = 200});
  for (const QImage& img :
       {cells(QImage::Format_RGB32), cells(QImage::Format_ARGB32), sparse, bands}) {
    const QImage back = QImage::fromData(encode_png(img));
    ASSERT_FALSE(back.isNull()) << img.width();
    const auto f = img.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32;
    EXPECT_EQ(back.convertToFormat(f), img.convertToFormat(f)) << img.width();
  }
}
