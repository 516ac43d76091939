#include <gtest/gtest.h>

#include <cmath>

#include "plot/colors.h"
#include "plot/figure.h"
#include "plot/line.h"
#include "plot/patches.h"

using namespace veltrano::plot;
using Eigen::ArrayXd;

namespace {
ArrayXd arr(std::initializer_list<double> v) {
  ArrayXd a(static_cast<Eigen::Index>(v.size()));
  Eigen::Index i = 0;
  for (double d : v) a[i++] = d;
  return a;
}
void expect_point(QPointF got, QPointF want) {
  EXPECT_NEAR(got.x(), want.x(), 1e-9);
  EXPECT_NEAR(got.y(), want.y(), 1e-9);
}
}  // namespace

TEST(Transforms, EveryCoordinateSystemMapsToFigurePixels) {
  Figure fig(10, 7, 100);  // 1000 x 700 px
  auto ax = fig.add_axes(QRectF(0.1, 0.2, 0.5, 0.6));
  ax->set_xlim(0, 10);
  ax->set_ylim(-1, 1);
  const QRectF r = ax->rect_pixels();
  EXPECT_EQ(r, QRectF(100, 140, 500, 420));  // top = (1 - 0.8) * 700
  expect_point(ax->to_pixels({0, -1}, Coords::Data), {100, 560});
  expect_point(ax->to_pixels({10, 1}, Coords::Data), {600, 140});
  expect_point(ax->to_pixels({0.5, 0.5}, Coords::AxesFraction), {350, 350});
  expect_point(ax->to_pixels({0.25, 1}, Coords::FigureFraction), {250, 0});
  expect_point(ax->to_pixels({12, 34}, Coords::Pixels), {12, 34});
  expect_point(ax->to_pixels({72, 36}, Coords::Points), {100, 50});
  for (Coords c : {Coords::Data, Coords::AxesFraction, Coords::FigureFraction, Coords::Points}) {
    const QPointF p(0.3, 0.7);
    expect_point(ax->from_pixels(ax->to_pixels(p, c), c), p);
  }
  // Points scale with dpi; the figure pixel size follows size x dpi.
  fig.set_dpi(200);
  EXPECT_EQ(fig.pixel_size(), QSize(2000, 1400));
  expect_point(ax->to_pixels({72, 0}, Coords::Points), {200, 0});
}

TEST(Transforms, SubplotGridSpacingRatiosAndBoxAspect) {
  Figure fig(10, 10, 100);
  fig.subplots_adjust(0.1, 0.9, 0.1, 0.9, 0.25, 0.5);
  auto axs = fig.subplots(2, 2, {.height_ratios = {3, 1}});
  ASSERT_EQ(axs.size(), 4u);
  EXPECT_EQ(fig.axes().front(), axs[0]);  // creation order, row by row
  const QRectF a = axs[0]->position(), b = axs[1]->position(), c = axs[2]->position();
  // Columns: width w, gap 0.25 w, 2 w + 0.25 w = 0.8.
  const double w = 0.8 / 2.25;
  EXPECT_NEAR(a.width(), w, 1e-12);
  EXPECT_NEAR(b.left() - a.right(), 0.25 * w, 1e-12);
  // Rows: mean height h, gap 0.5 h, heights 3:1 of 2 h.
  const double h = 0.8 / 2.5;
  EXPECT_NEAR(a.height() / c.height(), 3.0, 1e-12);
  // position() is (left, bottom, width, height) in fractions: y() is the bottom edge.
  EXPECT_NEAR(a.y() + a.height(), 0.9, 1e-12);
  EXPECT_NEAR(a.y() - (c.y() + c.height()), 0.5 * h, 1e-12);
  // Spacing changed later moves the panels too.
  fig.subplots_adjust({}, {}, {}, {}, 0.0, {});
  EXPECT_NEAR(axs[1]->position().left(), axs[0]->position().right(), 1e-12);
  // A square box keeps its centre.
  auto sq = fig.add_axes(QRectF(0.1, 0.1, 0.8, 0.4));
  sq->set_box_aspect(1.0);
  const QRectF r = sq->rect_pixels();
  EXPECT_NEAR(r.width(), r.height(), 1e-9);
  EXPECT_NEAR(r.center().x(), 500, 1e-9);
}

