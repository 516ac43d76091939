// Faults a new user saw in figures, each pinned by its picture: depth order of surfaces in views
// along an axis, mathematics in 3D labels, crowded 3D tick numbers.

#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QStyle>
#include <QTemporaryDir>
#include <cmath>

#include "plot/axes3d.h"
#include "plot/colorbar.h"
#include "plot/contour.h"
#include "plot/export.h"
#include "plot/figure.h"
#include "plot/line.h"
#include "plot/polar_axes.h"
#include "plot/quiver.h"
#include "plot/streamplot.h"
#include "plot/surface.h"
#include "plot/widgets/navigation_toolbar.h"

using namespace veltrano::plot;
using Eigen::ArrayXd;
using Eigen::ArrayXXd;

namespace {

constexpr double kHalfPi = 1.57079632679489661923;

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

QString artifact(const QString& name) {
  QDir().mkpath(VELTRANO_ARTIFACT_DIR);
  return QString(VELTRANO_ARTIFACT_DIR) + "/" + name;
}

int channel_gap(QRgb a, QRgb b) {
  return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                   std::abs(qBlue(a) - qBlue(b))});
}

}  // namespace

// Seen along the x axis, a surface symmetric in y is a mirror image of itself about the middle
// of the box; a far facet painted over a near one shows as a streak on one side only.
TEST(SurfaceDepthOrder, ViewsAlongAnAxisShowNoStreaks) {
  for (const double azim : {0.0, 180.0, 90.0, -90.0}) {
    for (const bool persp : {true, false}) {
      SCOPED_TRACE(testing::Message() << "azimuth " << azim << (persp ? " persp" : " ortho"));
      Figure fig(6, 6, 100);
      auto ax = fig.add_axes<Axes3D>(QRectF(0.05, 0.05, 0.9, 0.9));
      const Grid g = meshgrid(41, -6, 6);
      const ArrayXXd Z = (g.X.square() + g.Y.square()).sqrt().sin();
      plot_surface(*ax, g.X, g.Y, Z, {.cmap = "viridis", .shade = false});
      ax->set_proj_type(persp ? "persp" : "ortho");
      ax->view_init(25, azim);
      ax->set_panes_visible(false);
      ax->set_axis_visible(false);
      const QImage img = render_image(fig).convertToFormat(QImage::Format_RGB32);
      img.save(artifact(QString("surface_axis_view_%1_%2.png").arg(azim).arg(persp)));
      const int w = img.width();
      int bad = 0, painted = 0;
      for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < w / 2; ++x) {
          const QRgb a = img.pixel(x, y), b = img.pixel(w - 1 - x, y);
          if (a != 0xffffffffu) ++painted;
          if (channel_gap(a, b) > 60) ++bad;
        }
      EXPECT_GT(painted, 20000);
      EXPECT_LT(bad, painted / 2000) << bad << " of " << painted << " pixels unlike their mirror";
    }
  }
}

namespace {

struct Word {
  QString text;
  QRectF box;
};

// The words of a PDF with their boxes (points), as pdftotext reads them.
std::vector<Word> pdf_words(const QString& pdf) {
  QProcess p;
  p.start("pdftotext", {"-bbox", pdf, "-"});
  if (!p.waitForFinished(10000)) return {};
  const QString html = QString::fromUtf8(p.readAllStandardOutput());
  static const QRegularExpression re(
      "<word xMin=\"([-0-9.]+)\" yMin=\"([-0-9.]+)\" xMax=\"([-0-9.]+)\" yMax=\"([-0-9.]+)\">"
      "([^<]*)</word>");
  std::vector<Word> out;
  for (auto it = re.globalMatch(html); it.hasNext();) {
    const auto m = it.next();
    out.push_back(
        {m.captured(5), QRectF(QPointF(m.captured(1).toDouble(), m.captured(2).toDouble()),
                               QPointF(m.captured(3).toDouble(), m.captured(4).toDouble()))});
  }
  return out;
}

}  // namespace

// Axis labels of 3D axes are set as mathematics, as titles and every 2D text are: on screen
// (no dollar painted) and in the PDF (the Greek letter is text).
TEST(Axes3DText, AxisLabelsSetTheirMathematics) {
  Figure fig(6, 5, 100);
  auto ax = fig.add_axes<Axes3D>(QRectF(0.1, 0.1, 0.8, 0.8));
  const Grid g = meshgrid(11, -1, 1);
  plot_surface(*ax, g.X, g.Y, g.X * g.Y, {.cmap = "viridis"});
  ax->set_xlabel("$x$ (Å)");
  ax->set_ylabel("$y_0$");
  ax->set_zlabel("$\\Psi$");
  render_image(fig).save(artifact("axes3d_math_labels.png"));
  QTemporaryDir dir;
  const QString pdf = dir.filePath("labels.pdf");
  save_pdf(fig, pdf);
  QString all;
  for (const Word& w : pdf_words(pdf)) all += w.text + " ";
  ASSERT_FALSE(all.isEmpty()) << "pdftotext gave nothing";
  EXPECT_FALSE(all.contains('$')) << all.toStdString();
  EXPECT_FALSE(all.contains("Psi")) << all.toStdString();
  EXPECT_TRUE(all.contains(QString::fromUtf8("Ψ"))) << all.toStdString();
  EXPECT_TRUE(all.contains(QString::fromUtf8("(Å)"))) << all.toStdString();
}

