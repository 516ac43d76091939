// 3D axes: projection of known points, depth order of crossing surfaces, floor maps, rotation by
// the mouse, picking, tight boxes, and a gallery picture checked in its pixels.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPicture>
#include <QTest>
#include <cmath>

#include "plot/art3d.h"
#include "plot/axes3d.h"
#include "plot/colorbar.h"
#include "plot/export.h"
#include "plot/figure.h"
#include "plot/line.h"
#include "plot/patches.h"
#include "plot/polar_axes.h"
#include "plot/surface.h"
#include "plot/text.h"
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
  auto ax = fig.add_axes<Axes3D>(QRectF(0.05, 0.06, 0.8, 0.88));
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
  colorbar(*ax, *s, {.shrink = 0.5});
  ax->set_xlabel("x");
  ax->set_ylabel("y");
  ax->set_zlabel("z");
  return ax;
}

}  // namespace

// The colour of the figure at a pixel, rendered as the canvas does.
QColor pixel_at(const QImage& img, QPointF px) {
  return img.pixelColor(static_cast<int>(std::floor(px.x())), static_cast<int>(std::floor(px.y())));
}

bool near_color(const QColor& a, const QColor& b, int tol) {
  return std::abs(a.red() - b.red()) <= tol && std::abs(a.green() - b.green()) <= tol &&
         std::abs(a.blue() - b.blue()) <= tol;
}

TEST(Axes3DProjection, KnownViewsPutKnownPointsWhereExpected) {
  Figure fig(6, 6, 100);
  auto ax = fig.add_axes<Axes3D>(QRectF(0.1, 0.1, 0.8, 0.8));
  ax->set_xlim(0, 2);
  ax->set_ylim(-1, 1);
  ax->set_zlim(10, 20);
  ax->set_proj_type("ortho");
  const QPointF c = ax->rect_pixels().center();
  // From +x (elevation 0, azimuth 0): y runs to the right, z up, x along the line of sight.
  ax->view_init(0, 0);
  for (double x : {0.0, 1.0, 2.0}) {
    const QPointF q = ax->project(x, 0, 15);
    EXPECT_NEAR(q.x(), c.x(), 1e-9);
    EXPECT_NEAR(q.y(), c.y(), 1e-9);
  }
  EXPECT_GT(ax->project(1, 1, 15).x(), c.x() + 10);
  EXPECT_LT(ax->project(1, 0, 20).y(), c.y() - 10);
  // From above with azimuth -90: x to the right, y up, as a flat plot.
  ax->view_init(90, -90);
  EXPECT_NEAR(ax->project(2, 0, 15).y(), c.y(), 1e-9);
  EXPECT_GT(ax->project(2, 0, 15).x(), c.x() + 10);
  EXPECT_NEAR(ax->project(1, 1, 12).x(), c.x(), 1e-9);
  EXPECT_LT(ax->project(1, 1, 12).y(), c.y() - 10);
  // The matrix is the one the axes draw with: its normalised coordinates span the box.
  ax->view_init(25, 40);
  for (bool persp : {false, true}) {
    ax->set_proj_type(persp ? "persp" : "ortho");
    const Eigen::Matrix4d M = ax->view_projection();
    const QRectF r = ax->rect_pixels();
    for (auto [x, y, z] :
         {std::array{0.0, -1.0, 10.0}, std::array{2.0, 1.0, 20.0}, std::array{0.7, 0.2, 13.0}}) {
      const Eigen::Vector4d h = M * Eigen::Vector4d(x, y, z, 1);
      const double u = h[0] / h[3], v = h[1] / h[3];
      EXPECT_LE(std::abs(u), 1.0);
      EXPECT_LE(std::abs(v), 1.0);
      const QPointF q = ax->project(x, y, z);
      EXPECT_NEAR(q.x(), r.left() + (u + 1) / 2 * r.width(), 1e-9);
      EXPECT_NEAR(q.y(), r.bottom() - (v + 1) / 2 * r.height(), 1e-9);
      // Pointer positions read back as the floor point under them.
      const QPointF back = ax->pixels_to_data(ax->data_to_pixels(QPointF(x, y)));
      EXPECT_NEAR(back.x(), x, 1e-9);
      EXPECT_NEAR(back.y(), y, 1e-9);
    }
  }
}