TEST(Axes, AutoscaleUsesFiniteDataWithMargins) {
  Figure fig;
  auto ax = fig.add_subplot();
  EXPECT_EQ(ax->get_xlim(), std::make_pair(0.0, 1.0));  // nothing drawn yet
  plot(*ax, arr({0, 1, NAN, 3, INFINITY, 10}), arr({-1, NAN, 2, 1, 100, -INFINITY}));
  // Finite pairs: (0,-1) (3,1); x 0..3, y -1..1, then 5 % margins.
  auto [x0, x1] = ax->get_xlim();
  EXPECT_NEAR(x0, -0.15, 1e-12);
  EXPECT_NEAR(x1, 3.15, 1e-12);
  auto [y0, y1] = ax->get_ylim();
  EXPECT_NEAR(y0, -1.1, 1e-12);
  EXPECT_NEAR(y1, 1.1, 1e-12);
  // Empty data draws nothing and changes nothing; a constant widens to a non-empty range.
  plot(*ax, ArrayXd(), ArrayXd());
  EXPECT_NEAR(ax->get_xlim().first, -0.15, 1e-12);
  Figure f2;
  auto flat = f2.add_subplot();
  plot(*flat, arr({1, 2, 3}), arr({5, 5, 5}));
  auto [a, b] = flat->get_ylim();
  EXPECT_LT(a, 5);
  EXPECT_GT(b, 5);
  EXPECT_FALSE(flat->yticks().empty());
  // Only NaN: no data, default limits, and drawing does not fail.
  auto nan_ax = f2.add_subplot(2, 1, 2);
  plot(*nan_ax, arr({NAN, NAN}), arr({NAN, 1}));
  EXPECT_EQ(nan_ax->get_ylim(), std::make_pair(0.0, 1.0));
  QImage img(10, 10, QImage::Format_ARGB32);
  QPainter p(&img);
  f2.render(p);
}

TEST(Axes, LimitsSetYdataSharedAndTwin) {
  Figure fig;
  auto ax = fig.add_subplot();
  auto l = plot(*ax, arr({0, 10}), arr({0, 1}));
  const auto before = ax->get_ylim();
  l->set_ydata(arr({5, 6}));  // dragging a curve does not rescale
  EXPECT_EQ(ax->get_ylim(), before);
  ax->relim();
  EXPECT_GT(ax->get_ylim().first, 4);
  EXPECT_THROW(l->set_ydata(arr({1})), PlotError);
  ax->set_xlim(2, 2);  // equal limits widen
  EXPECT_LT(ax->get_xlim().first, ax->get_xlim().second);
  EXPECT_THROW(ax->set_ylim(0, INFINITY), PlotError);
  EXPECT_THROW(ax->set_xlim(NAN, 1), PlotError);
  ax->set_xlim(-1, 1);
  plot(*ax, arr({100, 200}), arr({0, 0}));
  EXPECT_EQ(ax->get_xlim(), std::make_pair(-1.0, 1.0));  // fixed limits stay fixed

  auto tw = ax->twinx();
  EXPECT_EQ(fig.axes().size(), 2u);
  EXPECT_EQ(tw->position(), ax->position());
  EXPECT_TRUE(tw->shares_x_with(*ax));
  EXPECT_FALSE(tw->shares_y_with(*ax));
  EXPECT_EQ(tw->yaxis().side, Side::Right);
  tw->set_xlim(3, 4);
  EXPECT_EQ(ax->get_xlim(), std::make_pair(3.0, 4.0));

  Figure g;
  auto axs = g.subplots(1, 2, {.sharey = true});
  plot(*axs[0], arr({0, 1}), arr({0, 1}));
  plot(*axs[1], arr({0, 1}), arr({10, 20}));
  EXPECT_EQ(axs[0]->get_ylim(), axs[1]->get_ylim());
  EXPECT_NEAR(axs[0]->get_ylim().second, 21, 1e-12);
  EXPECT_NE(axs[0]->get_xlim(), std::make_pair(0.0, 21.0));
  EXPECT_TRUE(axs[0]->yaxis().labels_visible);
  EXPECT_FALSE(axs[1]->yaxis().labels_visible);  // numbers only at the outer edge
  EXPECT_TRUE(axs[1]->xaxis().labels_visible);
}