// In views along an axis, or from straight above, numbers and labels of the three axes never
// lie on each other.
TEST(Axes3DText, TickNumbersAndLabelsDoNotCollideInAxisViews) {
  const struct {
    double elev, azim;
  } views[] = {{30, 0}, {30, 90}, {30, 180}, {30, -90}, {0, 0}, {0, -90}, {90, -90}, {-30, 0}};
  for (const auto& v : views) {
    for (const bool persp : {true, false}) {
      SCOPED_TRACE(testing::Message()
                   << "elev " << v.elev << " azim " << v.azim << (persp ? " persp" : " ortho"));
      Figure fig(6, 5, 100);
      auto ax = fig.add_axes<Axes3D>(QRectF(0.1, 0.1, 0.8, 0.8));
      const Grid g = meshgrid(11, 0, 2);
      plot_surface(*ax, g.X, g.Y, g.X - g.Y, {.cmap = "viridis"});
      ax->set_xlabel("$x$");
      ax->set_ylabel("$y$");
      ax->set_zlabel("$z$");
      ax->set_proj_type(persp ? "persp" : "ortho");
      ax->view_init(v.elev, v.azim);
      QTemporaryDir dir;
      const QString pdf = dir.filePath("ticks.pdf");
      save_pdf(fig, pdf);
      const std::vector<Word> words = pdf_words(pdf);
      ASSERT_GE(words.size(), 3u);
      for (size_t i = 0; i < words.size(); ++i)
        for (size_t j = i + 1; j < words.size(); ++j) {
          const QRectF a = words[i].box.adjusted(0.5, 0.5, -0.5, -0.5);
          EXPECT_FALSE(a.intersects(words[j].box.adjusted(0.5, 0.5, -0.5, -0.5)))
              << "\"" << words[i].text.toStdString() << "\" over \"" << words[j].text.toStdString()
              << "\"";
        }
      if (v.elev == 30 && v.azim == 0 && persp)
        render_image(fig).save(artifact("axes3d_ticks_azim0.png"));
    }
  }
}

namespace {

// The field of two opposite point charges at (±1, 0), coloured by its magnitude.
std::shared_ptr<Streamplot> dipole_streams(Axes& ax) {
  const int n = 60;
  const ArrayXd x = ArrayXd::LinSpaced(n, -3, 3), y = x;
  ArrayXXd U(n, n), V(n, n);
  for (int r = 0; r < n; ++r)
    for (int c = 0; c < n; ++c) {
      const double X = x[c], Y = y[r];
      const double r1 = std::pow((X - 1) * (X - 1) + Y * Y, 1.5);
      const double r2 = std::pow((X + 1) * (X + 1) + Y * Y, 1.5);
      U(r, c) = (X - 1) / r1 - (X + 1) / r2;
      V(r, c) = Y / r1 - Y / r2;
    }
  const ArrayXXd M = (U.square() + V.square()).sqrt();
  StreamProps p;
  p.cmap = "plasma";
  p.linewidth = 1.5;
  p.options.density = 1.2;
  return streamplot(ax, x, y, U, V, M, p);
}

}  // namespace

// Each head takes the colour of its line where it sits (points crowd near a charge, so the
// middle point of a line is not the middle of its length), and is large enough to read, in
// points at any dpi.
TEST(StreamHeads, ColouredWhereTheySitAndReadableAtAnyDpi) {
  Figure fig(6.4, 4.8, 100);
  auto ax = fig.add_subplot();
  auto s = dipole_streams(*ax);
  const QImage img = render_image(fig);
  img.save(artifact("stream_heads_dipole.png"));
  std::vector<double> at;
  const auto heads = s->arrow_polygons(fig.dpi(), &at);
  ASSERT_EQ(heads.size(), s->lines().size());
  size_t checked = 0;
  for (size_t i = 0; i < heads.size(); ++i) {
    if (heads[i].isEmpty()) continue;
    QPointF c(0, 0);
    for (const QPointF& q : heads[i]) c += q / 3.0;
    if (!ax->rect_pixels().adjusted(4, 4, -4, -4).contains(c)) continue;
    const QRgb want = s->color_mapping()->color(at[i]).rgb();
    const QRgb got = img.pixel(static_cast<int>(c.x()), static_cast<int>(c.y()));
    EXPECT_LE(channel_gap(want, got), 40) << "head " << i << " at " << c.x() << ", " << c.y();
    ++checked;
  }
  EXPECT_GT(checked, 20u);
  for (const double dpi : {100.0, 300.0}) {
    const auto hs = s->arrow_polygons(dpi);
    const QPolygonF& h = hs.front();
    const double len_pt =
        std::max(QLineF(h[0], h[1]).length(), QLineF(h[0], h[2]).length()) * 72 / dpi;
    const double width_pt = QLineF(h[1], h[2]).length() * 72 / dpi;
    EXPECT_GE(len_pt, 7) << dpi;
    EXPECT_GE(width_pt, 6) << dpi;
  }
}

