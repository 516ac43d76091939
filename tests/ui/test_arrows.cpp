// Arrows on the canvas: two clicks on plain, polar and 3D axes, the rubber band, dragging, the
// editor, Esc and the toolbar, and their place after a redraw.

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

#include "annot_fixture.h"
#include "plot/axes3d.h"
#include "plot/colors.h"
#include "plot/patches.h"
#include "plot/polar_axes.h"
#include "plot/widgets/navigation_toolbar.h"

namespace veltrano::testing {
namespace {

using Kind = ScriptedDialogs::Kind;

const plot::Arrow& drawn(const ArrowData& a) { return dynamic_cast<const plot::Arrow&>(*a.artist); }

TEST_F(AnnotTest, TwoClicksDrawADarkRedArrowWhoseTipFollowsThePointerInBetween) {
  open();
  key(Qt::Key_R);
  EXPECT_EQ(dialogs.last_message()->text, QStringLiteral("Gere um gráfico primeiro."));
  EXPECT_EQ(arrows().state, 0);
  set("expression_entry", QStringLiteral("x"));
  plot_click();
  c().get<QPushButton>("add_arrow_btn")->click();
  EXPECT_EQ(arrows().state, 1);
  EXPECT_EQ(canvas()->cursor().shape(), Qt::CrossCursor);
  // A press outside every axes changes nothing.
  click(QPointF(3, 3));
  EXPECT_EQ(arrows().state, 1);
  EXPECT_TRUE(arrows().arrows.empty());

  click(px(1, 2));
  EXPECT_EQ(arrows().state, 2);
  ASSERT_EQ(arrows().arrows.size(), 1u);
  auto a = arrows().arrows[0];
  move(px(3, -1));
  EXPECT_NEAR(a->x2, 3, 1e-9);
  EXPECT_NEAR(a->y2, -1, 1e-9);
  EXPECT_NEAR(drawn(*a).head().x(), 3, 1e-9);
  move(px(4, 6));
  click(px(4, 6));
  EXPECT_EQ(arrows().state, 0);
  EXPECT_EQ(arrows().current_arrow, nullptr);
  EXPECT_EQ(canvas()->cursor().shape(), Qt::ArrowCursor);
  // Motion afterwards leaves the tip alone.
  move(px(0, 0));
  const plot::Arrow& art = drawn(*a);
  EXPECT_NEAR(a->x1, 1, 1e-9);
  EXPECT_NEAR(a->y1, 2, 1e-9);
  EXPECT_NEAR(a->x2, 4, 1e-9);
  EXPECT_NEAR(a->y2, 6, 1e-9);
  EXPECT_NEAR(art.tail().x(), 1, 1e-9);
  EXPECT_NEAR(art.head().y(), 6, 1e-9);
  EXPECT_EQ(art.coords(), plot::Coords::Data);
  EXPECT_EQ(art.style(), plot::ArrowStyle::FilledHead);
  EXPECT_EQ(art.mutation_scale(), 20);
  EXPECT_EQ(art.linewidth(), 2.0);
  EXPECT_EQ(plot::to_hex(art.color()), "#8b0000");
  EXPECT_EQ(art.zorder(), 300);
  EXPECT_EQ(a->text_artist, nullptr);
  snap("annot_arrow_2d.png");
}

TEST_F(AnnotTest, EscOrTheToolbarGiveUpAWaitingArrowAndPanModeEndsWhenOneStarts) {
  open();
  plot_click();
  ws()->toolbar->zoom();
  key(Qt::Key_R);
  EXPECT_EQ(ws()->toolbar->mode(), plot::NavigationToolbar::Mode::None);
  click(px(1, 0));
  ASSERT_EQ(arrows().state, 2);
  // Esc takes out the unfinished arrow and keeps the environment open.
  key(Qt::Key_Escape, Qt::NoModifier);
  EXPECT_NE(win->workspace(), nullptr);
  EXPECT_EQ(arrows().state, 0);
  EXPECT_TRUE(arrows().arrows.empty());
  EXPECT_TRUE(fig().first_axes()->artists().size() == 1u);  // the curve alone
  EXPECT_EQ(canvas()->cursor().shape(), Qt::ArrowCursor);

  key(Qt::Key_R);
  ws()->toolbar->pan();
  EXPECT_EQ(arrows().state, 0);
  // The click pans and places nothing.
  const auto before = fig().first_axes()->get_xlim();
  press(px(1, 0));
  move(px(-2, 0), 1);
  release(px(-2, 0));
  EXPECT_TRUE(arrows().arrows.empty());
  EXPECT_NE(fig().first_axes()->get_xlim(), before);
  ws()->toolbar->pan();

  // Ctrl+R while waiting for the tip leaves the unfinished arrow and waits for a new origin.
  key(Qt::Key_R);
  click(px(1, 0));
  move(px(2, 0.5));
  key(Qt::Key_R);
  EXPECT_EQ(arrows().state, 1);
  ASSERT_EQ(arrows().arrows.size(), 1u);
  EXPECT_NEAR(arrows().arrows[0]->x2, 2, 1e-9);
}

TEST_F(AnnotTest, DraggingKeepsTheGrabPointAndTheLaterArrowIsHit) {
  open();
  plot_click();
  auto place = [&](QPointF from, QPointF to) {
    key(Qt::Key_R);
    click(px(from.x(), from.y()));
    click(px(to.x(), to.y()));
    return arrows().arrows.back();
  };
  auto under = place({-6, -0.5}, {6, -0.5});
  auto over = place({0, -0.5}, {4, 0.5});
  // The shared point (0, -0.5) belongs to the later arrow.
  press(px(0, -0.5));
  EXPECT_EQ(canvas()->grabber(), &arrows());
  EXPECT_EQ(canvas()->cursor().shape(), Qt::SizeAllCursor);
  move(px(1, 0), 1);
  move(px(2, 0.5), 1);
  release(px(2, 0.5));
  EXPECT_EQ(canvas()->cursor().shape(), Qt::ArrowCursor);
  EXPECT_NEAR(over->x1, 2, 1e-9);
  EXPECT_NEAR(over->y1, 0.5, 1e-9);
  EXPECT_NEAR(over->x2, 6, 1e-9);
  EXPECT_NEAR(over->y2, 1.5, 1e-9);
  EXPECT_NEAR(under->x1, -6, 1e-9);
  // Grabbed in the middle, the arrow keeps that point under the pointer.
  press(px(0, -0.5));
  move(px(0, 0.5), 1);
  release(px(0, 0.5));
  EXPECT_NEAR(under->y1, 0.5, 1e-9);
  EXPECT_NEAR(under->y2, 0.5, 1e-9);
  EXPECT_NEAR(under->x1, -6, 1e-9);
  // Press, drag and release does not set a tip: only a second click does.
  EXPECT_EQ(arrows().state, 0);
  // Esc during a drag puts the arrow back.
  press(px(0, 0.5));
  move(px(0, -1), 1);
  key_on_canvas("escape");
  EXPECT_NEAR(under->y1, 0.5, 1e-9);
  EXPECT_EQ(canvas()->grabber(), nullptr);
}

TEST_F(AnnotTest, TheEditorSetsTextWidthHeadStyleAndColourAndDeletes) {
  open();
  plot_click();
  key(Qt::Key_R);
  click(px(1, 0));
  click(px(5, 0.8));
  auto a = arrows().arrows[0];
  dialogs.color_answers = {QStringLiteral("#2266aa")};
  answer([&](QDialog& d) {
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Editor de Seta — VELTRANO"));
    EXPECT_EQ(d.size(), QSize(420, 580));
    auto* width = find<StepSlider>(d, "linewidth_slider");
    EXPECT_EQ(width->steps(), 30);
    EXPECT_EQ(width->value_label()->text(), QStringLiteral("2.0"));
    auto* head = find<StepSlider>(d, "mutation_slider");
    EXPECT_EQ(head->steps(), 55);
    EXPECT_EQ(head->value_label()->text(), QStringLiteral("20"));
    auto* style = find<QComboBox>(d, "arrowstyle_combo");
    QStringList items;
    for (int i = 0; i < style->count(); ++i) items << style->itemText(i);
    EXPECT_EQ(items, (QStringList{"->", "<-", "<->", "-|>", "<|-|>", "]-", "]-[", "fancy", "simple",
                                  "wedge"}));
    EXPECT_EQ(style->currentText(), QStringLiteral("-|>"));
    find<QLineEdit>(d, "label_entry")->setText(QStringLiteral("  pico  "));
    set_slider(d, "linewidth_slider", 4.5);
    EXPECT_EQ(width->value_label()->text(), QStringLiteral("4.5"));
    set_slider(d, "mutation_slider", 33);
    style->setCurrentText(QStringLiteral("<->"));
    press_button(d, "color_btn");
    press_button(d, "apply_btn");
  });
  // A right click on the arrow opens its editor.
  click(px(3, 0.4), 3);
  EXPECT_EQ(editors_shown("Editor de Seta — VELTRANO"), 1u);
  EXPECT_EQ(dialogs.shown.back().title, QStringLiteral("Cor da Seta"));
  EXPECT_EQ(dialogs.shown.back().text, QStringLiteral("#8b0000"));
  EXPECT_EQ(a->label, "pico");
  EXPECT_EQ(a->linewidth, 4.5);
  EXPECT_EQ(a->mutation, 33);
  EXPECT_EQ(a->arrowstyle, "<->");
  EXPECT_EQ(a->color, "#2266aa");
  const plot::Arrow& art = drawn(*a);
  EXPECT_EQ(art.style(), plot::ArrowStyle::ArrowBoth);
  EXPECT_EQ(art.linewidth(), 4.5);
  EXPECT_EQ(plot::to_hex(art.color()), "#2266aa");
  // The text: in the arrow's colour, its lower left corner on the midpoint.
  ASSERT_NE(a->text_artist, nullptr);
  auto* label = dynamic_cast<plot::Text*>(a->text_artist.get());
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->text(), "pico");
  EXPECT_EQ(plot::to_hex(label->color()), "#2266aa");
  EXPECT_EQ(label->fontsize(), 12);
  EXPECT_EQ(label->zorder(), 301);
  auto corner = [&] {
    const QRectF e = *label->extent();
    return QPointF(e.left(), e.bottom());
  };
  EXPECT_NEAR(corner().x(), px(3, 0.4).x(), 1.0);
  EXPECT_NEAR(corner().y(), px(3, 0.4).y(), 4.0);  // the descent below the baseline
  EXPECT_LE(corner().y(), px(3, 0.4).y() + 0.5);
  snap("annot_arrow_edited.png");
  // It moves with the arrow.
  press(px(2, 0.2));
  move(px(2, -0.3), 1);
  release(px(2, -0.3));
  EXPECT_NEAR(corner().x(), px(3, -0.1).x(), 1.0);