TEST(Axes, DrawOrderCycleErrorsAndClear) {
  Figure fig;
  auto ax = fig.add_subplot();
  auto a = plot(*ax, arr({0, 1}), arr({0, 1}), {.zorder = 5});
  auto b = plot(*ax, arr({0, 1}), arr({0, 1}));
  auto c = plot(*ax, arr({0, 1}), arr({0, 1}), {.zorder = 5});
  auto f = fill_between(*ax, arr({0, 1}), arr({0, 0}), arr({1, 1}));
  auto order = ax->draw_order();
  ASSERT_EQ(order.size(), 4u);
  EXPECT_EQ(order[0], f.get());  // bands below lines by default
  EXPECT_EQ(order[1], b.get());
  EXPECT_EQ(order[2], a.get());  // ties keep insertion order
  EXPECT_EQ(order[3], c.get());
  const auto& cyc = default_color_cycle();
  EXPECT_EQ(a->color(), cyc[0]);
  EXPECT_EQ(b->color(), cyc[1]);
  EXPECT_EQ(c->color(), cyc[2]);
  EXPECT_THROW(plot(*ax, arr({0}), arr({0}), {.color = "notacolour"}), PlotError);
  EXPECT_THROW(plot(*ax, arr({0}), arr({0}), {.linestyle = "=="}), PlotError);
  EXPECT_THROW(plot(*ax, arr({0, 1}), arr({0})), PlotError);
  EXPECT_EQ(ax->artists().size(), 4u);  // failed calls added nothing
  a->remove();
  EXPECT_EQ(a->axes(), nullptr);
  a->remove();  // harmless twice
  EXPECT_EQ(ax->lines().size(), 2u);
  fig.clear();
  EXPECT_TRUE(fig.axes().empty());
  EXPECT_EQ(b->axes(), nullptr);
  EXPECT_EQ(ax->figure(), nullptr);
  b->remove();  // the figure is gone: nothing happens
}

TEST(Axes, FixedTicksWithCategoryLabels) {
  Figure fig;
  auto ax = fig.add_subplot();
  ax->set_xlim(0.5, 3.5);
  ax->set_xticks({0, 1, 2, 3});
  ax->set_xticklabels({"zero", "A", "B", "C"});
  EXPECT_EQ(ax->xticks(), (std::vector<double>{1, 2, 3}));
  EXPECT_EQ(ax->xtick_labels().labels, (std::vector<std::string>{"A", "B", "C"}));
}

TEST(Axes, ClearForgetsArtistsLimitsAndStyle) {
  Figure fig;
  auto ax = fig.add_subplot();
  auto l = plot(*ax, arr({0, 1}), arr({0, 1}), {.label = "a"});
  ax->legend();
  ax->set_xlim(5, 6);
  ax->set_title("T");
  ax->spine(Side::Top).visible = false;
  ax->clear();
  EXPECT_TRUE(ax->artists().empty());
  EXPECT_EQ(ax->get_legend(), nullptr);
  EXPECT_EQ(l->axes(), nullptr);
  EXPECT_EQ(ax->get_xlim(), std::make_pair(0.0, 1.0));
  EXPECT_TRUE(ax->title().text.empty());
  EXPECT_TRUE(ax->spine(Side::Top).visible);
  EXPECT_EQ(plot(*ax, arr({0}), arr({0}))->color(), default_color_cycle()[0]);
}

namespace {
// A projection that is not affine: data x grows upward, data y to the right, squared.
class BentAxes : public Axes {
 public:
  using Axes::Axes;
  std::string name() const override { return "bent"; }
  bool affine() const override { return false; }
  QPointF data_to_pixels(QPointF d) const override {
    const QRectF r = rect_pixels();
    return {r.left() + d.y() * d.y() * r.width(), r.bottom() - d.x() * r.height()};
  }
  QPointF pixels_to_data(QPointF px) const override {
    const QRectF r = rect_pixels();
    return {(r.bottom() - px.y()) / r.height(), std::sqrt((px.x() - r.left()) / r.width())};
  }
};
}  // namespace

TEST(Axes, DerivedAxesWithTheirOwnProjection) {
  Figure fig(4, 4, 100);
  auto ax = fig.add_axes(std::make_shared<BentAxes>(&fig, QRectF(0.1, 0.1, 0.8, 0.8)));
  EXPECT_EQ(fig.axes().size(), 1u);
  auto l = plot(*ax, ArrayXd::LinSpaced(50, 0, 1), ArrayXd::Constant(50, 0.5),
                {.color = "red", .linewidth = 3});
  const QPointF mid = ax->to_pixels({0.5, 0.5}, Coords::Data);
  EXPECT_NEAR(mid.x(), 40 + 0.25 * 320, 1e-9);
  EXPECT_TRUE(l->contains(mid, 1));
  EXPECT_FALSE(l->contains(mid + QPointF(20, 0), 1));
  expect_point(ax->from_pixels(mid, Coords::Data), {0.5, 0.5});
  QImage img = QImage(fig.pixel_size(), QImage::Format_RGB32);
  img.fill(Qt::white);
  {
    QPainter p(&img);
    fig.render(p);
  }
  EXPECT_EQ(QColor(img.pixel(mid.toPoint())), QColor(Qt::red));
  Figure other;
  EXPECT_THROW(other.add_axes(std::make_shared<BentAxes>(&fig, QRectF(0, 0, 1, 1))), PlotError);
}