// Dense arrows (a 40 × 40 grid in a small mosaic panel) are still solid arrows: their shafts
// cover whole pixels instead of greying them as hairlines.
TEST(QuiverDense, ArrowsInASmallPanelAreNotHairlines) {
  Figure fig(2.5, 2.5, 100);
  auto ax = fig.add_axes(QRectF(0.1, 0.1, 0.8, 0.8));
  const int n = 40;
  const ArrayXd x = ArrayXd::LinSpaced(n, 0, n - 1), y = x;
  quiver(*ax, x, y, ArrayXXd::Ones(n, n), ArrayXXd::Constant(n, n, 0.3), {}, {.color = "black"});
  const QImage img = render_image(fig).convertToFormat(QImage::Format_RGB32);
  img.save(artifact("quiver_dense.png"));
  int dark = 0;
  const QRect r = ax->rect_pixels().toAlignedRect();
  for (int py = r.top(); py < r.bottom(); ++py)
    for (int px = r.left(); px < r.right(); ++px) dark += qGray(img.pixel(px, py)) < 90;
  EXPECT_GT(dark, n * n) << "dark pixels: " << dark;
}

// A colour bar's numbers are as large as its axes' numbers, also when those are restyled after
// the bar is made (the style tab's font size).
TEST(ColorbarTicks, NumbersAsLargeAsTheAxesNumbers) {
  Figure fig(6, 4, 100);
  auto ax = fig.add_subplot();
  const Grid g = meshgrid(30, -2, 2);
  auto cs = contour(*ax, g.X.row(0).transpose(), g.Y.col(0), g.X * g.Y, {});
  colorbar(*ax, *cs);
  ax->tick_params(std::nullopt, 14);
  QTemporaryDir dir;
  const QString pdf = dir.filePath("bar.pdf");
  save_pdf(fig, pdf);
  render_image(fig).save(artifact("colorbar_tick_size.png"));
  double lo = INFINITY, hi = 0;
  size_t numbers = 0;
  for (const Word& w : pdf_words(pdf)) {
    bool ok = false;
    QString t = w.text;
    t.replace(QChar(0x2212), '-').toDouble(&ok);
    if (!ok) continue;
    ++numbers;
    lo = std::min(lo, w.box.height());
    hi = std::max(hi, w.box.height());
  }
  EXPECT_GT(numbers, 10u);
  EXPECT_LT(hi / lo, 1.05) << lo << " to " << hi;
}

// The toolbar's "back to the original view" shows a house, not the style's folder.
TEST(ToolbarIcons, HomeIsAHouseNotAFolder) {
  NavigationToolbar tb(nullptr);
  const QImage home = tb.action_home()->icon().pixmap(32, 32).toImage();
  home.save(artifact("toolbar_home.png"));
  const QImage folder = tb.style()->standardIcon(QStyle::SP_DirHomeIcon).pixmap(32, 32).toImage();
  EXPECT_NE(home.convertToFormat(QImage::Format_ARGB32),
            folder.convertToFormat(QImage::Format_ARGB32));
  // The roof's apex at the top middle, nothing in the top corners.
  const auto ink = [&](int x, int y) { return qAlpha(home.pixel(x, y)) > 128; };
  bool apex = false;
  for (int y = 2; y < 7; ++y) apex = apex || ink(16, y);
  EXPECT_TRUE(apex);
  EXPECT_FALSE(ink(1, 1));
  EXPECT_FALSE(ink(30, 1));
}