TEST(Axes3DProjection, PerspectiveMakesTheNearSideLarger) {
  Figure fig(6, 6, 100);
  auto ax = fig.add_axes<Axes3D>(QRectF(0.1, 0.1, 0.8, 0.8));
  ax->set_xlim(-1, 1);
  ax->set_ylim(-1, 1);
  ax->set_zlim(-1, 1);
  ax->view_init(0, 0);  // eye on +x
  const auto width_at = [&](double x) {
    return ax->project(x, 1, 0).x() - ax->project(x, -1, 0).x();
  };
  EXPECT_GT(width_at(1), 1.1 * width_at(-1));
  ax->set_proj_type("ortho");
  EXPECT_NEAR(width_at(1), width_at(-1), 1e-9);
  EXPECT_THROW(ax->set_proj_type("fisheye"), PlotError);
  EXPECT_THROW(ax->view_init(NAN, 0), PlotError);
}

// Two planes z = x (red) and z = -x (blue) crossing along the y axis, seen from +x: above the
// crossing the red plane is in front, below it the blue one.
struct CrossingPlanes {
  Figure fig{6, 6, 100};
  std::shared_ptr<Axes3D> ax;
  std::shared_ptr<Surface> red, blue;
  explicit CrossingPlanes(double blue_zorder = 2) {
    ax = fig.add_axes<Axes3D>(QRectF(0.05, 0.05, 0.9, 0.9));
    const Grid g = meshgrid(21, -1, 1);
    const SurfaceProps base{.shade = false};
    SurfaceProps r = base, b = base;
    r.color = "red";
    b.color = "blue";
    b.zorder = blue_zorder;
    red = plot_surface(*ax, g.X, g.Y, g.X, r);
    blue = plot_surface(*ax, g.X, g.Y, -g.X, b);
    ax->view_init(8, 0);
    ax->set_proj_type("ortho");
  }
  QImage image() const { return render_image(fig); }
};

TEST(Axes3DDepth, CrossingSurfacesHideEachOtherFacetByFacet) {
  CrossingPlanes s;
  const QImage img = s.image();
  img.save(artifact("plot3d_crossing.png"));
  EXPECT_TRUE(near_color(pixel_at(img, s.ax->project(0.6, 0, 0.6)), Qt::red, 40));
  EXPECT_TRUE(near_color(pixel_at(img, s.ax->project(0.6, 0, -0.6)), Qt::blue, 40));
  // A higher drawing order puts a whole surface on top, whatever the depth.
  CrossingPlanes top(5);
  const QImage img2 = top.image();
  EXPECT_TRUE(near_color(pixel_at(img2, top.ax->project(0.6, 0, 0.6)), Qt::blue, 40));
  // The same in the vector path (PDF's painter), through a picture painted without the
  // rasteriser: the image of a QPicture is not a raster device while it records.
  QPicture pic;
  {
    QPainter p(&pic);
    s.fig.render(p);
  }
  QImage vec(s.fig.pixel_size(), QImage::Format_ARGB32_Premultiplied);
  vec.fill(Qt::white);
  {
    QPainter p(&vec);
    pic.play(&p);
  }
  EXPECT_TRUE(near_color(pixel_at(vec, s.ax->project(0.6, 0, 0.6)), Qt::red, 40));
  EXPECT_TRUE(near_color(pixel_at(vec, s.ax->project(0.6, 0, -0.6)), Qt::blue, 40));
}

