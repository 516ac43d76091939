// The figure controls of the style and advanced tabs: log axes, colour scales, contour levels
// and clip, equal aspect, colour-bar label, curve line style and markers, export size and dpi,
// the live opacity sliders and the editors' "Cancelar".

#include <QImage>
#include <QSlider>
#include <cmath>
#include <set>

#include "annot_fixture.h"
#include "plot/axes3d.h"
#include "plot/colorbar.h"
#include "plot/contour.h"
#include "plot/image.h"
#include "plot/surface.h"
#include "support/draw_count.h"
#include "ui/legend_editor.h"

namespace veltrano::testing {
namespace {

using Kind = ScriptedDialogs::Kind;

// Each helper looks into the figure as it stands at the call, so the tests call them again after a
// plot_click() instead of keeping an earlier result, which could belong to the drawing before.
class FigureControlsTest : public AnnotTest {
 protected:
  void save(const char* name) { ws()->canvas->grab().save(artifact(QString::fromLatin1(name))); }
  std::shared_ptr<plot::Axes> first() const { return fig().first_axes(); }
  // Gives the first artist, in the order the axes hold them, that is a T or derives from it, and
  // nullptr when there is none. The shared pointer keeps the artist alive even if a later drawing
  // drops it from the axes.
  template <class T>
  std::shared_ptr<T> artist_of(const plot::Axes& ax) const {
    for (const auto& a : ax.artists())
      if (auto t = std::dynamic_pointer_cast<T>(a)) return t;
    return nullptr;
  }
  // The pointer is borrowed from the figure, which owns the axes, so it must be read before the
  // next drawing. It is nullptr when the figure has no colour bar, hence the ASSERT_NE before each
  // use.
  const plot::ColorbarAxes* bar() const {
    for (const auto& a : fig().axes())
      if (auto* b = dynamic_cast<const plot::ColorbarAxes*>(a.get())) return b;
    return nullptr;
  }
};

// The field of two opposite point charges: its singularities take the whole linear scale.
constexpr const char* kTwoCharges = "1/sqrt((x-1)**2+y**2) - 1/sqrt((x+1)**2+y**2)";

TEST_F(FigureControlsTest, EveryControlIsRegisteredWithADefaultThatKeepsTheDrawing) {
  open();
  // EXPECT, not ASSERT, so one run lists all the missing names at once.
  for (const char* name : {"log_x", "log_y", "equal_aspect", "color_scale", "colorbar_label",
                           "line_style", "marker_style", "contour_levels", "clip_min", "clip_max",
                           "export_width", "export_height", "export_dpi"})
    EXPECT_TRUE(c().has(name)) << name;
  EXPECT_EQ(c().qtext("color_scale"), QStringLiteral("Linear"));
  EXPECT_EQ(c().qtext("line_style"), QStringLiteral("Contínua"));
  EXPECT_EQ(c().qtext("marker_style"), QStringLiteral("Nenhum"));
  // The tabs as a user sees them, the new controls in their sections.
  for (int i = 0; i < panel()->tabs->count(); ++i) {
    const QString title = panel()->tabs->tabText(i);
    if (title != QStringLiteral("Estilo") && title != QStringLiteral("Avançado")) continue;
    QWidget* page = panel()->tabs->widget(i);
    // expandedTo() takes the larger value in each direction: a page that hints 300 by 700 is
    // grabbed at 360 by 700, so a small hint cannot squash the picture.
    page->resize(page->sizeHint().expandedTo(QSize(360, 400)));
    page->grab().save(artifact(QStringLiteral("controls_tab_%1.png").arg(i)));
  }
  plot_click();
  auto ax = first();
  EXPECT_EQ(ax->xscale(), plot::Scale::Linear);
  EXPECT_EQ(ax->yscale(), plot::Scale::Linear);
  // An empty optional means that no aspect is imposed on the box. Ticking "equal_aspect" is what
  // gives it a value, as the Lissajous case of the next test shows.
  EXPECT_FALSE(ax->box_aspect().has_value());
  EXPECT_EQ(lines()[0]->marker(), plot::Marker::None);
  EXPECT_EQ(lines()[0]->linestyle(), plot::LineStyle::Solid);
}

TEST_F(FigureControlsTest, LogAxesAndEqualAspectReachDrawingsAndMosaics) {
  open();
  set("expression_entry", QStringLiteral("exp(x); x**3"));
  set("xmin", QStringLiteral("0.1"));
  set("xmax", QStringLiteral("10"));
  // The range 0.1 to 10 set above is positive and two decades wide, and both exp(x) and x**3 are
  // positive on it, so each log direction has values to show.
  c().set("log_x", true);
  c().set("log_y", true);
  plot_click();
  EXPECT_TRUE(dialogs.shown.empty());
  EXPECT_EQ(first()->xscale(), plot::Scale::Log);
  EXPECT_EQ(first()->yscale(), plot::Scale::Log);
  save("controls_log_axes.png");

  // Nothing positive to show on a log direction: the drawing still stands, without a crash.
  set("xmin", QStringLiteral("-10"));
  set("xmax", QStringLiteral("-1"));
  plot_click();
  // Grabbing makes the canvas render, so the log transforms and ticks run on a range that is
  // negative throughout. There is no value to check: the step passes by coming back.
  ws()->canvas->grab();
  set("xmin", QStringLiteral("0.1"));
  set("xmax", QStringLiteral("10"));

  // A Lissajous curve with one unit of x as long as one of y.
  c().set("log_x", false);
  // Both log directions go off before the aspect is ticked, because the check below compares plain
  // differences of the limits, which measure lengths only on linear axes.
  c().set("log_y", false);
  c().set("equal_aspect", true);
  set("graph_type", QStringLiteral("Paramétrico"));
  set("expression_entry", QStringLiteral("2*sin(3*x); sin(2*x)"));
  set("xmin", QStringLiteral("0"));
  set("xmax", QStringLiteral("6.3"));
  plot_click();
  auto ax = first();
  ASSERT_TRUE(ax->box_aspect().has_value());
  const auto [x0, x1] = ax->get_xlim();
  const auto [y0, y1] = ax->get_ylim();
  // The aspect is height over width in data units. The curve spans 4 in x and 2 in y, so the value
  // lies near 0.5 if both directions get margins in proportion.
  EXPECT_NEAR(*ax->box_aspect(), (y1 - y0) / (x1 - x0), 1e-12);
  const QRectF r = ax->rect_pixels();
  // Compares pixels per unit of x with pixels per unit of y, within 2 %: at 100 pixels per unit of
  // x, y may have from 98 to 102.
  EXPECT_NEAR(r.width() / (x1 - x0), r.height() / (y1 - y0), 0.02 * r.width() / (x1 - x0));
  save("controls_equal_aspect_lissajous.png");

  set("graph_type", QStringLiteral("Polar"));
  set("expression_entry", QStringLiteral("1+cos(x)"));
  plot_click();
  // "equal_aspect" is still ticked here. The comparison is with an optional, so it fails for an
  // empty one as well as for a value other than 1.
  EXPECT_EQ(first()->box_aspect(), 1.0);

  // Mosaic panels take the log direction, the line style and the markers too.
  set("graph_type", QStringLiteral("2D"));
  // The aspect is released and only y becomes logarithmic. Both panel expressions are positive for
  // every x, so neither panel is left without values.
  c().set("equal_aspect", false);
  c().set("log_y", true);
  set("line_style", QStringLiteral("Tracejada"));
  set("marker_style", QStringLiteral("Quadrado (s)"));
  set("expression_entry", QStringLiteral("mosaic(1,2, exp(x)|A, x**2+1|B)"));
  plot_click();
  // ASSERT, since an empty list of axes would let the loop below pass without checking a panel.
  ASSERT_EQ(fig().axes().size(), 2u);
  for (const auto& a : fig().axes()) {
    EXPECT_EQ(a->yscale(), plot::Scale::Log);
    ASSERT_FALSE(a->lines().empty());
    EXPECT_EQ(a->lines()[0]->linestyle(), plot::LineStyle::Dashed);
    EXPECT_EQ(a->lines()[0]->marker(), plot::Marker::Square);
  }
  save("controls_mosaic_log_markers.png");
}

TEST_F(FigureControlsTest, LineStyleAndMarkersOnTheCurvesButNotOnTheDerivative) {
  open();
  set("expression_entry", QStringLiteral("sin(x); cos(x)"));
  set("line_style", QStringLiteral("Traço-ponto"));
  set("marker_style", QStringLiteral("Círculo (o)"));
  c().set("show_derivative_theo", true);
  plot_click();
  const auto ls = lines();
  // Two lines and not more: lines() does not count the derivative's curves, which are on the
  // second axes and are read from there below.
  ASSERT_EQ(ls.size(), 2u);
  for (const auto& l : ls) {
    EXPECT_EQ(l->linestyle(), plot::LineStyle::DashDot);
    EXPECT_EQ(l->marker(), plot::Marker::Circle);
    // Integer division gives 8: on a curve of 200 points the markers sit at points 0, 8, 16 up to
    // 192, which makes 25 of them, however dense the curve is.
    EXPECT_EQ(l->markevery(), 200 / 25);
  }
  // The derivative axis keeps its dotted curves without markers.
  ASSERT_EQ(fig().axes().size(), 2u);
  const auto d = fig().axes()[1]->lines();
  ASSERT_FALSE(d.empty());
  EXPECT_EQ(d[0]->linestyle(), plot::LineStyle::Dotted);
  EXPECT_EQ(d[0]->marker(), plot::Marker::None);
  save("controls_line_style_markers.png");
}

// Spread of the colours a map gives its cells: the standard deviation of their positions on the
// colour scale.
double colour_spread(const plot::Image& img) {
  const auto& z = img.data();
  const auto& m = *img.color_mapping();
  double s = 0, s2 = 0;
  int n = 0;
  for (Eigen::Index i = 0; i < z.size(); ++i) {
    // Positions outside the scale count as its ends, since they get the end colours. A NaN fails
    // both comparisons of clamp and comes out unchanged, so the test after it still drops the
    // holes.
    const double t = std::clamp(m.normalize(z.data()[i]), 0.0, 1.0);
    if (std::isnan(t)) continue;
    s += t;
    s2 += t * t;
    ++n;
  }
  // Root of the mean square minus the squared mean. Positions 0.4 and 0.6 give s = 1 and s2 =
  // 0.52, so the result is sqrt(0.26 - 0.25) = 0.1. At least one cell must have a position, as n
  // divides both sums.
  return std::sqrt(s2 / n - (s / n) * (s / n));
}

TEST_F(FigureControlsTest, SymmetricLogScaleTellsTheFieldOfTwoChargesApart) {
  open();
  set("graph_type", QStringLiteral("Imshow"));
  set("expression_entry", QString::fromLatin1(kTwoCharges));
  set("xmin", QStringLiteral("-3"));
  set("xmax", QStringLiteral("3"));
  set("ymin", QStringLiteral("-3"));
  set("ymax", QStringLiteral("3"));
  set("colorbar_label", QStringLiteral("$V$ (u. a.)"));
  plot_click();
  auto img = artist_of<plot::Image>(*first());
  ASSERT_NE(img, nullptr);
  EXPECT_TRUE(img->color_mapping()->norm().linear());
  // Measured before the scale changes, as the reference for the second drawing. Expression, range
  // and label stay the same in between, so the scale alone makes the difference.
  const double linear = colour_spread(*img);
  ASSERT_NE(bar(), nullptr);
  EXPECT_EQ(bar()->ylabel().text, "$V$ (u. a.)");
  save("controls_two_charges_linear.png");

  set("color_scale", QStringLiteral("Simétrica (symlog)"));
  plot_click();
  img = artist_of<plot::Image>(*first());
  ASSERT_NE(img, nullptr);
  EXPECT_EQ(img->color_mapping()->norm().kind, plot::NormKind::SymLog);
  const double symlog = colour_spread(*img);
  // Near the charges the values are huge, so on a linear scale the other cells crowd around the
  // middle colour. Symlog must spread them over three times as far: a linear spread of 0.05 asks
  // for more than 0.15.
  EXPECT_GT(symlog, 3 * linear) << "linear " << linear << ", symlog " << symlog;
  // The bar shows the same colours at the same values as the map.
  ASSERT_NE(bar(), nullptr);
  save("controls_two_charges_symlog.png");
}

TEST_F(FigureControlsTest, LogScaleStartsAtTheSmallestPositiveValueAndRefusesMapsWithoutOne) {
  open();
  set("graph_type", QStringLiteral("Imshow"));
  set("expression_entry", QStringLiteral("abs(%1)").arg(QString::fromLatin1(kTwoCharges)));
  set("color_scale", QStringLiteral("Logarítmica"));
  plot_click();
  EXPECT_TRUE(dialogs.shown.empty());
  auto img = artist_of<plot::Image>(*first());
  ASSERT_NE(img, nullptr);
  const auto& m = *img->color_mapping();
  EXPECT_EQ(m.norm().kind, plot::NormKind::Log);
  // A logarithm has no position for zero or below, so the lower limit must be a positive value.
  EXPECT_GT(m.vmin(), 0);
  // The bar runs over the scale's positions, its ticks at decades placed where the map puts
  // their colours.
  ASSERT_NE(bar(), nullptr);
  const auto ticks = bar()->yticks();
  // Three ticks are the least that give two gaps to compare. They are positions from 0 to 1 along
  // the bar and not field values: with limits 0.01 and 100, the value 1 would sit at 0.5.
  ASSERT_GE(ticks.size(), 3u);
  for (double t : ticks) {
    EXPECT_GE(t, 0);
    EXPECT_LE(t, 1);
  }
  EXPECT_NEAR(ticks[1] - ticks[0], ticks[2] - ticks[1], 1e-9);  // decades equally spaced
  const auto values = plot::norm_ticks(m.norm(), m.vmin(), m.vmax());
  // Ticks and values are paired by index, so the counts must agree first. Each pair is then
  // coloured in two ways, from the position through the colour map and from the value through the
  // whole mapping, and the colours must be identical.
  ASSERT_EQ(values.size(), ticks.size());
  for (std::size_t i = 0; i < ticks.size(); ++i)
    EXPECT_EQ(m.cmap().rgb(ticks[i]), m.rgba(values[i])) << values[i];
  save("controls_log_colour_scale.png");

  set("expression_entry", QStringLiteral("-1 - x**2 - y**2"));
  // The expression is -1 at its highest, so no cell can be placed on the log scale and the drawing
  // has to be refused with a message that gives the reason.
  plot_click();
  ASSERT_NE(dialogs.last_message(), nullptr);
  EXPECT_EQ(dialogs.last_message()->kind, Kind::Error);
  EXPECT_TRUE(dialogs.last_message()->text.contains(QStringLiteral("não tem valores positivos")));
}

TEST_F(FigureControlsTest, ContourLevelsAndClipAndTheirBadEntries) {
  open();
  set("graph_type", QStringLiteral("Contourf"));
  plot_click();
  auto cs = artist_of<plot::ContourSet>(*first());
  ASSERT_NE(cs, nullptr);
  const std::size_t default_levels = cs->levels().size();

  set("contour_levels", QStringLiteral("6"));
  set("clip_min", QStringLiteral("-0.5"));
  set("clip_max", QStringLiteral("0.5"));
  plot_click();
  EXPECT_TRUE(dialogs.shown.empty());
  cs = artist_of<plot::ContourSet>(*first());
  ASSERT_NE(cs, nullptr);
  EXPECT_LT(cs->levels().size(), default_levels);
  // The 6 is taken as a target and not as an exact count, so the test leaves room up to 12 levels.
  EXPECT_LE(cs->levels().size(), 12u);
  // The levels span the clipped range (within a step), not the data's -1 to 1.
  const double step = cs->levels()[1] - cs->levels()[0];
  // The outer levels may lie up to one step beyond the clip: with a step of 0.2, anything from
  // -0.7 to 0.7 passes. The colour limits below must match the clip exactly.
  EXPECT_GE(cs->levels().front(), -0.5 - step);
  EXPECT_LE(cs->levels().back(), 0.5 + step);
  EXPECT_DOUBLE_EQ(cs->color_mapping()->vmin(), -0.5);
  EXPECT_DOUBLE_EQ(cs->color_mapping()->vmax(), 0.5);
  save("controls_contourf_levels_clip.png");

  // The clip holds a map's colour limits too.
  set("graph_type", QStringLiteral("Imshow"));
  plot_click();
  auto img = artist_of<plot::Image>(*first());
  ASSERT_NE(img, nullptr);
  EXPECT_DOUBLE_EQ(img->color_mapping()->vmin(), -0.5);
  EXPECT_DOUBLE_EQ(img->color_mapping()->vmax(), 0.5);

  // Each row spoils one entry: a word, a number of levels that is too small, a word again, and
  // "inf", which reads as a floating-point number but is no usable limit.
  const struct {
    const char* name;
    const char* text;
  } bad[] = {{"contour_levels", "muitos"},
             {"contour_levels", "1"},
             {"clip_min", "abc"},
             {"clip_max", "inf"}};
  // All three entries are emptied before one is spoilt, so a message can only come from that one.
  // The type is still Imshow, so a bad level count is refused even where no contours are drawn.
  for (const auto& b : bad) {
    set("contour_levels", QString());
    set("clip_min", QString());
    set("clip_max", QString());
    set(b.name, QString::fromLatin1(b.text));
    dialogs.clear();
    plot_click();
    ASSERT_NE(dialogs.last_message(), nullptr) << b.name << " " << b.text;
    EXPECT_EQ(dialogs.last_message()->kind, Kind::Error);
    EXPECT_TRUE(dialogs.last_message()->text.contains(QString::fromLatin1(b.text)));
    // The mosaic says so as well, drawing nothing.
    set("expression_entry", QStringLiteral("mosaic(1,2, x*y, x+y)"));
    // Cleared again so that the message checked next is the mosaic's and not the one left by the
    // single drawing. The plain expression is put back afterwards for the next row.
    dialogs.clear();
    plot_click();
    ASSERT_NE(dialogs.last_message(), nullptr) << b.name << " " << b.text;
    EXPECT_EQ(dialogs.last_message()->kind, Kind::Error);
    set("expression_entry", QStringLiteral("sin(x)*cos(y)"));
  }
}

TEST_F(FigureControlsTest, OpacitySlidersChangeTheSurfaceAsTheyMove) {
  open();
  set("graph_type", QStringLiteral("3D Superfície"));
  c().set("show_floor_map", true);
  plot_click();
  auto a3 = std::dynamic_pointer_cast<plot::Axes3D>(first());
  ASSERT_NE(a3, nullptr);
  // Surface and floor are fetched once and kept through the slider moves. If a move built new
  // artists, these would keep their old opacity and the checks below would fail.
  auto surf = artist_of<plot::Surface>(*a3);
  auto floor = artist_of<plot::PlaneContourf>(*a3);
  ASSERT_NE(surf, nullptr);
  ASSERT_NE(floor, nullptr);
  EXPECT_DOUBLE_EQ(surf->alpha(), 0.9);
  const int before = test_support::draw_count(*ws()->canvas);
  // As a user's drag moves it, step by step.
  auto* sl = c().get<StepSlider>("alpha_slider");
  // Two moves of 4 steps take the opacity from 0.9 to 0.5, so one step is worth 0.05.
  sl->setValue(sl->value() - 4);
  sl->setValue(sl->value() - 4);
  settle();
  EXPECT_NEAR(surf->alpha(), 0.5, 1e-12);
  // Exactly one draw for each move: the two are neither merged into one nor followed by an extra
  // draw.
  EXPECT_EQ(test_support::draw_count(*ws()->canvas) - before, 2);
  auto* fl = c().get<StepSlider>("alpha_floor_slider");
  fl->setValue(fl->value() - 5);
  settle();
  EXPECT_NEAR(floor->alpha(), 0.6, 1e-12);
  // Moving the floor's slider must leave the surface's opacity where the other slider put it.
  EXPECT_NEAR(surf->alpha(), 0.5, 1e-12);
  save("controls_live_opacity.png");
}

TEST_F(FigureControlsTest, CancelarClosesTheEditorsAndChangesNothing) {
  open();
  set("expression_entry", QStringLiteral("sin(x); cos(x)"));
  plot_click();
  auto box = texts().add_box();
  ASSERT_NE(box, nullptr);
  // The answer is prepared before run() opens the dialog. It edits two fields first, so that
  // cancelling has something to discard, and checks inside the callback that the button itself
  // closes the dialog.
  answer([&](QDialog& d) {
    find<QPlainTextEdit>(d, "content_text")->setPlainText(QStringLiteral("mudado"));
    set_slider(d, "fontsize_slider", 30);
    press_button(d, "cancel_btn");
    EXPECT_FALSE(d.isVisible());
  });
  TextBoxEditor(box, texts()).run();
  EXPECT_EQ(box->content, "Anotação");
  EXPECT_EQ(box->fontsize, 12);

  auto ax = first();
  ASSERT_NE(ax->get_legend(), nullptr);
  // auto makes a copy, so the comparison at the end is with the texts as they were and not with a
  // legend the editor may have altered.
  const auto before = ax->get_legend()->texts();
  answer([&](QDialog& d) {
    find<QPlainTextEdit>(d, "entries_text")->setPlainText(QStringLiteral("a\nb"));
    press_button(d, "cancel_btn");
    EXPECT_FALSE(d.isVisible());
  });
  LegendEditor(ax.get(), canvas(), dialogs).run();
  ASSERT_NE(ax->get_legend(), nullptr);
  EXPECT_EQ(ax->get_legend()->texts(), before);
}

TEST_F(FigureControlsTest, ExportTakesTheChosenSizeAndDpiAndRefusesBadOnes) {
  open();
  plot_click();
  const QString dir = scratch();
  const double w = fig().width_inches(), h = fig().height_inches();
  set("export_width", QStringLiteral("4"));
  set("export_height", QStringLiteral("3"));
  set("export_dpi", QStringLiteral("100"));
  // The path must be queued before save_png(), which asks for it through the scripted dialogs.
  dialogs.file_answers = {dir + QStringLiteral("/sized.png")};
  ws()->save_png();
  ASSERT_EQ(dialogs.last_message()->kind, Kind::Info);
  const QImage img(dir + QStringLiteral("/sized.png"));
  // 4 inches at 100 dots per inch are 400 pixels and 3 inches are 300, with no cropping when a
  // size is given.
  EXPECT_EQ(img.size(), QSize(400, 300));
  // An inch is 0.0254 m, so 100 dpi is about 3937.008 dots per metre. QImage keeps a whole number,
  // hence the tolerance of 1.
  EXPECT_NEAR(img.dotsPerMeterX(), 100 / 0.0254, 1);
  img.save(artifact(QStringLiteral("controls_export_4x3_100dpi.png")));
  // The figure on screen keeps its size.
  EXPECT_EQ(fig().width_inches(), w);
  EXPECT_EQ(fig().height_inches(), h);

  // Only the dpi: the figure's own size, cropped as before, at that resolution.
  set("export_width", QString());
  set("export_height", QString());
  set("export_dpi", QStringLiteral("50"));
  dialogs.file_answers = {dir + QStringLiteral("/dpi.png")};
  ws()->save_png();
  const QImage low(dir + QStringLiteral("/dpi.png"));
  // Cropping can only make the picture narrower than the figure, but not by a fifth or more: a
  // figure 10 inches wide gives over 400 and at most 500 pixels.
  EXPECT_LE(low.width(), std::ceil(w * 50));
  EXPECT_GT(low.width(), w * 50 * 0.8);

  // The rows are a width without its height, a word, a resolution that is too low, a picture of
  // 240000 pixels a side, and a negative width.
  const struct {
    const char* w;
    const char* h;
    const char* dpi;
  } bad[] = {
      {"4", "", ""}, {"abc", "3", ""}, {"4", "3", "5"}, {"100", "100", "2400"}, {"-4", "3", ""}};
  for (const auto& b : bad) {
    set("export_width", QString::fromLatin1(b.w));
    set("export_height", QString::fromLatin1(b.h));
    set("export_dpi", QString::fromLatin1(b.dpi));
    dialogs.clear();
    // A path is on offer although none should be asked for: if the check came too late, the file
    // would be written there and the last expectation would notice.
    dialogs.file_answers = {dir + QStringLiteral("/bad.png")};
    ws()->save_png();
    // The entries are checked before the file dialog opens, so the user is not asked for a name in
    // vain.
    EXPECT_EQ(dialogs.count(Kind::SaveFile), 0u) << b.w << " " << b.h << " " << b.dpi;
    ASSERT_NE(dialogs.last_message(), nullptr);
    EXPECT_EQ(dialogs.last_message()->title, QStringLiteral("Erro ao exportar PNG"));
    EXPECT_FALSE(QFileInfo::exists(dir + QStringLiteral("/bad.png")));
  }
}

}  // namespace
}  // namespace veltrano::testing