// A rectangle zooms a 3D view: the floor point under its centre becomes the box's centre and the
// limits narrow by the rectangle's share of the box.
TEST(Axes3DZoom, ARectangleNarrowsTheLimitsAboutTheFloorPointUnderIt) {
  Figure fig(6, 6, 100);
  auto ax = fig.add_axes<Axes3D>(QRectF(0.1, 0.1, 0.8, 0.8));
  ax->set_xlim(-4, 4);
  ax->set_ylim(-4, 4);
  ax->set_zlim(0, 2);
  ax->view_init(90, -90);
  ax->set_proj_type("ortho");
  const QPointF at = ax->project(1, 2, 0);
  const QRectF r = ax->rect_pixels();
  const QRectF box(at - QPointF(r.width() / 8, r.height() / 8),
                   QSizeF(r.width() / 4, r.height() / 4));
  ax->zoom_to_rect(box);
  const auto [x0, x1] = ax->get_xlim();
  const auto [y0, y1] = ax->get_ylim();
  const auto [z0, z1] = ax->get_zlim();
  EXPECT_NEAR(0.5 * (x0 + x1), 1, 1e-6);
  EXPECT_NEAR(0.5 * (y0 + y1), 2, 1e-6);
  EXPECT_NEAR(x1 - x0, 2, 1e-9);
  EXPECT_NEAR(y1 - y0, 2, 1e-9);
  EXPECT_NEAR(z1 - z0, 0.5, 1e-9);
  // A click without a rectangle leaves the view alone.
  const ViewState v = ax->view();
  ax->zoom_to_rect(QRectF(at, QSizeF(2, 2)));
  EXPECT_EQ(ax->view(), v);
}

// A horizontal colour bar lies below its axes, values rising from left to right, its numbers
// below it, clear of the axes' own numbers and label.
TEST(ColorbarHorizontal, BelowTheAxesValuesLeftToRight) {
  for (const bool bands : {false, true}) {
    SCOPED_TRACE(bands ? "filled contours" : "image");
    Figure fig(6, 5, 100);
    auto ax = fig.add_subplot();
    const Grid g = meshgrid(30, 0, 1);
    auto cs = contourf(*ax, g.X.row(0).transpose(), g.Y.col(0), g.X, {});
    ax->set_xlabel("posição x");
    const ColorbarProps props{.orientation = "horizontal", .label = "valor"};
    auto bar = bands ? colorbar(*ax, *cs, props)
                     : colorbar(*ax, std::make_shared<ColorMapping>("viridis"), props);
    EXPECT_TRUE(bar->horizontal());
    const QImage img = render_image(fig).convertToFormat(QImage::Format_RGB32);
    img.save(artifact(QString("colorbar_horizontal_%1.png").arg(bands)));
    const QRectF b = bar->rect_pixels(), a = ax->rect_pixels();
    EXPECT_GT(b.width(), 3 * b.height());
    EXPECT_GT(b.top(), a.bottom());
    const QColor left = img.pixelColor(QPoint(int(b.left() + 3), int(b.center().y())));
    const QColor right = img.pixelColor(QPoint(int(b.right() - 3), int(b.center().y())));
    EXPECT_LT(left.lightness(), right.lightness());  // viridis: dark to light
    QTemporaryDir dir;
    const QString pdf = dir.filePath("h.pdf");
    save_pdf(fig, pdf);
    const double s = 72.0 / fig.dpi();
    bool label_seen = false;
    for (const Word& w : pdf_words(pdf)) {
      if (w.text == QString::fromUtf8("posição")) {
        label_seen = true;
        EXPECT_LT(w.box.bottom(), b.top() * s) << "the axes' label runs into the bar";
      }
      if (w.text == "valor") EXPECT_GT(w.box.top(), b.bottom() * s);
    }
    EXPECT_TRUE(label_seen);
  }
  Figure fig(6, 5, 100);
  auto ax = fig.add_subplot();
  EXPECT_THROW(
      colorbar(*ax, std::make_shared<ColorMapping>("viridis"), {.orientation = "diagonal"}),
      PlotError);
}

// On polar axes two points of one radius at different angles are joined along the circle, not by
// the chord; markers stay on the points.
TEST(PolarLines, PointsAtDifferentAnglesAreJoinedByArcs) {
  Figure fig(5, 5, 100);
  auto ax = fig.add_subplot<PolarAxes>();
  ax->set_rlim(0, 1.2);
  ArrayXd th(3), r(3);
  th << 0, kHalfPi, kHalfPi * 2;
  r << 1, 1, 0.5;
  plot(*ax, th, r, {.color = "red", .linewidth = 2});
  const QImage img = render_image(fig).convertToFormat(QImage::Format_RGB32);
  img.save(artifact("polar_arcs.png"));
  const auto red = [&](double t, double rad) {
    const QPointF q = ax->to_pixels(QPointF(t, rad), Coords::Data);
    const QRgb c = img.pixel(static_cast<int>(q.x()), static_cast<int>(q.y()));
    return qRed(c) > 200 && qGreen(c) < 90 && qBlue(c) < 90;
  };
  EXPECT_TRUE(red(kHalfPi / 2, 1));                // on the arc
  EXPECT_FALSE(red(kHalfPi / 2, std::sqrt(0.5)));  // the chord's middle
  EXPECT_TRUE(red(kHalfPi * 1.5, 0.75));           // the spiral's middle
}