// The plane z = x (red) through a floor map on z = 0 of the same z order, seen from above: where
// the plane rises above the map it is in front, where it sinks below the map covers it, whichever
// was added first (painting in insertion order alone would let the later one cover the other).
TEST(Axes3DDepth, AFloorMapAndASurfaceOfOneZOrderShareTheDepthPass) {
  for (const bool map_first : {false, true}) {
    SCOPED_TRACE(map_first ? "map first" : "surface first");
    Figure fig(6, 6, 100);
    auto ax = fig.add_axes<Axes3D>(QRectF(0.05, 0.05, 0.9, 0.9));
    const Grid g = meshgrid(21, -1, 1);
    auto mapping = std::make_shared<SurfaceMapping>("viridis");
    const auto add_map = [&] {
      return contourf_on_plane(*ax, g.X, g.Y, g.X.square(),
                               {.offset = 0, .levels = {-1, 2}, .mapping = mapping, .zorder = 2});
    };
    std::shared_ptr<PlaneContourf> floor;
    if (map_first) floor = add_map();
    plot_surface(*ax, g.X, g.Y, g.X, {.color = "red", .shade = false});
    if (!map_first) floor = add_map();
    const QColor band = mapping->color(0.5);
    ax->view_init(90, -90);
    ax->set_proj_type("ortho");
    ax->set_panes_visible(false);
    for (const bool pdf : {false, true}) {
      SCOPED_TRACE(pdf ? "vector" : "raster");
      QImage img(fig.pixel_size(), QImage::Format_ARGB32_Premultiplied);
      img.fill(Qt::white);
      if (pdf) {
        // The vector path (PDF's painter), through a picture that is no raster device.
        QPicture pic;
        {
          QPainter p(&pic);
          fig.render(p);
        }
        QPainter p(&img);
        pic.play(&p);
      } else {
        img = render_image(fig);
      }
      EXPECT_TRUE(near_color(pixel_at(img, ax->project(0.6, 0.3, 0.6)), Qt::red, 40));
      EXPECT_TRUE(near_color(pixel_at(img, ax->project(-0.6, 0.3, 0)), band, 40));
    }
    // Alone in its z order the map is painted whole, under or over the surface.
    floor->set_zorder(1);
    EXPECT_TRUE(near_color(pixel_at(render_image(fig), ax->project(0.6, 0.3, 0.6)), Qt::red, 40));
    floor->set_zorder(3);
    EXPECT_TRUE(near_color(pixel_at(render_image(fig), ax->project(0.6, 0.3, 0)), band, 40));
  }
}

TEST(Axes3DDepth, ASurfaceWithoutANumericZOrderIsStillDrawn) {
  Figure fig(6, 6, 100);
  auto ax = fig.add_axes<Axes3D>(QRectF(0.05, 0.05, 0.9, 0.9));
  const Grid g = meshgrid(5, -1, 1);
  plot_surface(*ax, g.X, g.Y, ArrayXXd::Zero(5, 5),
               {.color = "red", .shade = false, .zorder = std::nan("")});
  ax->view_init(90, -90);
  ax->set_panes_visible(false);
  EXPECT_TRUE(near_color(pixel_at(render_image(fig), ax->project(0.2, 0.2, 0)), Qt::red, 40));
}

TEST(Axes3DSurface, SamplingNaNHolesHitTestsAndBounds) {
  Figure fig(6, 6, 100);
  auto ax = fig.add_axes<Axes3D>(QRectF(0.1, 0.1, 0.8, 0.8));
  const Grid g = meshgrid(401, 0, 1);
  ArrayXXd Z = g.X * g.Y;
  Z(200, 200) = NAN;
  auto s = plot_surface(*ax, g.X, g.Y, Z, {.picker = 3});
  // Big grids are drawn at a bounded facet count by default, the last row and column included.
  EXPECT_LE(s->facet_count(), 200u * 200u);
  EXPECT_EQ(s->drawn_rows().back(), 400);
  EXPECT_EQ(s->drawn_cols().back(), 400);
  auto full = plot_surface(*ax, g.X, g.Y, Z, {.rstride = 1, .cstride = 1});
  EXPECT_EQ(full->facet_count(), 400u * 400u);
  // NaN does not spoil the limits.
  EXPECT_EQ(ax->get_zlim(), std::make_pair(0.0, 1.0));
  EXPECT_TRUE(s->contains(ax->project(0.5, 0.3, 0.15), 1));
  EXPECT_FALSE(s->contains(ax->rect_pixels().topLeft() + QPointF(2, 2), 1));
  EXPECT_THROW(plot_surface(*ax, g.X, g.Y, ArrayXXd(3, 3)), PlotError);
  EXPECT_THROW(plot_surface(*ax, g.X, g.Y, Z, {.color = "nocolour"}), PlotError);
  // The tight box holds the tick numbers and labels outside the box.
  ax->set_zlabel("altura");
  const QRectF tight = fig.tight_bbox();
  const auto e = s->extent();
  ASSERT_TRUE(e.has_value());
  EXPECT_TRUE(tight.contains(*e));
}

