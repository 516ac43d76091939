// Every theoretical graph type through the workspace: the axes kind, what is drawn, the colour
// bar rule, the defaults and the aliases; surfaces, maps, polar and parametric curves, fields;
// the 3D view sliders; holes for non-finite values; the integral and the map conversion.

#include <QMouseEvent>
#include <cmath>
#include <numbers>

#include "plot/art3d.h"
#include "plot/axes3d.h"
#include "plot/colorbar.h"
#include "plot/colors.h"
#include "plot/contour.h"
#include "plot/image.h"
#include "plot/polar_axes.h"
#include "support/draw_count.h"
#include "plot/quiver.h"
#include "plot/streamplot.h"
#include "plot/surface.h"
#include "plot/widgets/figure_canvas.h"
#include "support/draw_count.h"
#include "ui/controls.h"
#include "ui_fixture.h"

namespace veltrano::testing {
namespace {

// The artists of one kind on an axes.
template <class A>
std::vector<std::shared_ptr<A>> of_kind(const plot::Axes& ax) {
  // Keeps the order in which the axes hold their artists, which the tests rely on when they index
  // the result. It is empty, not an error, when there are none.
  std::vector<std::shared_ptr<A>> out;
  for (const auto& a : ax.artists())
    if (auto p = std::dynamic_pointer_cast<A>(a)) out.push_back(p);
  return out;
}

// Goes through all the axes of the figure, as a colour bar is an axes of its own beside the
// drawing, and knows it by its kind name.
size_t colorbars(const plot::Figure& f) {
  size_t n = 0;
  for (const auto& ax : f.axes())
    if (ax->name() == "colorbar") ++n;
  return n;
}

// The tests start from the default controls: x and y from -10 to 10 and 200 points a side. Several
// expected numbers below follow from these.
class GraphTest : public UiTest {
 protected:
  // Draws a type with the default controls except those given.
  void draw_type(const QString& type, const QString& expr = {}) {
    set("graph_type", type);
    set("expression_entry", expr);
    // Type and expression are both overwritten at each call, so leaving out the expression empties
    // the entry and brings in the type's default. Other controls, and messages already shown, stay
    // as they were.
    plot_click();
  }
  // Any dialog counts, not just errors, so a test that has caused a message must call
  // dialogs.clear() before it relies on this.
  bool no_error() const { return dialogs.shown.empty(); }
  std::string last_text() const {
    return dialogs.last_message() ? dialogs.last_message()->text.toStdString() : "";
  }
  void picture(const QString& name) {
    ws()->canvas->grab().save(artifact(QStringLiteral("theo_") + name + QStringLiteral(".png")));
  }
  // at() throws on a figure without axes instead of reading past the end. The reference belongs to
  // the current drawing and is taken anew after each plot.
  plot::Axes& ax0() const { return *fig().axes().at(0); }
};

// One row of the table below. The picture name also becomes the name of the test, so it must be
// unique and hold only letters, digits and underscores.
struct TypeCase {
  const char* type;     // text of the box (or an alias)
  const char* axes;     // name of the axes kind
  const char* kind;     // kind of the main artist drawn with the default expression
  size_t bars;          // colour bars with "Barra de Cores" ticked (the default)
  const char* picture;  // file name of its picture
};

// GoogleTest finds this by argument lookup, so it has to stay in the namespace of TypeCase.
// Without it a failure would print the raw bytes of the struct.
void PrintTo(const TypeCase& c, std::ostream* os) { *os << c.type; }

std::string type_case_name(const ::testing::TestParamInfo<TypeCase>& i) { return i.param.picture; }

class EveryType : public GraphTest, public ::testing::WithParamInterface<TypeCase> {};

TEST_P(EveryType, DrawsOnItsAxesKindWithItsDefaultExpression) {
  const TypeCase& tc = GetParam();
  open();
  // The default expression of each type, reached from an empty entry (2D has none).
  const bool curves = std::string(tc.kind) == "line" && std::string(tc.axes) == "rectilinear" &&
                      std::string(tc.picture).rfind("curves", 0) == 0;
  // Only the three rows whose picture name begins with "curves" get an expression. The parametric
  // rows share their kind and axes but are told apart by that prefix, and so still test their
  // default.
  draw_type(QString::fromUtf8(tc.type), curves ? QStringLiteral("sin(x); cos(x)") : QString());
  ASSERT_TRUE(no_error()) << last_text();
  ASSERT_GE(fig().axes().size(), 1u);
  EXPECT_EQ(ax0().name(), tc.axes);
  // A drawing may hold several artists, such as a floor map beside a surface, so one of the
  // expected kind anywhere in the list is enough.
  bool found = false;
  for (const auto& a : ax0().artists()) found = found || a->kind() == tc.kind;
  EXPECT_TRUE(found) << "no " << tc.kind;
  picture(QString::fromUtf8(tc.picture));
  EXPECT_EQ(colorbars(fig()), tc.bars);

  // The colour bar follows the check box.
  c().set("show_colorbar", false);
  // The same type and entry are drawn again with the box unticked. Rows that had no bar must still
  // have none, and the others must lose theirs.
  plot_click();
  EXPECT_EQ(colorbars(fig()), 0u);
}

// The accented and plain spellings must draw the same thing. "Mapa de Calor" is an alias for
// contour lines, not for the filled kind, and a vector field has no bar even though the box is
// ticked, unlike a streamplot.
INSTANTIATE_TEST_SUITE_P(
    Box, EveryType,
    ::testing::Values(TypeCase{"2D", "rectilinear", "line", 0, "curves_2d"},
                      TypeCase{"Múltiplas Curvas 2D", "rectilinear", "line", 0, "curves_multi"},
                      TypeCase{"Multiplas Curvas 2D", "rectilinear", "line", 0, "curves_alias"},
                      TypeCase{"Polar", "polar", "line", 0, "polar"},
                      TypeCase{"Paramétrico", "rectilinear", "line", 0, "parametric"},
                      TypeCase{"Parametrico", "rectilinear", "line", 0, "parametric_alias"},
                      TypeCase{"Campo Vetorial", "rectilinear", "quiver", 0, "vector_field"},
                      TypeCase{"Streamplot", "rectilinear", "streamplot", 1, "streamplot"},
                      TypeCase{"3D Superfície", "3d", "surface3d", 1, "surface"},
                      TypeCase{"3D Superficie", "3d", "surface3d", 1, "surface_alias"},
                      TypeCase{"Contour", "rectilinear", "contour", 1, "contour"},
                      TypeCase{"Mapa de Calor", "rectilinear", "contour", 1, "heat_map_alias"},
                      TypeCase{"Contourf", "rectilinear", "contourf", 1, "contourf"},
                      TypeCase{"Imshow", "rectilinear", "image", 1, "imshow"}),
    type_case_name);

TEST_F(GraphTest, TextsWithoutARendererSayItOnTheirAxes) {
  open();
  // The text is a separator in the list of types, not a type. Choosing it must open no dialog: the
  // drawing has one axes, and the explanation is written there.
  draw_type(QStringLiteral("── Mosaico ──────────"), QStringLiteral("sin(x)"));
  EXPECT_TRUE(no_error()) << last_text();
  ASSERT_EQ(fig().axes().size(), 1u);
  const auto texts = ax0().texts();
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_NE(texts[0]->text().find("Nenhum gráfico para o tipo"), std::string::npos);
}

TEST_F(GraphTest, ImageRowsStartAtTheBottomAndMapsFollowTheColourMap) {
  open();
  draw_type(QStringLiteral("Imshow"), QStringLiteral("y"));
  auto img = of_kind<plot::Image>(ax0());
  ASSERT_EQ(img.size(), 1u);
  EXPECT_DOUBLE_EQ(img[0]->data()(0, 0), -10);  // first row at y = ymin, at the bottom
  EXPECT_EQ(img[0]->image_extent(), (std::array<double, 4>{-10, 10, -10, 10}));
  EXPECT_EQ(img[0]->color_mapping()->cmap().name(), "viridis");

  // Changed only after the default has been checked, and kept for the whole loop, so each type
  // must pick it up at its next drawing.
  c().set("cmap_selector", QStringLiteral("coolwarm"));
  for (const char* t : {"Imshow", "Contour", "Contourf"}) {
    draw_type(QString::fromUtf8(t));
    // Without this flag a drawing that held no colour-mapped artist would pass, because the
    // comparison inside the loop would not run.
    bool mapped = false;
    for (const auto& a : ax0().artists())
      if (auto* m = dynamic_cast<const plot::ColorMapped*>(a.get()); m && m->color_mapping()) {
        EXPECT_EQ(m->color_mapping()->cmap().name(), "coolwarm") << t;
        mapped = true;
      }
    EXPECT_TRUE(mapped) << t;
  }
}

TEST_F(GraphTest, ContourLinesAreLabelledAndFilledContoursUseFiftyLevels) {
  open();
  draw_type(QStringLiteral("Contour"));
  auto cs = of_kind<plot::ContourSet>(ax0());
  ASSERT_EQ(cs.size(), 1u);
  EXPECT_TRUE(cs[0]->labelled());
  EXPECT_FALSE(cs[0]->filled());
  // A range instead of a count, as the levels fall on round values and their number depends on the
  // data: from 6 to 21 lines here, and from 21 to 52 for the filled kind below.
  EXPECT_LE(cs[0]->levels().size(), 21u);
  EXPECT_GT(cs[0]->levels().size(), 5u);

  draw_type(QStringLiteral("Contourf"));
  cs = of_kind<plot::ContourSet>(ax0());
  ASSERT_EQ(cs.size(), 1u);
  EXPECT_TRUE(cs[0]->filled());
  EXPECT_GT(cs[0]->levels().size(), 20u);
  EXPECT_LE(cs[0]->levels().size(), 52u);
}

TEST_F(GraphTest, PolarClosesAFullTurnAndReadsDegrees) {
  open();
  draw_type(QStringLiteral("Polar"));
  auto ls = lines();
  ASSERT_EQ(ls.size(), 1u);
  EXPECT_EQ(plot::to_hex(ls[0]->color()), "#2980b9");
  EXPECT_EQ(ls[0]->label(), "1+cos(x)");
  // With the range entries untouched the curve runs from 0 to 2π in 200 points, and point 200
  // repeats point 0. The radius there is 1 + cos(0) = 2.
  ASSERT_EQ(ls[0]->xdata().size(), 201);  // closed: the first point again
  EXPECT_DOUBLE_EQ(ls[0]->xdata()[200], 0);
  EXPECT_NEAR(ls[0]->xdata()[199], 2 * std::numbers::pi, 1e-12);
  EXPECT_DOUBLE_EQ(ls[0]->ydata()[0], 2);

  set("xmin", QStringLiteral("0"));
  set("xmax", QStringLiteral("3"));
  draw_type(QStringLiteral("Polar"), QStringLiteral("2+cos(2*x); 2+sin(2*x)"));
  ls = lines();
  ASSERT_EQ(ls.size(), 2u);
  EXPECT_EQ(ls[0]->xdata().size(), 200);  // not a full turn: open
  // From 0 to 3 radians is less than a turn, so nothing is appended. Closing the curve would draw
  // a false chord from its end to its start.
  EXPECT_DOUBLE_EQ(ls[0]->xdata()[199], 3);
  EXPECT_EQ(plot::to_hex(ls[1]->color()), "#e74c3c");
  EXPECT_EQ(ax0().get_legend()->texts(), (std::vector<std::string>{"2+cos(2*x)", "2+sin(2*x)"}));

  c().set("polar_degrees", true);
  set("xmax", QStringLiteral("90"));
  draw_type(QStringLiteral("Polar"));
  ls = lines();
  // The entries are now read as degrees: 90 becomes π/2 in the data, which stays in radians. The
  // grid angles below are in degrees, one every 45.
  EXPECT_NEAR(ls[0]->xdata()[199], std::numbers::pi / 2, 1e-12);
  auto* polar = dynamic_cast<plot::PolarAxes*>(&ax0());
  ASSERT_NE(polar, nullptr);
  EXPECT_EQ(polar->thetagrids(), (std::vector<double>{0, 45, 90, 135, 180, 225, 270, 315}));
}

TEST_F(GraphTest, ParametricCurveIgnoresTheLineWidthAndDefaultsTheSecondExpression) {
  open();
  c().set("linewidth_slider", 6.0);
  draw_type(QStringLiteral("Paramétrico"), QStringLiteral("x"));
  auto ls = lines();
  ASSERT_EQ(ls.size(), 1u);
  // The slider stands at 6, yet the curve is 2 wide, as this type does not read it.
  EXPECT_DOUBLE_EQ(ls[0]->linewidth(), 2);
  EXPECT_DOUBLE_EQ(ls[0]->xdata()[0], -10);
  // With only "x" given, the second coordinate falls back to sin(x): the curve starts at parameter
  // -10, at the point (-10, sin(-10)).
  EXPECT_NEAR(ls[0]->ydata()[0], std::sin(-10.0), 1e-12);
  EXPECT_TRUE(ls[0]->label().empty());
}

TEST_F(GraphTest, FieldGridsFollowTheResolution) {
  open();
  // The arrows form a square grid with a tenth of the resolution on each side, but at least 20:
  // 200 gives 20 by 20, 400 gives 40 by 40, and 50 gives 20 by 20 and not 5 by 5.
  struct {
    double res;
    Eigen::Index arrows;
  } cases[] = {{200, 400}, {400, 1600}, {50, 400}};
  for (const auto& k : cases) {
    c().set("resolution_slider", k.res);
    draw_type(QStringLiteral("Campo Vetorial"));
    auto q = of_kind<plot::Quiver>(ax0());
    ASSERT_EQ(q.size(), 1u);
    EXPECT_EQ(q[0]->size(), k.arrows) << k.res;
  }
  // Colour map stays "plasma", whatever the style tab says.
  c().set("cmap_selector", QStringLiteral("coolwarm"));
  // The two components are separated by a semicolon, here a rotation about the origin, which
  // surely yields lines to trace.
  draw_type(QStringLiteral("Streamplot"), QStringLiteral("y; -x"));
  auto st = of_kind<plot::Streamplot>(ax0());
  ASSERT_EQ(st.size(), 1u);
  EXPECT_EQ(st[0]->color_mapping()->cmap().name(), "plasma");
  EXPECT_DOUBLE_EQ(st[0]->linewidth(), 1.5);
  EXPECT_FALSE(st[0]->lines().empty());
  draw_type(QStringLiteral("Campo Vetorial"));
  EXPECT_EQ(of_kind<plot::Quiver>(ax0())[0]->color_mapping()->cmap().name(), "plasma");
}

TEST_F(GraphTest, SurfaceStylesFloorMapAndCuts) {
  open();
  draw_type(QStringLiteral("3D Superfície"));
  ASSERT_TRUE(no_error()) << last_text();
  auto* a3 = dynamic_cast<plot::Axes3D*>(&ax0());
  ASSERT_NE(a3, nullptr);
  auto floor = of_kind<plot::PlaneContourf>(ax0());
  ASSERT_EQ(floor.size(), 1u);  // floor projection is ticked at start
  const auto surf = of_kind<plot::Surface>(ax0());
  ASSERT_EQ(surf.size(), 1u);
  // The floor hangs below: z from offset to z_max.
  const double zmin = surf[0]->zdata().minCoeff(), zmax = surf[0]->zdata().maxCoeff();
  // The floor lies a fifth of the height below the lowest point: for z from -1 to 1 that is -1 -
  // 0.2 * 2 = -1.4. The z axis must begin there too, or the floor would be outside the box.
  EXPECT_NEAR(floor[0]->offset(), zmin - 0.2 * (zmax - zmin), 1e-12);
  EXPECT_NEAR(a3->get_zlim().first, floor[0]->offset(), 1e-12);
  // Both artists hold the same mapping, so a height has one colour on the surface and on the
  // floor, and one bar serves for both.
  EXPECT_EQ(floor[0]->color_mapping(), surf[0]->color_mapping());
  EXPECT_DOUBLE_EQ(a3->elev(), 30);
  // The azimuth is compared up to whole turns: -110 and 250 are the same view, and their
  // difference of -360 leaves a remainder of 0.
  EXPECT_DOUBLE_EQ(std::remainder(a3->azim() - 250, 360), 0);

  c().set("show_floor_map", false);
  draw_type(QStringLiteral("3D Superfície"));
  EXPECT_TRUE(of_kind<plot::PlaneContourf>(ax0()).empty());
  c().set("show_floor_map", true);
  // The floor is ticked again before the style changes, so its absence below is due to the
  // "Invisível" style and not to the check box.
  c().set("axis_3d_style", QStringLiteral("Invisível"));
  draw_type(QStringLiteral("3D Superfície"));
  EXPECT_TRUE(of_kind<plot::PlaneContourf>(ax0()).empty());

  c().set("axis_3d_style", QStringLiteral("Estética Wigner"));
  draw_type(QStringLiteral("3D Superfície"));
  picture(QStringLiteral("surface_wigner"));
  set("params_box", QStringLiteral("_xlabel=\"E\""));
  set("xmax", QStringLiteral("-2"));
  draw_type(QStringLiteral("3D Superfície"));
  ASSERT_TRUE(no_error()) << last_text();
  // Looked up again because the drawings since then may have replaced the axes, and a3 does not
  // keep the old ones alive.
  a3 = dynamic_cast<plot::Axes3D*>(&ax0());
  EXPECT_FALSE(a3->box_visible());
  EXPECT_FALSE(a3->panes_visible());
  EXPECT_EQ(of_kind<plot::PlaneContourf>(ax0()).size(), 1u);
  EXPECT_EQ(of_kind<plot::Surface>(ax0()).size(), 2u);  // floor plane and surface
  std::vector<std::string> captions;
  for (const auto& t : of_kind<plot::Text3D>(ax0())) captions.push_back(t->text().text());
  // The parameter replaces the x caption only, while y keeps its own name. The order matters too:
  // x comes first.
  EXPECT_EQ(captions, (std::vector<std::string>{"E", "y"}));
  const auto line3 = of_kind<plot::Line3D>(ax0());
  ASSERT_GE(line3.size(), 1u);
  // The factor is applied as it stands, also to a negative limit: with xmax at -2 the line's
  // second point is at 0.8 * -2 = -1.6.
  EXPECT_DOUBLE_EQ(line3[0]->xdata()[1], -1.6);  // 0.8 * xmax

  c().set("axis_3d_style", QStringLiteral("Cubo Completo"));
  set("params_box", QStringLiteral("BOX="));
  set("xmax", QStringLiteral("10"));
  // The style, parameters and range of the step before are reset first, as the positions below are
  // percentages of y from -10 to 10.
  c().set("show_cross_sections", true);
  set("cross_positions", QStringLiteral("20, 50, 150"));
  draw_type(QStringLiteral("3D Superfície"));
  const auto cuts = of_kind<plot::Line3D>(ax0());
  ASSERT_EQ(cuts.size(), 3u);
  EXPECT_EQ(plot::to_hex(cuts[0]->line().color()), "#c0392b");
  EXPECT_EQ(plot::to_hex(cuts[1]->line().color()), "#2c3e50");
  EXPECT_EQ(plot::to_hex(cuts[2]->line().color()), "#8e44ad");
  // 20 % of the range is y = -6. The rows are 20/199 apart, so -6 is at row 39.8 and the cut uses
  // row 40, at about -5.98.
  EXPECT_DOUBLE_EQ(cuts[0]->ydata()[0], -10 + 40 * (20.0 / 199));  // nearest row to y=-6
  EXPECT_DOUBLE_EQ(cuts[2]->ydata()[0], 10);                       // 150 % snaps to the edge
  ASSERT_NE(ax0().get_legend(), nullptr);
  // The labels keep the percentage as typed, even for the 150 % cut that was moved to the edge.
  EXPECT_EQ(ax0().get_legend()->texts(),
            (std::vector<std::string>{"Corte 20%", "Corte 50%", "Corte 150%"}));
  picture(QStringLiteral("surface_cuts"));
}

TEST_F(GraphTest, NonFiniteValuesLeaveHolesAndAnEmptyGridIsRefused) {
  open();
  // log(x) is NaN on the left half: holes there, limits from the finite values.
  for (const char* t : {"3D Superfície", "Imshow", "Contourf", "Contour"}) {
    draw_type(QString::fromUtf8(t), QStringLiteral("log(x)"));
    EXPECT_TRUE(no_error()) << t << ": " << last_text();
    if (std::string(t) == "3D Superfície") {
      auto* a3 = dynamic_cast<plot::Axes3D*>(&ax0());
      const auto [lo, hi] = a3->get_zlim();
      // A NaN taken into the minimum or maximum would spoil the limits, so finite ones show that
      // the holes were left out.
      EXPECT_TRUE(std::isfinite(lo) && std::isfinite(hi));
      picture(QStringLiteral("surface_holes"));
    }
  }
  for (const char* t : {"3D Superfície", "Imshow", "Contourf", "Contour", "Campo Vetorial"}) {
    // The argument of the root is -1 at most, so every cell is NaN and there is nothing to scale.
    // The messages are cleared for each type, so none can pass on the message of the one before.
    dialogs.clear();
    draw_type(QString::fromUtf8(t), QStringLiteral("sqrt(-1-x**2)"));
    ASSERT_NE(dialogs.last_message(), nullptr) << t;
    EXPECT_EQ(dialogs.last_message()->title, QStringLiteral("Erro na Plotagem"));
    EXPECT_NE(last_text().find("nenhum valor finito"), std::string::npos) << last_text();
  }
}

TEST_F(GraphTest, BadExpressionsReportAndKeepThePicture) {
  open();
  draw_type(QStringLiteral("Contourf"));
  const int drawn = test_support::draw_count(*ws()->canvas);
  struct {
    const char* type;
    const char* expr;
    // An empty string is found at position 0 of any text, so rows with "" check only the title.
    // The others also need the reason: "5" can be evaluated but is a constant and not a function
    // of the variable.
    const char* says;
  } cases[] = {{"Contourf", "sin(", ""},
               {"Imshow", "5", "um só número"},
               {"3D Superfície", "foo(x)", ""},
               {"Polar", "5", "um só número"},
               {"Paramétrico", "x; 3", "um só número"},
               {"Streamplot", "y; (", ""}};
  for (const auto& k : cases) {
    dialogs.clear();
    draw_type(QString::fromUtf8(k.type), QString::fromUtf8(k.expr));
    ASSERT_NE(dialogs.last_message(), nullptr) << k.type << " " << k.expr;
    EXPECT_EQ(dialogs.last_message()->title, QStringLiteral("Erro na Plotagem"));
    EXPECT_NE(last_text().find(k.says), std::string::npos) << last_text();
  }
  // Checked once after all the bad entries: a single draw by any of them would raise the count
  // above the one noted at the start.
  EXPECT_EQ(test_support::draw_count(*ws()->canvas), drawn);  // the screen keeps the last picture
}

TEST_F(GraphTest, ViewSlidersTurnTheViewWithoutANewEvaluation) {
  open();
  draw_type(QStringLiteral("3D Superfície"));
  auto* a3 = dynamic_cast<plot::Axes3D*>(&ax0());
  ASSERT_NE(a3, nullptr);
  // Kept to be compared with the artists after the moves. The vectors compare shared pointers, so
  // even an equal surface built anew would fail.
  const auto surf = of_kind<plot::Surface>(ax0());
  auto* az = c().get<StepSlider>("azim_slider");
  auto* el = c().get<StepSlider>("elev_slider");
  ASSERT_TRUE(az && el);
  EXPECT_DOUBLE_EQ(az->value_f(), 250);  // holds the value its label shows
  const int drawn = test_support::draw_count(*ws()->canvas);
  // Slider positions are steps, and here a step is one degree: 20 steps lead from 250 to 270.
  az->setSliderPosition(az->value() + 20);  // as a user's move
  settle();
  EXPECT_DOUBLE_EQ(az->value_f(), 270);
  EXPECT_DOUBLE_EQ(std::remainder(a3->azim() - 270, 360), 0);
  el->setSliderPosition(el->value() + 15);
  settle();
  EXPECT_DOUBLE_EQ(a3->elev(), 45);
  EXPECT_GT(test_support::draw_count(*ws()->canvas), drawn);
  EXPECT_EQ(of_kind<plot::Surface>(ax0()), surf);  // the same surface: no new evaluation

  // Dragging the view moves the sliders with it.
  ws()->canvas->draw();
  const QRectF box = a3->rect_pixels();
  // A full width or height of the box turns the view by 180 degrees, so a quarter of the width is
  // 45 and an eighteenth of the height is 10. Pixel y grows downwards, so the minus sign means up.
  const QPointF from = box.center(), to = from + QPointF(box.width() / 4, -box.height() / 18);
  // sendEvent() delivers before it returns and does not take ownership, which is why the event can
  // live on the stack. The held buttons are passed separately because a release reports none.
  auto send = [&](QEvent::Type t, QPointF at, Qt::MouseButtons held) {
    QMouseEvent e(t, at, ws()->canvas->mapToGlobal(at), Qt::LeftButton, held, Qt::NoModifier);
    QApplication::sendEvent(ws()->canvas, &e);
  };
  // Away from any pickable artist (the legend): the box centre.
  send(QEvent::MouseButtonPress, from, Qt::LeftButton);
  send(QEvent::MouseMove, to, Qt::LeftButton);
  send(QEvent::MouseButtonRelease, to, Qt::NoButton);
  settle();
  // The sliders hold whole steps, so the dragged angle may be rounded by up to a degree. The view
  // itself must then agree with the slider, as the third check asks.
  EXPECT_NEAR(az->value_f(), 270 - 45, 1.0);
  EXPECT_NEAR(el->value_f(), 45 - 10, 1.0);  // dragging up lowers the eye
  EXPECT_DOUBLE_EQ(std::remainder(a3->azim() - az->value_f(), 360), 0);

  // A drag beyond the pole stops there, so the slider still holds the view.
  send(QEvent::MouseButtonPress, from, Qt::LeftButton);
  // Six tenths of the height ask for 108 degrees on top of about 35, well past the pole, so the
  // elevation has to stop at 90.
  send(QEvent::MouseMove, from + QPointF(0, 0.6 * box.height()), Qt::LeftButton);
  send(QEvent::MouseButtonRelease, from + QPointF(0, 0.6 * box.height()), Qt::NoButton);
  EXPECT_DOUBLE_EQ(el->value_f(), 90);
  EXPECT_DOUBLE_EQ(a3->elev(), 90);
}

TEST_F(GraphTest, ProjectKeepsTheViewOnScreenAndTheTypeAlias) {
  open();
  c().set("graph_type", QStringLiteral("Mapa de Calor"));
  c().set("azim_slider", 300.0);
  c().set("elev_slider", -20.0);
  const QString path = scratch() + QStringLiteral("/view.vlp");
  dialogs.file_answers.push_back(path);
  c().get<QPushButton>("save_proj_btn")->click();
  // Type and angles are changed between saving and loading, so the values checked below can only
  // have come from the file.
  c().set("graph_type", QStringLiteral("2D"));
  c().set("azim_slider", 0.0);
  c().set("elev_slider", 0.0);
  dialogs.file_answers.push_back(path);
  c().get<QPushButton>("load_proj_btn")->click();
  EXPECT_DOUBLE_EQ(c().number("azim_slider", 0), 300);
  EXPECT_DOUBLE_EQ(c().number("elev_slider", 0), -20);
  EXPECT_EQ(dialogs.count(ScriptedDialogs::Kind::Error), 0u);
  // Saving and loading may leave messages that are not errors, and no_error() would count those as
  // well.
  dialogs.clear();
  set("expression_entry", QString());
  plot_click();
  ASSERT_TRUE(no_error()) << last_text();
  EXPECT_EQ(of_kind<plot::ContourSet>(ax0()).size(), 1u);  // the alias draws contour lines

  // The view drawn from the loaded sliders is the saved one.
  set("graph_type", QStringLiteral("3D Superfície"));
  plot_click();
  auto* a3 = dynamic_cast<plot::Axes3D*>(&ax0());
  ASSERT_NE(a3, nullptr);
  // The sliders were compared right after loading; this shows that the next 3D drawing really
  // takes its view from them.
  EXPECT_DOUBLE_EQ(std::remainder(a3->azim() - 300, 360), 0);
  EXPECT_DOUBLE_EQ(a3->elev(), -20);
}

TEST_F(GraphTest, DarkModeWritesEveryTextInTheDarkTextColour) {
  open();
  c().set("dark_mode", true);
  set("title_entry", QStringLiteral("Título"));
  set("xlabel_entry", QStringLiteral("x"));
  set("ylabel_entry", QStringLiteral("y"));
  set("zlabel_entry", QStringLiteral("z"));
  const QColor white(Qt::white);
  // One type for each way the texts are built: plain axes, a map with its bar, a 3D box with a
  // third axis, and a polar grid.
  for (const char* t : {"2D", "Contourf", "3D Superfície", "Polar"}) {
    draw_type(QString::fromUtf8(t));
    ASSERT_TRUE(no_error()) << last_text();
    EXPECT_EQ(ax0().title().color, white) << t;
    EXPECT_EQ(ax0().xlabel().color, white) << t;
    EXPECT_EQ(ax0().ylabel().color, white) << t;
    EXPECT_EQ(ax0().xaxis().label_color, white) << t;
    for (const auto& ax : fig().axes())
      if (ax->name() == "colorbar") {
        EXPECT_EQ(ax->yaxis().label_color, white) << t;
      }
    // The cast gives null for the flat types, so the checks of the z axis run for the surface
    // alone.
    if (auto* a3 = dynamic_cast<plot::Axes3D*>(&ax0())) {
      EXPECT_EQ(a3->zlabel().text, "z");
      EXPECT_EQ(a3->zlabel().color, white);
      EXPECT_EQ(a3->zaxis().label_color, white);
      picture(QStringLiteral("surface_dark"));
    }
  }
  c().set("show_z_labels", false);
  draw_type(QStringLiteral("3D Superfície"));
  EXPECT_FALSE(dynamic_cast<plot::Axes3D*>(&ax0())->zaxis().labels_visible);

  // The floor captions and arrows of the Wigner look.
  c().set("axis_3d_style", QStringLiteral("Estética Wigner"));
  c().set("azim_slider", 300.0);
  draw_type(QStringLiteral("3D Superfície"));
  for (const auto& t : of_kind<plot::Text3D>(ax0())) EXPECT_EQ(t->text().color(), white);
  for (const auto& l : of_kind<plot::Line3D>(ax0())) EXPECT_EQ(l->line().color(), white);
  picture(QStringLiteral("surface_wigner_dark"));
}

TEST_F(GraphTest, OverlayOfAnotherKindAddsNewAxesOverTheOld) {
  open();
  plot_click();
  // Ticked after the first drawing, which thus becomes the base that the next ones are laid over.
  c().set("overlay_mode", true);
  draw_type(QStringLiteral("3D Superfície"));
  ASSERT_TRUE(no_error()) << last_text();
  // Curves and a surface cannot share one axes, so the old axes must remain first and the 3D one
  // be added after them.
  EXPECT_EQ(fig().axes()[0]->name(), "rectilinear");
  bool has3d = false;
  for (const auto& ax : fig().axes()) has3d = has3d || ax->name() == "3d";
  EXPECT_TRUE(has3d);
  draw_type(QStringLiteral("Contourf"));  // plain again: drawn on the first axes
  EXPECT_EQ(of_kind<plot::ContourSet>(*fig().axes()[0]).size(), 1u);
}

TEST_F(GraphTest, TheoreticalIntegral) {
  open();
  // A null text marks a row where the wording is free and only the title is fixed. The others give
  // the whole message, with the limits written as numbers: "0.00001" comes back as 1e-05.
  struct {
    const char* expr;
    const char* params;
    const char* xmin;
    const char* xmax;
    const char* title;
    const char* text;
  } cases[] = {
      {"x**2", "BOX=", "0", "3", "Integral Teórica", "∫ f(x) dx  =  9.000000e+00\n[0.0,  3.0]"},
      {"sin(x); cos(x)", "BOX=", "0", "3.141592653589793", "Integral Teórica",
       "∫ f(x) dx  =  2.000000e+00\n[0.0,  3.141592653589793]"},
      {"a*x", "a=2", "0", "1", "Integral Teórica", "∫ f(x) dx  =  1.000000e+00\n[0.0,  1.0]"},
      {"x", "BOX=", "-10", "0.00001", "Integral Teórica",
       "∫ f(x) dx  =  -5.000000e+01\n[-10.0,  1e-05]"},
      {"x", "BOX=", "abc", "3", "Erro", nullptr},
      {"", "BOX=", "0", "3", "Erro", nullptr},
      {"sin(", "BOX=", "0", "3", "Erro", nullptr},
  };
  // Of "sin(x); cos(x)" only the first is integrated: sin from 0 to π gives 2, while cos would
  // give 0. In the next row a = 2 comes from the parameters, so 2x from 0 to 1 gives 1.
  for (const auto& k : cases) {
    dialogs.clear();
    set("expression_entry", QString::fromUtf8(k.expr));
    set("params_box", QString::fromUtf8(k.params));
    set("xmin", QString::fromUtf8(k.xmin));
    set("xmax", QString::fromUtf8(k.xmax));
    c().get<QPushButton>("theo_calc_integral_btn")->click();
    // Exactly one dialog, a result or an error, so a failed row cannot also report a value.
    ASSERT_EQ(dialogs.shown.size(), 1u) << k.expr;
    EXPECT_EQ(dialogs.shown[0].title, QString::fromUtf8(k.title)) << k.expr;
    // Comparing a std::string with a null pointer is undefined, so rows without a fixed text take
    // the other branch.
    if (k.text) {
      EXPECT_EQ(dialogs.shown[0].text.toStdString(), k.text);
    } else {
      EXPECT_FALSE(dialogs.shown[0].text.isEmpty());
    }
  }
  EXPECT_TRUE(fig().axes().empty());  // draws nothing
}

TEST_F(GraphTest, ConvertToMapDrawsFilledContoursAndKeepsTheType) {
  open();
  draw_type(QStringLiteral("3D Superfície"));
  // The button changes the type and draws by itself, with no plot_click(). The box then stays on
  // "Contourf", so the next drawing will be a map too.
  c().get<QPushButton>("quick_2d_btn")->click();
  settle();
  EXPECT_TRUE(no_error()) << last_text();
  EXPECT_EQ(c().text("graph_type"), "Contourf");
  EXPECT_EQ(ax0().name(), "rectilinear");
  auto cs = of_kind<plot::ContourSet>(ax0());
  ASSERT_EQ(cs.size(), 1u);
  EXPECT_TRUE(cs[0]->filled());
  // One bar and not two: the surface's bar has to go together with its axes.
  EXPECT_EQ(colorbars(fig()), 1u);
}

}  // namespace
}  // namespace veltrano::testing