  // A style the arrows don't know is refused and the previous one stays.
  answer([&](QDialog& d) {
    find<QComboBox>(d, "arrowstyle_combo")->setCurrentText(QStringLiteral("zigzag"));
    press_button(d, "apply_btn");
    EXPECT_TRUE(d.isVisible());
  });
  double_click(px(3, -0.1));
  EXPECT_EQ(dialogs.last_message()->kind, Kind::Warning);
  EXPECT_EQ(a->arrowstyle, "<->");

  answer([&](QDialog& d) { press_button(d, "delete_btn"); });
  double_click(px(3, -0.1));
  EXPECT_TRUE(arrows().arrows.empty());
  EXPECT_TRUE(fig().first_axes()->texts().empty());
  key(Qt::Key_G);
  EXPECT_EQ(fig().first_axes()->artists().size(), 1u);
}

TEST_F(AnnotTest, ArrowsKeepTheirDataCoordinatesAcrossRedrawsUntilCtrlL) {
  open();
  plot_click();
  key(Qt::Key_R);
  click(px(-2, -0.5));
  click(px(2, 0.5));
  auto a = arrows().arrows[0];
  set("xmin", QStringLiteral("-40"));
  set("ymin", QStringLiteral("-40"));
  key(Qt::Key_G);
  ASSERT_EQ(arrows().arrows.size(), 1u);
  EXPECT_EQ(a->artist->axes(), fig().first_axes().get());
  EXPECT_EQ(a->ax.lock(), fig().first_axes());
  EXPECT_EQ(drawn(*a).tail(), QPointF(-2, -0.5));
  EXPECT_EQ(drawn(*a).head(), QPointF(2, 0.5));
  // Still hit where it is drawn now.
  press(px(0, 0));
  EXPECT_EQ(canvas()->grabber(), &arrows());
  release(px(0, 0));
  key(Qt::Key_L);
  EXPECT_TRUE(arrows().arrows.empty());
  key(Qt::Key_G);
  EXPECT_EQ(fig().first_axes()->artists().size(), 1u);
}

TEST_F(AnnotTest, PolarArrowsStayStraightOnScreenAndKeepTheirLengthWhenDragged) {
  open();
  auto ax = fig().add_subplot<plot::PolarAxes>();
  ax->set_rlim(0, 2);
  key(Qt::Key_R);
  const QPointF from = px(M_PI / 4, 1.0, ax.get()), to = px(3 * M_PI / 4, 1.0, ax.get());
  click(from);
  click(to);
  auto a = arrows().arrows[0];
  EXPECT_NEAR(a->x1, M_PI / 4, 1e-9);
  EXPECT_NEAR(a->y1, 1.0, 1e-9);
  EXPECT_NEAR(a->x2, 3 * M_PI / 4, 1e-9);
  // Drawn straight between the two clicked points.
  EXPECT_NEAR(drawn(*a).to_pixels(drawn(*a).head()).x(), to.x(), 1e-6);
  const QPointF mid = (from + to) / 2;
  press(mid);
  ASSERT_EQ(canvas()->grabber(), &arrows());
  move(mid + QPointF(30, 20), 1);
  release(mid + QPointF(30, 20));
  const QPointF f2 = px(a->x1, a->y1, ax.get()), t2 = px(a->x2, a->y2, ax.get());
  EXPECT_NEAR(f2.x() - from.x(), 30, 1e-6);
  EXPECT_NEAR(f2.y() - from.y(), 20, 1e-6);
  EXPECT_NEAR(t2.x() - to.x(), 30, 1e-6);
  EXPECT_NEAR(t2.y() - to.y(), 20, 1e-6);
  snap("annot_arrow_polar.png");
}

TEST_F(AnnotTest, ThreeDArrowsStayOnTheirFloorPointsWhenTheViewTurns) {
  open();
  // The 3D graph type draws through its own renderer; the axes alone are enough here.
  auto ax = fig().add_subplot<plot::Axes3D>();
  ax->set_xlim(-5, 5);
  ax->set_ylim(-5, 5);
  ax->set_zlim(0, 1);
  key(Qt::Key_R);
  const QPointF p1 = ax->project(-3, -2, 0), p2 = ax->project(3, 2, 0);
  click(p1);
  move(p2);
  click(p2);
  ASSERT_EQ(arrows().arrows.size(), 1u);
  auto a = arrows().arrows[0];
  EXPECT_NEAR(a->x1, -3, 1e-6);
  EXPECT_NEAR(a->y1, -2, 1e-6);
  EXPECT_NEAR(a->x2, 3, 1e-6);
  EXPECT_NEAR(a->y2, 2, 1e-6);
  const auto& art = drawn(*a);
  EXPECT_EQ(art.coords(), plot::Coords::AxesFraction);
  auto ends_px = [&] {
    canvas()->draw();  // placed from the view as it is drawn
    return std::pair{art.to_pixels(art.tail()), art.to_pixels(art.head())};
  };
  auto [t, h] = ends_px();
  EXPECT_NEAR(t.x(), p1.x(), 1e-6);
  EXPECT_NEAR(t.y(), p1.y(), 1e-6);
  EXPECT_NEAR(h.x(), p2.x(), 1e-6);
  snap("annot_arrow_3d_before.png");

  ax->view_init(60, 10);
  std::tie(t, h) = ends_px();
  const QPointF q1 = ax->project(-3, -2, 0), q2 = ax->project(3, 2, 0);
  EXPECT_GT(std::hypot(q1.x() - p1.x(), q1.y() - p1.y()), 20);
  EXPECT_NEAR(t.x(), q1.x(), 1e-6);
  EXPECT_NEAR(t.y(), q1.y(), 1e-6);
  EXPECT_NEAR(h.x(), q2.x(), 1e-6);
  EXPECT_NEAR(h.y(), q2.y(), 1e-6);
  // Still hit at its new place, and a drag moves it on screen as the pointer moves.
  const QPointF mid = (q1 + q2) / 2;
  press(mid);
  ASSERT_EQ(canvas()->grabber(), &arrows());
  move(mid + QPointF(10, -15), 1);
  release(mid + QPointF(10, -15));
  std::tie(t, h) = ends_px();
  EXPECT_NEAR(t.x() - q1.x(), 10, 1e-3);
  EXPECT_NEAR(t.y() - q1.y(), -15, 1e-3);
  snap("annot_arrow_3d_turned.png");
}

TEST(ArrowFractions3D, WithoutAProjectionTheEndsGoLinearlyWithinTheLimits) {
  plot::Figure fig;
  auto flat = fig.add_subplot(1, 1, 1);
  flat->set_xlim(0, 10);
  flat->set_ylim(-4, 4);
  EXPECT_EQ(_axes_frac_3d(*flat, 5, 0), QPointF(0.5, 0.5));
  EXPECT_EQ(_axes_frac_3d(*flat, 20, -9), QPointF(1, 0));
  EXPECT_FALSE(_is_3d(flat.get()));
  auto ax = fig.add_axes<plot::Axes3D>(QRectF(0.1, 0.1, 0.8, 0.8));
  EXPECT_TRUE(_is_3d(ax.get()));
  ax->set_xlim(-1, 1);
  ax->set_ylim(-1, 1);
  ax->set_zlim(0, 1);
  // Through the projection: the middle of the floor is seen where the view puts it.
  const QPointF f = _axes_frac_3d(*ax, 0, 0);
  const QPointF ndc = ax->project_ndc(0, 0, 0);
  EXPECT_NEAR(f.x(), (ndc.x() + 1) / 2, 1e-12);
  EXPECT_NEAR(f.y(), (ndc.y() + 1) / 2, 1e-12);
  // Outside the box: where the view puts it, beyond 0..1 (the axes clip the arrow).
  const QPointF out = _axes_frac_3d(*ax, 3, 0);
  const QPointF out_ndc = ax->project_ndc(3, 0, 0);
  EXPECT_NEAR(out.x(), (out_ndc.x() + 1) / 2, 1e-12);
  EXPECT_NEAR(out.y(), (out_ndc.y() + 1) / 2, 1e-12);
  EXPECT_FALSE(out.x() >= 0 && out.x() <= 1 && out.y() >= 0 && out.y() <= 1);
  // Behind the eye: linear within the limits, clamped to the box.
  const QPointF far = _axes_frac_3d(*ax, 1e6, 1e6);
  EXPECT_TRUE(std::isfinite(far.x()) && std::isfinite(far.y()));
}

}  // namespace
}  // namespace veltrano::testing