namespace {
// An axes kind through the hooks only: a round frame, a round spine, no tick decorations, and
// a pan that moves x alone.
class RoundAxes : public Axes {
 public:
  using Axes::Axes;
  int pans = 0;
  std::string name() const override { return "round"; }
  void pan(const ViewState& start, QPointF from, QPointF to) override {
    ++pans;
    ViewState v = start;
    const double d = (from.x() - to.x()) / rect_pixels().width() * (v.values[1] - v.values[0]);
    v.values[0] += d;
    v.values[1] += d;
    set_view(v);
  }

 protected:
  QPainterPath frame_path() const override {
    QPainterPath p;
    p.addEllipse(rect_pixels());
    return p;
  }
  void clip_to_frame(QPainter& p) const override { p.setClipPath(frame_path()); }
  void draw_face(RenderContext& ctx) const override {
    ctx.painter->fillPath(frame_path(), QColor(Qt::yellow));
  }
  void draw_spines(RenderContext& ctx) const override {
    ctx.painter->setPen(QPen(Qt::blue, 3));
    ctx.painter->setBrush(Qt::NoBrush);
    ctx.painter->drawPath(frame_path());
  }
  void draw_decorations(RenderContext&) const override {}
};

// Covers its whole axes on screen without any data, as an image would.
class Cover : public Artist {
 public:
  std::string kind() const override { return "cover"; }
  void draw(RenderContext&) const override {}
  void add_obstacles(Obstacles& o) const override {
    const QRectF r = axes()->rect_pixels();
    o.boxes.push_back(QRectF(r.center(), r.bottomRight()));  // the lower right quarter
    o.boxes.push_back(QRectF(r.topLeft(), r.center()));      // the upper left quarter
    o.points.push_back(r.topRight() + QPointF(-10, 10));
  }
};
}  // namespace

TEST(Axes, AKindOfAxesDrawsThroughItsHooksAroundTheBaseArtistLoop) {
  Figure fig(4, 4, 100);
  auto ax = fig.add_axes(std::make_shared<RoundAxes>(&fig, QRectF(0.1, 0.1, 0.8, 0.8)));
  ax->set_xlim(0, 1);
  ax->set_ylim(0, 1);
  auto band = fill_between(*ax, arr({0, 1}), arr({0, 0}), arr({1, 1}), {.color = "red"});
  QImage img(fig.pixel_size(), QImage::Format_RGB32);
  img.fill(Qt::white);
  {
    QPainter p(&img);
    fig.render(p);
  }
  const QRectF r = ax->rect_pixels();
  EXPECT_EQ(QColor(img.pixel(r.center().toPoint())), QColor(Qt::red));  // artist, clipped
  EXPECT_EQ(QColor(img.pixel((r.topLeft() + QPointF(8, 8)).toPoint())), QColor(Qt::white));
  EXPECT_EQ(QColor(img.pixel(QPoint(int(r.center().x()), int(r.top()) + 1))), QColor(Qt::blue));
  // No ticks were drawn below the frame (the decorations hook drew nothing).
  for (int y = int(r.bottom()) + 4; y < int(r.bottom()) + 20; ++y)
    EXPECT_EQ(QColor(img.pixel(int(r.left()) + 2, y)), QColor(Qt::white)) << y;
  // Navigation goes through the kind's own pan.
  auto& round = static_cast<RoundAxes&>(*ax);
  ax->pan(ax->view(), r.center(), r.center() - QPointF(r.width() / 10, 0));
  EXPECT_EQ(round.pans, 1);
  EXPECT_NEAR(ax->get_xlim().first, 0.1, 1e-12);
  EXPECT_EQ(ax->get_ylim(), std::make_pair(0.0, 1.0));
}

TEST(Axes, ArtistsReportTheirObstaclesAndZBounds) {
  Figure fig(6, 4, 100);
  auto ax = fig.add_axes(QRectF(0.1, 0.1, 0.8, 0.8));
  ax->set_xlim(0, 1);
  ax->set_ylim(0, 1);
  plot(*ax, arr({0.5, 0.5}), arr({0.5, 0.5}), {.label = "a"});
  ax->add_artist(std::make_shared<Cover>());
  auto lg = ax->legend();
  // Upper right holds a point, upper left and lower right are covered: lower left wins.
  EXPECT_EQ(lg->placed_loc(), 3);

  DataBounds b, c;
  b.add_z(2);
  b.add_z(std::nan(""));
  c.add_z(-1);
  c.add_x(5);
  b.merge(c);
  EXPECT_TRUE(b.has_z());
  EXPECT_EQ(b.z0, -1);
  EXPECT_EQ(b.z1, 2);
  EXPECT_FALSE(DataBounds{}.has_z());
}

