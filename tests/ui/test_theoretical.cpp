// Theoretical drawing from the control panel: curves, colours, ranges, overlay, derivative axis,
// note box and the drawing-error box.

#include "plot/colors.h"
#include "plot/line.h"
#include "plot/widgets/figure_canvas.h"
#include "ui_fixture.h"

namespace veltrano::testing {
namespace {

// Comparing as hex text lets a colour given by name be checked too: "red" reads back as "#ff0000".
std::string hex(const plot::Line& l) { return plot::to_hex(l.color()); }

// Nothing is set before the click, so this pins the panel's starting values: expression, range,
// resolution and an empty note box.
TEST_F(UiTest, DefaultDrawIsOneBlueSineOver200Samples) {
  open();
  plot_click();
  EXPECT_TRUE(dialogs.shown.empty());
  ASSERT_EQ(fig().axes().size(), 1u);
  const auto ls = lines();
  ASSERT_EQ(ls.size(), 1u);
  EXPECT_EQ(hex(*ls[0]), "#2980b9");
  EXPECT_EQ(ls[0]->label(), "sin(x)");
  // Both ends of -10..10 are sampled, so 200 points lie 20/199, about 0.1005, apart. The assertion
  // also stops the test before index 199 is read from a shorter curve.
  ASSERT_EQ(ls[0]->xdata().size(), 200);
  EXPECT_DOUBLE_EQ(ls[0]->xdata()[0], -10);
  EXPECT_DOUBLE_EQ(ls[0]->xdata()[199], 10);
  EXPECT_NEAR(ls[0]->ydata()[0], std::sin(-10.0), 1e-12);
  EXPECT_EQ(ls[0]->linestyle(), plot::LineStyle::Solid);
  EXPECT_TRUE(ls[0]->pickable());
  // No note box for an empty BOX=.
  EXPECT_TRUE(fig().axes()[0]->texts().empty());
  // Fatal on purpose, because the next line dereferences the legend.
  ASSERT_NE(fig().axes()[0]->get_legend(), nullptr);
  EXPECT_EQ(fig().axes()[0]->get_legend()->texts(), std::vector<std::string>{"sin(x)"});
  ws()->canvas->grab().save(artifact(QStringLiteral("ui_default_figure.png")));
}

// The palette has 20 entries: curve 19 gets the last one and curve 20 wraps round, 20 mod 20 = 0,
// to the first blue.
TEST_F(UiTest, PaletteCyclesAndCustomColoursRepeat) {
  open();
  QStringList exprs;
  for (int i = 1; i <= 21; ++i) exprs << QStringLiteral("%1*x").arg(i);
  set("expression_entry", exprs.join(QStringLiteral("; ")));
  plot_click();
  auto ls = lines();
  ASSERT_EQ(ls.size(), 21u);
  EXPECT_EQ(hex(*ls[0]), "#2980b9");
  EXPECT_EQ(hex(*ls[1]), "#e74c3c");
  EXPECT_EQ(hex(*ls[19]), "#607d8b");
  EXPECT_EQ(hex(*ls[20]), "#2980b9");

  set("expression_entry", QStringLiteral("x; 2*x; 3*x"));
  set("curve_colors_entry", QStringLiteral(" red, green ,, "));
  // Blank items in the colour list are dropped and the spaces trimmed, leaving red and green. The
  // third curve takes entry 2 mod 2 = 0, so it is red again.
  plot_click();
  // The vector is a snapshot of one draw, so it has to be fetched again after the redraw.
  ls = lines();
  ASSERT_EQ(ls.size(), 3u);
  EXPECT_EQ(hex(*ls[0]), "#ff0000");
  EXPECT_EQ(hex(*ls[1]), "#008000");
  EXPECT_EQ(hex(*ls[2]), "#ff0000");

  // An unknown colour name ends the draw in the drawing-error box.
  set("curve_colors_entry", QStringLiteral("notacolour"));
  plot_click();
  ASSERT_NE(dialogs.last_message(), nullptr);
  EXPECT_EQ(dialogs.last_message()->title, QStringLiteral("Erro na Plotagem"));
}

// The upper end is what proves the reset: xmax still holds a valid 5, yet the curve runs to 10
// once xmin is unreadable.
TEST_F(UiTest, OneBadRangeEntryResetsAllFour) {
  open();
  set("xmin", QStringLiteral("0"));
  set("xmax", QStringLiteral("5"));
  plot_click();
  EXPECT_DOUBLE_EQ(lines()[0]->xdata()[0], 0);
  EXPECT_DOUBLE_EQ(lines()[0]->xdata()[199], 5);
  set("xmin", QStringLiteral("abc"));
  plot_click();
  // An unreadable range falls back silently to the defaults; it isn't a drawing error.
  EXPECT_TRUE(dialogs.shown.empty());
  EXPECT_DOUBLE_EQ(lines()[0]->xdata()[0], -10);
  EXPECT_DOUBLE_EQ(lines()[0]->xdata()[199], 10);
}

TEST_F(UiTest, OverlayAddsCurvesOnTheSameAxes) {
  open();
  plot_click();
  // With overlay off, the second draw replaces the first, so one curve remains. The overlay draw
  // below then adds to that one and gives two.
  plot_click();
  ASSERT_EQ(fig().axes().size(), 1u);
  EXPECT_EQ(lines().size(), 1u);
  panel()->overlay_mode->setChecked(true);
  plot_click();
  ASSERT_EQ(fig().axes().size(), 1u);
  const auto ls = lines();
  ASSERT_EQ(ls.size(), 2u);
  // Each draw starts the palette again.
  EXPECT_EQ(hex(*ls[1]), "#2980b9");
  // The older curve must stay pickable after another is drawn over it.
  EXPECT_TRUE(ls[0]->pickable());
}

TEST_F(UiTest, ResolutionSetsTheSampleCount) {
  open();
  // The slider takes a double, while the curve's sample count is the whole number 400.
  c().set("resolution_slider", 400.0);
  plot_click();
  EXPECT_EQ(lines()[0]->xdata().size(), 400);
}

TEST_F(UiTest, DerivativeAxisIsATwinWithDottedLinesReplacedOnRedraw) {
  open();
  c().set("show_derivative_theo", true);
  set("expression_entry", QStringLiteral("x**2; sin(x)"));
  plot_click();
  // The streamed text is evaluated only when the assertion fails, so a pass with no message never
  // dereferences last_message().
  ASSERT_TRUE(dialogs.shown.empty()) << dialogs.last_message()->text.toStdString();
  ASSERT_EQ(fig().axes().size(), 2u);
  // The order matters to the checks below: index 0 holds the expression curves and index 1 the
  // derivative twin.
  auto main = fig().axes()[0], twin = fig().axes()[1];
  EXPECT_EQ(twin->position(), main->position());
  EXPECT_TRUE(twin->shares_x_with(*main));
  EXPECT_EQ(twin->ylabel().text, "d/dx");
  EXPECT_EQ(twin->ylabel().fontsize, 10);
  auto d = twin->lines();
  ASSERT_EQ(d.size(), 2u);
  EXPECT_EQ(hex(*d[0]), "#e74c3c");
  EXPECT_EQ(hex(*d[1]), "#8e44ad");
  EXPECT_EQ(d[0]->linestyle(), plot::LineStyle::Dotted);
  EXPECT_DOUBLE_EQ(d[0]->linewidth(), 1.5);
  EXPECT_DOUBLE_EQ(d[0]->alpha(), 0.75);
  // Either condition keeps the derivative out of the legend, so an unlabelled line passes as well
  // as a labelled one that is excluded.
  EXPECT_TRUE(d[0]->label().empty() || !d[0]->in_legend());
  // Central differences inside, one-sided at the ends: d(x²)/dx = 2x exactly inside.
  const auto& x = d[0]->xdata();
  // On an even grid (x101² - x99²) / (x101 - x99) = x101 + x99, which is 2·x100. At the left end
  // (x1² - x0²) / (x1 - x0) = x0 + x1, about -19.8995 here rather than -20.
  EXPECT_NEAR(d[0]->ydata()[100], 2 * x[100], 1e-9);
  EXPECT_NEAR(d[0]->ydata()[0], x[0] + x[1], 1e-9);
  // Overlay draws keep one twin and replace its lines with the current expressions only.
  panel()->overlay_mode->setChecked(true);
  set("expression_entry", QStringLiteral("cos(x)"));
  plot_click();
  ASSERT_EQ(fig().axes().size(), 2u);
  EXPECT_EQ(fig().axes()[1]->lines().size(), 1u);
  // The main axes keep the two earlier curves and gain cos(x), making three, while the twin drops
  // its two old lines and holds one.
  EXPECT_EQ(fig().axes()[0]->lines().size(), 3u);
}

TEST_F(UiTest, NoteBoxFromTheParameterBlock) {
  open();
  c().set("params_box", QStringLiteral("a=2\nBOX=Resultado"));
  set("expression_entry", QStringLiteral("a*x"));
  plot_click();
  ASSERT_TRUE(dialogs.shown.empty());
  const auto texts = fig().axes()[0]->texts();
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0]->text(), "Resultado");
  EXPECT_EQ(texts[0]->coords(), plot::Coords::AxesFraction);
  // The anchor is a fraction of the axes, so the box stays in its corner whatever the data range.
  // Right and bottom alignment make the text grow inwards from that point.
  EXPECT_EQ(texts[0]->position(), QPointF(0.98, 0.02));
  EXPECT_EQ(texts[0]->ha(), plot::HAlign::Right);
  EXPECT_EQ(texts[0]->va(), plot::VAlign::Bottom);
  EXPECT_DOUBLE_EQ(texts[0]->zorder(), 10);
  EXPECT_DOUBLE_EQ(texts[0]->fontsize(), 12);
  // The optional must hold a value before the next two lines dereference it.
  ASSERT_TRUE(texts[0]->bbox().has_value());
  EXPECT_EQ(texts[0]->bbox()->facecolor, "white");
  EXPECT_DOUBLE_EQ(texts[0]->bbox()->alpha, 0.8);
  // Shows that the other line of the block still works as a parameter: a = 2 at the first sample x
  // = -10 gives -20.
  EXPECT_DOUBLE_EQ(lines()[0]->ydata()[0], -20);
}