TEST(Axes3DFloorMap, BandsTileTheDomainAndShowTheSurfaceColours) {
  Figure fig(6, 6, 100);
  auto ax = fig.add_axes<Axes3D>(QRectF(0.1, 0.1, 0.8, 0.8));
  const Grid g = meshgrid(61, -2, 2);
  const ArrayXXd Z = g.X.square() + g.Y.square();  // circles
  auto mapping = std::make_shared<SurfaceMapping>("viridis");
  auto c = contourf_on_plane(*ax, g.X, g.Y, Z, {.offset = -1, .mapping = mapping});
  double total = 0;
  for (size_t k = 0; k + 1 < c->levels().size(); ++k) total += c->band_area(k);
  EXPECT_NEAR(total, 16.0, 1e-9);
  // The disc inside the first level holds about pi r^2 (cut along straight chords).
  const double r1 = std::sqrt(c->levels()[1]);
  EXPECT_NEAR(c->band_area(0), kPi * r1 * r1, 0.02 * kPi * r1 * r1);
  EXPECT_LE(ax->get_zlim().first, -1);
  EXPECT_GE(ax->get_zlim().second, -1);
  // Seen from above, the centre has the colour of the first band.
  ax->view_init(90, -90);
  ax->set_panes_visible(false);
  const QImage img = render_image(fig);
  const QColor want = mapping->color(0.5 * (c->levels()[0] + c->levels()[1]));
  EXPECT_TRUE(near_color(pixel_at(img, ax->project(0.05, 0.05, -1)), want, 6));
}

TEST(Axes3DArtists, LinesTextsAndScreenTextFollowOrKeepTheirPlace) {
  Figure fig(6, 6, 100);
  auto ax = fig.add_axes<Axes3D>(QRectF(0.1, 0.1, 0.8, 0.8));
  const ArrayXd t = ArrayXd::LinSpaced(50, 0, 4 * kPi);
  auto l = plot3d(*ax, t.cos(), t.sin(), t, {.marker = "o", .label = "hélice", .picker = 4});
  auto t3 = text3d(*ax, 0, 0, 6, "topo", {.picker = 2});
  auto t2 = text2d(*ax, 0.02, 0.95, "fixo", {.picker = 2});
  EXPECT_EQ(ax->get_zlim(), std::make_pair(0.0, 4 * kPi));
  EXPECT_TRUE(l->contains(ax->project(t.cos()[10], t.sin()[10], t[10]), 1));
  const QRectF screen_before = *t2->extent();
  const QRectF text_before = *t3->extent();
  ax->view_init(60, 30);
  EXPECT_EQ(*t2->extent(), screen_before);
  EXPECT_NE(*t3->extent(), text_before);
  EXPECT_TRUE(t3->contains(ax->project(0, 0, 6) + QPointF(3, -3), 1));
  ax->legend();
  ASSERT_TRUE(ax->get_legend());
  EXPECT_THROW(plot3d(*ax, t, t, ArrayXd(3)), PlotError);
}

