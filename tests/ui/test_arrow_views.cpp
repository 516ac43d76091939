// Arrows as the view changes: clipped to the axes after a zoom, kept off axes of another kind,
// and on 3D axes following the floor points exactly as the view turns.

#include "annot_fixture.h"
#include "plot/axes3d.h"
#include "plot/patches.h"

namespace veltrano::testing {
namespace {

const plot::Arrow& drawn(const ArrowData& a) { return dynamic_cast<const plot::Arrow&>(*a.artist); }

bool dark_red(QRgb c) { return qRed(c) > 100 && qGreen(c) < 60 && qBlue(c) < 60; }

TEST_F(AnnotTest, ArrowsAreClippedToTheirAxesAfterAZoom) {
  open();
  set("expression_entry", QStringLiteral("x"));
  plot_click();
  key(Qt::Key_R);
  click(px(1, 2));
  move(px(4, 6));
  click(px(4, 6));
  ASSERT_EQ(arrows().arrows.size(), 1u);
  auto& ax = *fig().first_axes();
  ax.set_xlim(-1, 2.5);
  ax.set_ylim(-1, 4);
  canvas()->draw();
  const QImage img = canvas()->grab().toImage().convertToFormat(QImage::Format_RGB32);
  img.save(artifact("annot_arrow_zoomed.png"));
  const QRectF r = ax.rect_pixels();
  const double s = img.width() / canvas()->width();  // device pixels per canvas pixel
  int inside = 0, outside = 0;
  for (double t = 0; t <= 1; t += 0.01) {
    const QPointF q = px(1 + 3 * t, 2 + 4 * t);
    const QPoint d(static_cast<int>(q.x() * s), static_cast<int>(q.y() * s));
    if (!img.rect().contains(d)) continue;
    const bool in = r.adjusted(3, 3, -3, -3).contains(q),
               out = !r.adjusted(-3, -3, 3, 3).contains(q);
    if (in) inside += dark_red(img.pixel(d));
    if (out) outside += dark_red(img.pixel(d));
  }
  EXPECT_GT(inside, 5);
  EXPECT_EQ(outside, 0);
}

TEST_F(AnnotTest, APlainArrowWaitsWhilePolarAxesAreShown) {
  open();
  set("expression_entry", QStringLiteral("x"));
  plot_click();
  key(Qt::Key_R);
  click(px(1, 2));
  move(px(4, 6));
  click(px(4, 6));
  ASSERT_EQ(arrows().arrows.size(), 1u);
  auto a = arrows().arrows[0];
  ASSERT_NE(a->artist, nullptr);
  set("graph_type", QStringLiteral("Polar"));
  set("expression_entry", QString());
  plot_click();
  ASSERT_EQ(fig().first_axes()->name(), "polar");
  EXPECT_EQ(a->artist, nullptr);
  for (const auto& art : fig().first_axes()->artists()) EXPECT_NE(art->kind(), "arrow");
  // Back on plain axes it is drawn again where it was.
  set("graph_type", QStringLiteral("2D"));
  set("expression_entry", QStringLiteral("x"));
  plot_click();
  ASSERT_NE(a->artist, nullptr);
  EXPECT_NEAR(drawn(*a).head().x(), 4, 1e-9);
}

// Ends on the floor's corners: in perspective the near ones are seen beyond the axes box, where
// an end held at the box's edge would make the arrow jump and bend as the view turns.
TEST_F(AnnotTest, ThreeDArrowsFollowTheirFloorPointsInEveryView) {
  open();
  auto ax = fig().add_subplot<plot::Axes3D>();
  ax->set_xlim(-5, 5);
  ax->set_ylim(-5, 5);
  ax->set_zlim(0, 1);
  ax->view_init(20, -60);
  key(Qt::Key_R);
  const QPointF p1 = ax->project(-5, -5, 0), p2 = ax->project(5, 5, 0);
  click(p1);
  move(p2);
  click(p2);
  ASSERT_EQ(arrows().arrows.size(), 1u);
  auto a = arrows().arrows[0];
  a->x1 = -5;
  a->y1 = -5;
  a->x2 = 5;
  a->y2 = 5;
  arrows().render_all(ax.get());
  int beyond = 0;
  for (const double elev : {5.0, 20.0, 45.0})
    for (double azim = -180; azim < 180; azim += 15) {
      SCOPED_TRACE(::testing::Message() << "elev " << elev << " azim " << azim);
      ax->view_init(elev, azim);
      canvas()->draw();
      const auto& art = drawn(*a);
      const QPointF t = art.to_pixels(art.tail()), h = art.to_pixels(art.head());
      const QPointF q1 = ax->project(-5, -5, 0), q2 = ax->project(5, 5, 0);
      EXPECT_NEAR(t.x(), q1.x(), 1e-6);
      EXPECT_NEAR(t.y(), q1.y(), 1e-6);
      EXPECT_NEAR(h.x(), q2.x(), 1e-6);
      EXPECT_NEAR(h.y(), q2.y(), 1e-6);
      beyond += !ax->rect_pixels().contains(q1) || !ax->rect_pixels().contains(q2);
    }
  EXPECT_GT(beyond, 0) << "no view put a corner beyond the box";
}

}  // namespace
}  // namespace veltrano::testing