TEST_F(UiTest, FailedDrawsShowTheDrawingErrorAndKeepThePanel) {
  open();
  plot_click();
  // An unclosed call and a bare constant without x are both refused, and both end in the same box.
  for (const char* bad : {"sin(", "5"}) {
    // Without clearing, the second pass could succeed on the message left by the first.
    dialogs.clear();
    set("expression_entry", QString::fromUtf8(bad));
    plot_click();
    ASSERT_NE(dialogs.last_message(), nullptr) << bad;
    EXPECT_EQ(dialogs.last_message()->kind, ScriptedDialogs::Kind::Error);
    EXPECT_EQ(dialogs.last_message()->title, QStringLiteral("Erro na Plotagem"));
    EXPECT_FALSE(dialogs.last_message()->text.isEmpty());
    // The rejected text stays in the entry, so the user can correct it instead of typing it again.
    EXPECT_EQ(c().text("expression_entry"), bad);
  }
}

TEST_F(UiTest, EmptyExpressionGivesEmptyAxesAndSeparatorStylesAnEmptyAxes) {
  open();
  set("expression_entry", QStringLiteral(" ; "));
  // Splitting " ; " leaves only blank parts, which gives no curves but still one set of axes and
  // no error.
  plot_click();
  ASSERT_EQ(fig().axes().size(), 1u);
  EXPECT_TRUE(lines().empty());
  set("expression_entry", QStringLiteral("sin(x)"));
  c().set("graph_type", QStringLiteral("── Mosaico ──────────"));
  c().set("title_entry", QStringLiteral("Vazio"));
  // A separator row in the graph type list isn't a drawable style: the valid sin(x) is ignored,
  // yet the title is still applied.
  plot_click();
  ASSERT_EQ(fig().axes().size(), 1u);
  EXPECT_TRUE(lines().empty());
  EXPECT_EQ(fig().axes()[0]->title().text, "Vazio");
  // The dialog list is never cleared in this test, so this covers both draws.
  EXPECT_TRUE(dialogs.shown.empty());
}