TEST(Axes3DRotation, DraggingTurnsTheViewAndTellsTheCaller) {
  auto fig = std::make_shared<Figure>(6, 4, 100);
  auto ax = fig->add_axes<Axes3D>(QRectF(0.1, 0.1, 0.8, 0.8));
  const Grid g = meshgrid(11, 0, 1);
  plot_surface(*ax, g.X, g.Y, g.X * g.Y);
  FigureCanvas canvas(fig);
  canvas.set_resize_figure(false);
  canvas.resize(600, 400);
  RotateTool tool;
  canvas.add_tool(&tool);
  double heard_elev = 0, heard_azim = 0;
  int heard = 0;
  tool.set_listener([&](Axes3D&, double e, double a) {
    heard_elev = e;
    heard_azim = a;
    ++heard;
  });
  double slider_azim = 0;
  ax->set_view_listener([&](double, double a) { slider_azim = a; });
  const QRectF r = ax->rect_pixels();
  auto ev = [&](EventType type, QPointF px, int button) {
    CanvasEvent e = canvas.make_event(type, px);
    e.button = button;
    return e;
  };
  const QPointF a = r.center();
  canvas.handle(ev(EventType::ButtonPress, a, 1));
  EXPECT_EQ(canvas.grabber(), &tool);
  canvas.handle(ev(EventType::MotionNotify, a + QPointF(r.width() / 2, -r.height() / 4), 1));
  canvas.handle(ev(EventType::ButtonRelease, a + QPointF(r.width() / 2, -r.height() / 4), 1));
  // Half the width across: a quarter turn of azimuth; a quarter of the height up: 45 degrees.
  EXPECT_NEAR(ax->azim(), -60 - 90, 1e-9);
  EXPECT_NEAR(ax->elev(), 30 - 45, 1e-9);
  EXPECT_GT(heard, 0);
  EXPECT_EQ(heard_azim, ax->azim());
  EXPECT_EQ(heard_elev, ax->elev());
  EXPECT_EQ(slider_azim, ax->azim());
  // Escape during a drag puts the view back.
  canvas.handle(ev(EventType::ButtonPress, a, 1));
  canvas.handle(ev(EventType::MotionNotify, a + QPointF(40, 0), 1));
  canvas.abort_grab();
  EXPECT_NEAR(ax->azim(), -150, 1e-9);
  // While an annotation waits for clicks the rotation lets the press go; other buttons too.
  tool.set_busy([] { return true; });
  canvas.handle(ev(EventType::ButtonPress, a, 1));
  EXPECT_EQ(canvas.grabber(), nullptr);
  canvas.handle(ev(EventType::ButtonRelease, a, 1));
  tool.set_busy({});
  canvas.handle(ev(EventType::ButtonPress, a, 3));
  EXPECT_EQ(canvas.grabber(), nullptr);
  canvas.handle(ev(EventType::ButtonRelease, a, 3));
}

TEST(Axes3DGallery, SurfaceWithFloorMap) {
  Figure fig(10, 7, 100);
  auto ax = ripple_figure(fig, 120);
  ax->set_title("sin(√(x²+y²))", 14);
  const QImage img = render_image(fig);
  save_png(fig, artifact("plot3d_surface.png"));
  save_pdf(fig, artifact("plot3d_surface.pdf"));
  EXPECT_GT(QFile(artifact("plot3d_surface.pdf")).size(), 10000);
  // The corner nearest the eye shows the surface's yellow-green top, lit and nearly opaque.
  const double x = 9.6, y = -9.6;
  const QColor top = pixel_at(img, ax->project(x, y, std::sin(std::hypot(x, y))));
  EXPECT_GT(top.green(), 120);
  EXPECT_LT(top.blue(), 110);
  // Along the top of the back wall, somewhere above the content, the pane shows.
  std::optional<QPointF> pane_px;
  for (double x = -9; x <= 9 && !pane_px; x += 0.5) {
    const QPointF q = ax->project(x, 10, 0.97);
    if (near_color(pixel_at(img, q), ax->pane_color(), 8)) pane_px = q;
  }
  ASSERT_TRUE(pane_px.has_value());
  // Axis switches: without panes, box, grid and ticks only the face colour stays there.
  ax->set_panes_visible(false);
  ax->set_box_visible(false);
  ax->grid(false);
  ax->set_ticks_visible(false);
  const QImage bare = render_image(fig);
  const QColor none = pixel_at(bare, *pane_px);
  EXPECT_TRUE(near_color(none, Qt::white, 2)) << none.name().toStdString();
}

