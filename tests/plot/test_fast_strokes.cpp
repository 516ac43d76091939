// The raster shortcuts for dense lines: markers copied from a stamp and dashed runs stripped of
// vertices that change nothing must paint what the plain QPainter calls paint.

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <cmath>
#include <random>

#include "plot/export.h"
#include "plot/figure.h"
#include "plot/line.h"
#include "plot/render.h"
#include "plot/thin_stroke.h"

using namespace veltrano::plot;
using Eigen::ArrayXd;

namespace {

// Equal ink sums can hide ink that moved to another place, and one wrong pixel hardly moves a sum,
// so the tests bound both the ratio of the sums and max_channel.
struct Diff {
  double ink_a = 0, ink_b = 0;  // summed darkness
  int max_channel = 0;          // largest difference of one channel
};

// The loops run over a's size, so b must have the same one. 765 is three channels of 255: a white
// pixel adds nothing and a black one 765, which makes the sums measure only what was drawn on the
// white ground.
Diff compare(const QImage& a, const QImage& b) {
  Diff d;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) {
      const QColor ca = a.pixelColor(x, y), cb = b.pixelColor(x, y);
      d.ink_a += 765 - ca.red() - ca.green() - ca.blue();
      d.ink_b += 765 - cb.red() - cb.green() - cb.blue();
      d.max_channel =
          std::max({d.max_channel, std::abs(ca.red() - cb.red()), std::abs(ca.green() - cb.green()),
                    std::abs(ca.blue() - cb.blue())});
    }
  return d;
}

// The largest distance between the ink centres of the two images over the columns where both
// have ink.
double centre_shift(const QImage& a, const QImage& b) {
  double worst = 0;
  for (int x = 0; x < a.width(); ++x) {
    // Darkness-weighted mean row of each image: black pixels at rows 10 and 11 give wa = 510 and
    // sa = 5355, a centre of 10.5.
    double wa = 0, sa = 0, wb = 0, sb = 0;
    for (int y = 0; y < a.height(); ++y) {
      const double da = 255 - qGray(a.pixel(x, y)), db = 255 - qGray(b.pixel(x, y));
      wa += da;
      sa += da * y;
      wb += db;
      sb += db * y;
    }
    // A column counts only when both images hold more than 400 of darkness there: one black pixel
    // (255) is too little, two (510) are enough. This keeps faint edge pixels from giving wild
    // centres, and the divisors above zero.
    if (wa > 400 && wb > 400) worst = std::max(worst, std::abs(sa / wa - sb / wb));
  }
  return worst;
}

// A new QImage holds undefined pixels, so the fill is needed before any ink can be summed.
QImage white(int w, int h) {
  QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::white);
  return img;
}

}  // namespace

// Both painters get the same random centres in the same order, so translucent overlaps blend alike
// and any difference comes from the stamping itself.
TEST(FastStrokes, StampedMarkersMatchPaintedOnes) {
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> u(10, 290);
  for (Marker m :
       {Marker::Circle, Marker::Square, Marker::TriangleDown, Marker::Plus, Marker::Star}) {
    const MarkerShape shape = marker_shape(m, 8.0);
    const QColor face(41, 128, 185, 150), edge(41, 128, 185, 150);
    QImage painted = white(300, 300), stamped = white(300, 300);
    QPainter pp(&painted), sp(&stamped);
    pp.setRenderHint(QPainter::Antialiasing);
    sp.setRenderHint(QPainter::Antialiasing);
    // The stamps take the painter's hints here, so antialiasing has to be switched on before this
    // line.
    MarkerStamps stamps(shape, face, edge, 1.0, sp.renderHints());
    for (int i = 0; i < 60; ++i) {
      const QPointF at(u(rng), u(rng));
      draw_marker(pp, shape, at, face, edge, 1.0);
      stamps.draw(sp, at);
    }
    pp.end();
    sp.end();
    const Diff d = compare(painted, stamped);
    ASSERT_GT(d.ink_a, 0) << marker_name(m);
    // The same ink within a percent; pixels differ only at antialiased edges (≤ 1/8 px shift).
    EXPECT_NEAR(d.ink_b / d.ink_a, 1.0, 0.01) << marker_name(m);
    EXPECT_LT(d.max_channel, 110) << marker_name(m);
  }
}