TEST(Axes, LogarithmicDirectionsAutoscaleMapAndRefuseWhatTheyCannotShow) {
  Figure fig(6, 4, 100);
  auto ax = fig.add_axes(QRectF(0.1, 0.1, 0.8, 0.8));
  ax->set_yscale("log");
  EXPECT_EQ(ax->yscale(), Scale::Log);
  // Zero and negative values stay out of the limits and out of the picture.
  auto l = plot(*ax, arr({0, 1, 2, 3, 4}), arr({-5, 0, 1e-2, 1, 1e3}), {.color = "red"});
  const auto [y0, y1] = ax->get_ylim();
  EXPECT_NEAR(std::log10(y0), -2 - 0.25, 1e-9);  // 5 % of 5 decades each side
  EXPECT_NEAR(std::log10(y1), 3 + 0.25, 1e-9);
  const auto ticks = ax->yticks();
  ASSERT_FALSE(ticks.empty());
  for (double t : ticks) EXPECT_NEAR(std::log10(t), std::round(std::log10(t)), 1e-12);
  EXPECT_EQ(ax->ytick_labels().labels.front().substr(0, 2), "10");
  // 10 is halfway between 1 and 100 on screen.
  const double p1 = ax->to_pixels({3, 1}, Coords::Data).y(),
               p10 = ax->to_pixels({3, 10}, Coords::Data).y(),
               p100 = ax->to_pixels({3, 100}, Coords::Data).y();
  EXPECT_NEAR(p10, (p1 + p100) / 2, 1e-9);
  EXPECT_NEAR(ax->from_pixels({0, p10}, Coords::Data).y(), 10, 1e-9);
  EXPECT_TRUE(std::isnan(ax->to_pixels({3, -1}, Coords::Data).y()));
  EXPECT_THROW(ax->set_ylim(0, 10), PlotError);
  ax->set_ylim(1e-300, 1e-300);  // equal limits widen and stay positive
  EXPECT_GT(ax->get_ylim().first, 0);
  EXPECT_LT(ax->get_ylim().first, ax->get_ylim().second);
  ax->relim();
  ax->set_autoscaley(true);
  EXPECT_THROW(ax->set_xscale("logit"), PlotError);
  // An error bar that reaches below zero runs out of the bottom of the box, and so does a band
  // filled from zero.
  errorbar(*ax, arr({1.5}), arr({0.1}), arr({0.5}), {.color = "blue", .elinewidth = 3});
  fill_between(*ax, arr({0.2, 0.8}), arr({0, 0}), arr({1, 1}), {.color = "lime"});

  QImage img(fig.pixel_size(), QImage::Format_RGB32);
  img.fill(Qt::white);
  {
    QPainter p(&img);
    fig.render(p);
  }
  img.save(QString(VELTRANO_ARTIFACT_DIR) + "/plot_log_axes.png");
  const QPointF mid = ax->to_pixels({2.5, std::sqrt(1e-2 * 1)}, Coords::Data);  // on the line
  const QColor on = img.pixel(mid.toPoint());
  EXPECT_TRUE(on.red() > 200 && on.green() < 100) << on.name().toStdString();
  const QPointF bar = ax->to_pixels({1.5, 1}, Coords::Data);
  const QColor low = img.pixel(QPoint(int(bar.x()), int(ax->rect_pixels().bottom()) - 3));
  EXPECT_TRUE(low.blue() > 200 && low.red() < 100) << low.name().toStdString();
  const QPointF band = ax->to_pixels({0.5, 1e-2}, Coords::Data);
  EXPECT_EQ(QColor(img.pixel(QPoint(int(band.x()), int(ax->rect_pixels().bottom()) - 3))),
            QColor("lime"));
  EXPECT_EQ(QColor(img.pixel(band.toPoint())), QColor("lime"));

  // A pan moves by decades, a limit never reaching zero.
  const ViewState v = ax->view();
  const QRectF r = ax->rect_pixels();
  ax->pan(v, r.center(), r.center() + QPointF(0, r.height() / 11));  // half a decade of 5.5
  EXPECT_NEAR(std::log10(ax->get_ylim().first), -2.25 + 0.5, 1e-9);
  // Back to linear, the limits stay as set.
  ax->set_yscale("linear");
  EXPECT_TRUE(ax->affine());
  EXPECT_GT(ax->get_ylim().first, 0);
}