TEST(CrossSections, PositionsCountAndLabels) {
  using V = std::vector<CrossSection>;
  // Percentages map linearly onto the range: 20% of -10..10 is -10 + 0.2·20 = -6. The unreadable
  // "abc" ends the list, so 80 is not used although the count allows three.
  EXPECT_EQ(cross_sections_from(QStringLiteral("20, abc, 80"), 3, -10, 10),
            (V{{-6.0, 2.0, "Corte 20%"}}));
  EXPECT_EQ(cross_sections_from(QStringLiteral("33.7"), 3, 0, 100), (V{{33.7, 2.0, "Corte 33%"}}));
  // Positions outside 0..100 aren't clamped, and the label is cut towards zero: -12, where
  // rounding down would give -13.
  EXPECT_EQ(cross_sections_from(QStringLiteral("-12.9"), 1, 0, 100),
            (V{{-12.9, 2.0, "Corte -12%"}}));
  // A fractional count is cut to a whole number, so 2.9 admits two of the three positions.
  EXPECT_EQ(cross_sections_from(QStringLiteral("20, 50, 80"), 2.9, -10, 10)->size(), 2u);
  // When no cut results, the answer is nullopt and not an empty vector.
  EXPECT_EQ(cross_sections_from(QStringLiteral("abc, 50"), 3, -10, 10), std::nullopt);
  EXPECT_EQ(cross_sections_from(QStringLiteral("20"), 0, -10, 10), std::nullopt);
  // A label shows the whole-number part even beyond the machine integers, and never "-0".
  EXPECT_EQ(cross_sections_from(QStringLiteral("1e30"), 1, 0, 100),
            (V{{1e30, 2.0, "Corte 1000000000000000019884624838656%"}}));
  EXPECT_EQ(cross_sections_from(QStringLiteral("-0.5"), 1, 0, 100), (V{{-0.5, 2.0, "Corte 0%"}}));
  // A position with no whole-number part (inf, nan) ends the list like an unreadable one.
  EXPECT_EQ(cross_sections_from(QStringLiteral("20, inf, 80"), 3, -10, 10),
            (V{{-6.0, 2.0, "Corte 20%"}}));
  EXPECT_EQ(cross_sections_from(QStringLiteral("nan"), 3, -10, 10), std::nullopt);
  // A count that isn't a whole number of anything gives no cuts.
  EXPECT_EQ(
      cross_sections_from(QStringLiteral("20"), std::numeric_limits<double>::infinity(), -10, 10),
      std::nullopt);
  EXPECT_EQ(cross_sections_from(QStringLiteral("20"), std::nan(""), -10, 10), std::nullopt);
}

}  // namespace
}  // namespace veltrano::testing