// The reference is the same figure rendered with the line hidden, then stroked over by a plain
// QPainter. Background and axes area are thus identical, and only the way the dashes are painted
// can differ.
TEST(FastStrokes, DenseDashedLineLooksAsThePlainStroke) {
  Figure fig(6, 4, 100);
  auto ax = fig.add_axes(QRectF(0.1, 0.1, 0.8, 0.8));
  ax->set_xlim(0, 10);
  ax->set_ylim(-1.2, 1.2);
  ax->set_axis_visible(false);
  // The axes are 480 px wide, so 5000 points put about ten in each pixel column, dense enough for
  // vertices to be superfluous.
  const ArrayXd x = ArrayXd::LinSpaced(5000, 0, 10);
  const ArrayXd y = (x * 1.7).sin() * (-x / 8).exp();
  for (const char* style : {"--", ":", "-."}) {
    auto line =
        veltrano::plot::plot(*ax, x, y, {.color = "black", .linewidth = 1.5, .linestyle = style});
    const QImage fast = render_image(fig).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    line->set_visible(false);
    QImage plain = render_image(fig).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    {
      QPainter p(&plain);
      p.setRenderHint(QPainter::Antialiasing);
      p.setClipRect(ax->rect_pixels());
      p.setPen(make_pen(QColor("black"), 1.5 * fig.dpi() / 72.0, parse_linestyle(style)));
      std::vector<QPointF> pts;
      for (Eigen::Index i = 0; i < x.size(); ++i)
        pts.push_back(ax->to_pixels({x[i], y[i]}, Coords::Data));
      p.drawPolyline(pts.data(), static_cast<int>(pts.size()));
    }
    const Diff d = compare(plain, fast);
    ASSERT_GT(d.ink_a, 0) << style;
    EXPECT_NEAR(d.ink_b / d.ink_a, 1.0, 0.02) << style;
    EXPECT_LT(centre_shift(plain, fast), 1.0) << style;
    ax->remove_artist(line.get());
  }
}

namespace {

struct ThinCase {
  const char* name;
  std::vector<QPointF> pts;
  double width;  // pen width before the painter's scale
  double scale;  // the painter's scale (an export at another dpi)
  Qt::PenCapStyle cap;
};

// A baseline at y = 150 with two peaks that rise towards smaller y: at x = 120 the curve reaches
// about 150 - 100 - 1 = 49. The fixed seed repeats the same points on each call, and n must be at
// least 2 because the step divides by n - 1.
std::vector<QPointF> spectrum(int n, double noise) {
  std::mt19937 rng(11);
  std::normal_distribution<double> g(0, noise);
  std::vector<QPointF> pts;
  for (int i = 0; i < n; ++i) {
    const double x = 10 + 280.0 * i / (n - 1);
    const double y = 150 - 100 / (1 + std::pow((x - 120) / 8, 2)) -
                     40 / (1 + std::pow((x - 210) / 15, 2)) + g(rng);
    pts.emplace_back(x, y);
  }
  return pts;
}

// Each step moves 11 across and at least 100 up or down, so the two edges at a turn nearly fold
// onto each other.
std::vector<QPointF> zigzag() {
  std::vector<QPointF> pts;
  for (int i = 0; i < 25; ++i) pts.emplace_back(15 + 11.0 * i, i % 2 ? 40 : 140 + i);
  return pts;
}

}  // namespace

class ThinStrokes : public testing::TestWithParam<ThinCase> {};