TEST(Axes3DGallery, LinesMarkersTextsOnABareFloor) {
  Figure fig(8, 6, 100);
  auto ax = fig.add_axes<Axes3D>(QRectF(0.02, 0.02, 0.96, 0.92));
  const Grid g = meshgrid(41, -3, 3);
  // The Wigner function of the first excited state: negative at the origin, a positive ring.
  const ArrayXXd r2 = g.X.square() + g.Y.square();
  const ArrayXXd Z = (2 * r2 - 1) * (-r2).exp() / kPi;
  const double floor = Z.minCoeff();
  // A floor plane, a floor map and a smooth surface in three drawing orders, as in a Wigner
  // function figure; the box, panes, grid and ticks are off.
  plot_surface(*ax, g.X, g.Y, ArrayXXd::Constant(41, 41, floor),
               {.color = "whitesmoke", .alpha = 0.85, .zorder = 1});
  auto mapping = std::make_shared<SurfaceMapping>("viridis");
  contourf_on_plane(*ax, g.X, g.Y, Z,
                    {.offset = floor, .mapping = mapping, .alpha = 0.85, .zorder = 2});
  plot_surface(*ax, g.X, g.Y, Z, {.mapping = mapping, .alpha = 0.9, .zorder = 4});
  ax->set_panes_visible(false);
  ax->set_box_visible(false);
  ax->grid(false);
  ax->set_ticks_visible(false);
  ax->xaxis().labels_visible = ax->yaxis().labels_visible = ax->zaxis().labels_visible = false;
  for (int k = 0; k < 2; ++k) {
    const ArrayXd along = ArrayXd::LinSpaced(2, -3, 3.75);
    const ArrayXd zero = ArrayXd::Zero(2), fl = ArrayXd::Constant(2, floor);
    plot3d(*ax, k ? zero : along, k ? along : zero, fl,
           {.color = "black",
            .linewidth = 1.5,
            .marker = "o",
            .markersize = 5,
            .markevery_indices = {1},
            .zorder = 0});
    text3d(*ax, k ? 0 : 4.2, k ? 4.3 : 0, floor, k ? "p" : "q",
           {.fontsize = 18, .ha = "center", .va = "center", .zorder = 0});
  }
  // A cut along y = 0 in front of everything, and a note fixed to the screen.
  plot3d(*ax, g.X.row(20).transpose(), g.Y.row(20).transpose(), Z.row(20).transpose(),
         {.color = "#c0392b", .linewidth = 2, .zorder = 10, .label = "Corte 50%"});
  text2d(*ax, 0.03, 0.95, "W(q, p)", {.fontsize = 14, .bbox = BoxProps{}});
  ax->legend({.loc = "upper right"});
  ax->view_init(28, -55);
  const QImage img = render_image(fig);
  img.save(artifact("plot3d_lines_texts.png"));
  save_pdf(fig, artifact("plot3d_lines_texts.pdf"));
  // The cut is on top at the middle of the row, in its colour.
  const QColor cut = pixel_at(img, ax->project(g.X(20, 27), 0.0, Z(20, 27)));
  EXPECT_GT(cut.red(), 150);
  EXPECT_LT(cut.green(), 110);
  // The screen text stays at its corner whatever the view.
  const QPointF corner = ax->to_pixels(QPointF(0.03, 0.95), Coords::AxesFraction);
  ax->view_init(60, 120);
  EXPECT_EQ(ax->to_pixels(QPointF(0.03, 0.95), Coords::AxesFraction), corner);
}

TEST(PolarGallery, RoseCardioidLegendTextArrow) {
  Figure fig(10, 7, 100);
  auto ax = fig.add_axes<PolarAxes>(QRectF(0.1, 0.08, 0.8, 0.82));
  const ArrayXd th = ArrayXd::LinSpaced(721, 0, 2 * kPi);
  plot(*ax, th, 1 + th.cos(), {.color = "#2980b9", .linewidth = 2, .label = "1+cos(x)"});
  plot(*ax, th, (2 * th).cos(), {.color = "#e74c3c", .linewidth = 2, .label = "cos(2x)"});
  text(*ax, kPi / 4, 1.6, "pétala", {.fontsize = 11, .color = "#8e44ad"});
  arrow(*ax, QPointF(3 * kPi / 4, 1.6), QPointF(kPi / 2, 0.3),
        {.arrowstyle = "-|>", .mutation_scale = 16, .color = "darkred", .linewidth = 2});
  ax->set_title("Curvas polares", 14);
  ax->grid(true, {.linestyle = ":", .alpha = 0.4, .color = "black"});
  ax->legend({.loc = "upper right"});
  save_png(fig, artifact("plot_polar.png"));
  save_pdf(fig, artifact("plot_polar.pdf"));
  // The arrow's shaft runs between its ends as the polar transform places them.
  const QImage img = render_image(fig);
  const QPointF mid =
      0.5 * (ax->data_to_pixels({3 * kPi / 4, 1.6}) + ax->data_to_pixels({kPi / 2, 0.3}));
  EXPECT_TRUE(near_color(pixel_at(img, mid), QColor("darkred"), 40))
      << pixel_at(img, mid).name().toStdString();
  EXPECT_GT(QFile(artifact("plot_polar.pdf")).size(), 2000);
}