// The distance-painted line against Qt's stroke of the same polyline: the same ink within 1.5 %,
// and pixels differing only a little at antialiased edges.
TEST_P(ThinStrokes, LookAsQtsStroke) {
  const ThinCase& c = GetParam();
  const int w = static_cast<int>(300 * c.scale), h = static_cast<int>(200 * c.scale);
  QImage ref = white(w, h), got = white(w, h);
  QPen pen(QColor(31, 119, 180), c.width);
  pen.setJoinStyle(Qt::RoundJoin);
  pen.setCapStyle(c.cap);
  // Both images get the same scale, clip and pen, and differ only in the call that draws. A
  // refusal by stroke_thin_polyline ends the test here, before a blank image is compared.
  for (QImage* img : {&ref, &got}) {
    QPainter p(img);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(c.scale, c.scale);
    p.setClipRect(QRectF(5.5, 5.5, 289, 189));
    p.setPen(pen);
    if (img == &ref)
      p.drawPolyline(c.pts.data(), static_cast<int>(c.pts.size()));
    else
      ASSERT_TRUE(stroke_thin_polyline(p, c.pts.data(), c.pts.size(), pen)) << c.name;
  }
  // Saved before the checks, so the pictures are there to look at when one fails.
  ref.save(QString(VELTRANO_ARTIFACT_DIR) + "/plot_thin_" + c.name + "_reference.png");
  got.save(QString(VELTRANO_ARTIFACT_DIR) + "/plot_thin_" + c.name + ".png");
  const Diff d = compare(ref, got);
  ASSERT_GT(d.ink_a, 0);
  EXPECT_NEAR(d.ink_b / d.ink_a, 1.0, 0.015) << c.name;
  // Pixels that differ by more than a sixth of the range: a few at the tips of sharp peaks.
  int inked = 0, differ = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const QColor a = ref.pixelColor(x, y), b = got.pixelColor(x, y);
      inked += a != QColor(Qt::white);
      differ += std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()),
                          std::abs(a.blue() - b.blue())}) > 42;
    }
  // One pixel in 200 inked ones may differ: 800 inked pixels allow at most 4. The + 1 lets a
  // perfect match pass even with fewer than 200 inked.
  EXPECT_LT(differ, inked / 200 + 1) << c.name;
  EXPECT_LT(d.max_channel, 100) << c.name;
  EXPECT_LT(centre_shift(ref, got), 0.15) << c.name;
}

// Both ends lie well inside the clip, so the shape of the caps shows in the comparison.
std::vector<QPointF> wave() {
  std::vector<QPointF> pts;
  for (int i = 0; i < 80; ++i) pts.emplace_back(15 + 3.4 * i, 100 + 60 * std::sin(i * 0.12));
  return pts;
}

// The last case scales the painter by 3, which makes the 1.67 pen about 5 device pixels wide.
// Names serve as test suffixes and file names, so they must stay unique and use only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, ThinStrokes,
    testing::Values(ThinCase{"dense_spectrum", spectrum(2000, 0), 1.67, 1, Qt::SquareCap},
                    ThinCase{"square_ends", wave(), 3.0, 1, Qt::SquareCap},
                    ThinCase{"round_ends", wave(), 2.0, 1, Qt::RoundCap},
                    ThinCase{"flat_ends", wave(), 1.5, 1, Qt::FlatCap},
                    ThinCase{"export_300dpi", spectrum(2000, 0), 1.67, 3, Qt::SquareCap}),
    [](const testing::TestParamInfo<ThinCase>& i) { return std::string(i.param.name); });

// The first call is the control: a plain line that is accepted. Each later one changes a single
// trait of the pen, the points or the painter, so a refusal can be put down to that trait alone.
TEST(ThinStrokesPath, LeavesWhatItDoesNotDrawToTheStroker) {
  QImage img = white(50, 50);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  const std::vector<QPointF> pts{{5, 5}, {40, 30}};
  QPen pen(Qt::black, 1.5);
  pen.setJoinStyle(Qt::RoundJoin);
  EXPECT_TRUE(stroke_thin_polyline(p, pts.data(), pts.size(), pen));
  QPen dashed = pen;
  dashed.setStyle(Qt::DashLine);
  EXPECT_FALSE(stroke_thin_polyline(p, pts.data(), pts.size(), dashed));
  QPen translucent = pen;
  translucent.setColor(QColor(0, 0, 0, 100));
  EXPECT_FALSE(stroke_thin_polyline(p, pts.data(), pts.size(), translucent));
  QPen wide = pen;
  wide.setWidthF(kThinStrokeMaxWidth + 1);
  EXPECT_FALSE(stroke_thin_polyline(p, pts.data(), pts.size(), wide));
  const std::vector<QPointF> sharp = zigzag();  // two edges in a pixel at each turn
  EXPECT_FALSE(stroke_thin_polyline(p, sharp.data(), sharp.size(), pen));
  QPen hair = pen;
  hair.setWidthF(0.8);  // the engine's own hairline
  EXPECT_FALSE(stroke_thin_polyline(p, pts.data(), pts.size(), hair));
  // The rotation stays on the painter, so this check has to come last.
  p.rotate(10);
  EXPECT_FALSE(stroke_thin_polyline(p, pts.data(), pts.size(), pen));
}
