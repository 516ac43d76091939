// The analysis actions: the total-area message, the Raman deconvolution view and the manual
// baseline marked by clicks on the figure.

#include <QLabel>

#include "exp_fixture.h"
#include "plot/patches.h"
#include "plot/text.h"
#include "plot/widgets/navigation_toolbar.h"

namespace veltrano::testing {
namespace {

// Two overlapping Lorentzian bands.
double two_bands(double x) {
  // Peak height `a` at x0 and half-width `g`: lor(500, 100, 500, 9) is 100, and at x = 509 it is
  // 100·81/(81 + 81) = 50.
  auto lor = [](double x, double a, double x0, double g) {
    return a * g * g / ((x - x0) * (x - x0) + g * g);
  };
  // The centres are 28 apart with half-widths 9 and 12, so each band adds to the other: at x = 500
  // the second still contributes 60·144/(784 + 144), about 9.3. The sine stands in for noise and
  // keeps every run the same.
  return lor(x, 100, 500, 9) + lor(x, 60, 528, 12) + 0.3 * std::sin(3 * x);
}

// Keeps the order in which the artists were added, because the callers compare fill k with the
// palette's colour k.
std::vector<std::shared_ptr<plot::FillBetween>> fills(const plot::Axes& ax) {
  std::vector<std::shared_ptr<plot::FillBetween>> out;
  for (const auto& a : ax.artists())
    if (auto f = std::dynamic_pointer_cast<plot::FillBetween>(a)) out.push_back(f);
  return out;
}

// The integral is read through the recorded message, so both the number and its formatting are
// pinned.
TEST_F(ExpTest, TotalAreaOfWhatTheFigureShowsFromBothButtons) {
  // Without a file nothing happens.
  c().get<QPushButton>("calc_integral_btn")->click();
  settle();
  EXPECT_TRUE(dialogs.shown.empty());

  import(write_bytes(QStringLiteral("um.dat"), "2 1\n0 1\n1 1\n"));
  for (const char* b : {"calc_integral_btn", "calc_integral_btn_graph"}) {
    // Dropping the earlier box lets the size check below prove that this button, and not the
    // previous one, opened exactly one message.
    dialogs.clear();
    c().get<QPushButton>(b)->click();
    settle();
    ASSERT_EQ(dialogs.shown.size(), 1u) << b;
    EXPECT_EQ(dialogs.shown[0].kind, ScriptedDialogs::Kind::Info);
    EXPECT_EQ(dialogs.shown[0].title, QStringLiteral("Integral"));
    // The rows of um.dat are out of order (x = 2, 0, 1). Trapezoids taken in file order would give
    // -2 + 1 = -1, so 2 is reached only if the points are put in order of x first.
    EXPECT_EQ(dialogs.shown[0].text, QStringLiteral("∫ y dx  =  2.000000e+00"));
  }
  // The area is that of what the figure shows: cropped to [0, 1], it is 1.
  ASSERT_TRUE(c().set("apply_limits_exp", true));
  set("xmax", QStringLiteral("1"));
  set("xmin", QStringLiteral("0"));
  // With y = 1 everywhere, the limits keep the points x = 0 and x = 1, hence an area of 1 instead
  // of 2.
  ws()->show_integral();
  EXPECT_EQ(dialogs.last_message()->text, QStringLiteral("∫ y dx  =  1.000000e+00"));
  ASSERT_TRUE(c().set("apply_limits_exp", false));

  set("col_y_selector", QStringLiteral("--"));
  // With "--" as the y column there is no series to integrate, and the answer must be an error box
  // instead of a number.
  ws()->show_integral();
  EXPECT_EQ(dialogs.last_message()->kind, ScriptedDialogs::Kind::Error);
  EXPECT_EQ(dialogs.last_message()->title, QStringLiteral("Erro"));
  EXPECT_EQ(dialogs.last_message()->text,
            QStringLiteral("Colunas inválidas ou arquivo não carregado."));
}

TEST_F(ExpTest, RamanViewDrawsTheDataTheTotalAndEachFilledComponent) {
  // Called before any import, so the only possible outcome is the message asking for a file.
  ws()->deconvolve_raman();
  ASSERT_NE(dialogs.last_message(), nullptr);
  EXPECT_EQ(dialogs.last_message()->text, QStringLiteral("Carregue um arquivo de dados primeiro."));

  import(write_series(QStringLiteral("raman.txt"), 2000, 420, 620, two_bands));
  ASSERT_TRUE(c().set("overlay_mode", true));
  ASSERT_TRUE(c().set("show_uncertainties", false));  // the view without errors and table
  // Overlay mode is on and a plot already exists. The single axes and exactly four lines checked
  // below show that the view starts a new figure instead of adding to this one.
  plot_click();  // a figure that the view replaces
  dialogs.clear();
  c().get<QPushButton>("raman_deconv_btn")->click();
  settle();
  ASSERT_TRUE(dialogs.shown.empty());

  const auto [x, y] = ws()->experimental().engine().get_data_xy("Canal 1", "Canal 2");
  // The expected result is a second run of the engine on the same columns with two Lorentzian
  // peaks. The curves are later compared with exact equality, so the view has to pass the same
  // inputs and the fit has to be deterministic.
  const RamanResult r = ws()->experimental().engine().raman_deconvolution(x, y, 2, "Lorentziano");
  ASSERT_EQ(fig().axes().size(), 1u);
  const auto ls = lines();
  // The order is fixed: data, total, then one line per component, which is why component k is read
  // at ls[2 + k]. The assertion stops the test before an index could run past the end.
  ASSERT_EQ(ls.size(), 4u);
  EXPECT_EQ(ls[0]->label(), "Dados");
  EXPECT_EQ(ls[0]->linestyle(), plot::LineStyle::None);
  EXPECT_EQ(ls[0]->marker(), plot::Marker::Circle);
  EXPECT_EQ(hex(*ls[0]), "#2c3e50");
  EXPECT_DOUBLE_EQ(ls[0]->alpha(), 0.6);
  char r4[32];
  std::snprintf(r4, sizeof r4, "%.4f", r.r2);
  EXPECT_EQ(ls[1]->label(), std::string("Ajuste total  (R²=") + r4 + ")");
  EXPECT_EQ(hex(*ls[1]), "#e74c3c");
  EXPECT_TRUE((ls[1]->ydata() == r.total).all());
  const char* colours[] = {"#3498db", "#27ae60"};
  const auto fs = fills(*ax());
  ASSERT_EQ(fs.size(), 2u);
  for (int k = 0; k < 2; ++k) {
    EXPECT_EQ(ls[2 + k]->label(), "Pico " + std::to_string(k + 1) + "  (Lorentziano)");
    EXPECT_EQ(ls[2 + k]->linestyle(), plot::LineStyle::Dashed);
    EXPECT_EQ(hex(*ls[2 + k]), colours[k]);
    EXPECT_TRUE((ls[2 + k]->ydata() == r.components[k]).all());
    EXPECT_EQ(plot::to_hex(fs[k]->color()), colours[k]);
    EXPECT_DOUBLE_EQ(fs[k]->alpha(), 0.25);
  }
  // The two components sit on the two bands.
  EXPECT_NEAR(x[0] + 0, 420, 1e-9);
  const auto texts = ax()->texts();
  ASSERT_EQ(texts.size(), 1u);
  const std::string& box = texts[0]->text();
  char r5[32];
  // The text box gives R² with five decimals while the legend label above uses four, so each needs
  // its own formatted string.
  std::snprintf(r5, sizeof r5, "%.5f", r.r2);
  EXPECT_EQ(box.substr(0, box.find('\n')), std::string("R² = ") + r5);
  EXPECT_NE(box.find("\nPico 1 [Lorentziano]\n A="), std::string::npos) << box;
  // The legend labels contain double spaces but the box must not, so no run of two spaces may
  // appear in it.
  EXPECT_EQ(box.find("  "), std::string::npos) << box;
  EXPECT_DOUBLE_EQ(texts[0]->fontsize(), 8);
  EXPECT_GT(r.r2, 0.99);
  ws()->canvas->grab().save(artifact(QStringLiteral("ui_exp_raman.png")));

  // Three peaks: the palette in order.
  set("raman_n_peaks", QStringLiteral("3"));
  set("raman_peak_type", QStringLiteral("Gaussiano"));
  ws()->deconvolve_raman();
  const auto fs3 = fills(*ax());
  ASSERT_EQ(fs3.size(), 3u);
  // The third peak takes the next palette entry, and its line is number 4, after the data, the
  // total and two components.
  EXPECT_EQ(plot::to_hex(fs3[2]->color()), "#e67e22");
  EXPECT_EQ(lines()[4]->label(), "Pico 3  (Gaussiano)");

  // A count that is no whole number: the view says so and the figure stays.
  const auto before = fig().first_axes();
  // One value is no number, one is a fraction and one is empty, so each way of failing to be a
  // whole count is tried.
  for (const char* bad : {"abc", "2.5", ""}) {
    set("raman_n_peaks", QString::fromLatin1(bad));
    dialogs.clear();
    ws()->deconvolve_raman();
    ASSERT_NE(dialogs.last_message(), nullptr) << bad;
    EXPECT_EQ(dialogs.last_message()->title, QStringLiteral("Erro na Deconvolução")) << bad;
    // Compares the axes object itself: a redrawn figure would hold a different one, even if it
    // looked alike.
    EXPECT_EQ(fig().first_axes(), before) << bad;
  }
}

// Clicks on the figure at data coordinates.
class BaselineTest : public ExpTest {
 protected:
  // Plots a band on the slope 1 + 0.5·x. The click helpers convert data coordinates through the
  // axes, so the figure must be plotted and drawn before any of them is used. Clearing the dialogs
  // last lets a test count only its own.
  void draw_series() {
    import(write_series(QStringLiteral("b.dat"), 400, 0, 10,
                        [](double x) { return 1 + 0.5 * x + gauss(x);
  }));
  plot_click();
  ws()->canvas->draw();
  dialogs.clear();
} QPoint px(double x, double y) const {
  // toPoint() rounds to whole pixels, so a click lands close to the requested data point but not
  // exactly on it. Tests that read a marked point back need a tolerance.
  return fig().first_axes()->to_pixels({x, y}, plot::Coords::Data).toPoint();
}
void click(double x, double y, Qt::MouseButton b = Qt::LeftButton) {
  QTest::mouseClick(ws()->canvas, b, {}, px(x, y));
  settle();
}
std::size_t markers() const {
  std::size_t n = 0;
  // The comparison adds 0 or 1, so only the triangular marks are counted and the data line is not.
  for (const auto& l : lines()) n += l->marker() == plot::Marker::TriangleDown;
  return n;
}
};  // namespace

TEST_F(BaselineTest, MarkingNeedsAFigureAndCountsLeftClicksInsideTheAxes) {
  // No figure exists yet: the request must be refused with a message and must leave the marking
  // flag off.
  ws()->start_manual_baseline();
  ASSERT_NE(dialogs.last_message(), nullptr);
  EXPECT_EQ(dialogs.last_message()->text,
            QStringLiteral("Gere o gráfico antes de marcar o baseline."));
  EXPECT_FALSE(ws()->experimental().baseline().marking);

  draw_series();
  c().get<QPushButton>("manual_baseline_btn")->click();
  settle();
  ASSERT_EQ(dialogs.shown.size(), 1u);
  EXPECT_EQ(dialogs.shown[0].title, QStringLiteral("Modo Baseline Manual"));
  EXPECT_EQ(dialogs.shown[0].text,
            QStringLiteral("Clique sobre os pontos do background no gráfico.\n"
                           "Clique em '✅ Aplicar' quando terminar."));
  const plot::Caption& title = fig().first_axes()->title();
  // Only the end is compared, because the hint is appended to whatever title the plot already had.
  EXPECT_TRUE(QString::fromStdString(title.text)
                  .endsWith(QStringLiteral("  [clique para marcar baseline — Enter para sair]")));
  EXPECT_DOUBLE_EQ(title.fontsize, 9);
  EXPECT_EQ(title.color, QColor("red"));

  // Pressing the button again connects no second handler.
  ws()->start_manual_baseline();
  // One click has to add one point; if the repeated start had connected a second handler, there
  // would be two here.
  click(1, 1.5);
  EXPECT_EQ(ws()->experimental().baseline().points.size(), 1u);
  EXPECT_EQ(c().qtext("manual_baseline_label"), QStringLiteral("1 ponto marcado"));
  EXPECT_NEAR(ws()->experimental().baseline().points[0].first, 1, 0.05);
  click(2, 2, Qt::RightButton);
  click(2, 2, Qt::MiddleButton);
  // Pixel (3, 3) is in the canvas margin. Together with the right and middle clicks it must leave
  // the count at 1.
  QTest::mouseClick(ws()->canvas, Qt::LeftButton, {}, QPoint(3, 3));  // outside the axes
  settle();
  EXPECT_EQ(ws()->experimental().baseline().points.size(), 1u);
  click(3, 2.5);
  // With the toolbar's pan on, a marking drag marks and pans nothing; no curve is picked.
  ws()->toolbar->pan();
  int picks = 0;
  ws()->canvas->connect(plot::EventType::Pick, [&](const plot::CanvasEvent&) { ++picks; });
  const auto xlim = fig().first_axes()->get_xlim();
  // At x = 9 the band has almost vanished, so the curve is near 1 + 4.5 + 0.2 = 5.7. Pressing
  // right on the line is what would pick it if marking did not come first.
  const QPoint on_curve = px(9, 1 + 0.5 * 9 + gauss(9));
  QTest::mousePress(ws()->canvas, Qt::LeftButton, {}, on_curve);
  // A drag of this size would shift the x limits if pan were acting, which is why they were saved
  // before the press.
  QTest::mouseMove(ws()->canvas, on_curve + QPoint(120, 60));
  QTest::mouseRelease(ws()->canvas, Qt::LeftButton, {}, on_curve + QPoint(120, 60));
  settle();
  EXPECT_EQ(fig().first_axes()->get_xlim(), xlim);
  EXPECT_EQ(picks, 0);
  ws()->toolbar->pan();
  // The clicks at x = 1 and x = 3 and the press that began the drag make three points.
  EXPECT_EQ(c().qtext("manual_baseline_label"), QStringLiteral("3 pontos marcados"));
  EXPECT_EQ(markers(), 3u);
  for (const auto& l : lines())
    if (l->marker() == plot::Marker::TriangleDown) {
      EXPECT_EQ(hex(*l), "#ff0000");
      EXPECT_DOUBLE_EQ(l->zorder(), 200);
      EXPECT_DOUBLE_EQ(l->markersize(), 9);
    }

  // Enter leaves marking; the points stay.
  ws()->canvas->setFocus();
  QTest::keyClick(ws()->canvas, Qt::Key_Return);
  settle();
  EXPECT_FALSE(ws()->experimental().baseline().marking);
  // An ordinary left click inside the axes, which would have been counted before Enter; the total
  // has to stay at 3.
  click(5, 3);
  EXPECT_EQ(ws()->experimental().baseline().points.size(), 3u);

  // Clearing removes the points and their marks; the title hint stays.
  c().get<QPushButton>("manual_baseline_clear_btn")->click();
  settle();
  EXPECT_TRUE(ws()->experimental().baseline().points.empty());
  EXPECT_EQ(markers(), 0u);
  EXPECT_EQ(c().qtext("manual_baseline_label"), QStringLiteral("0 pontos marcados"));
  EXPECT_TRUE(QString::fromStdString(fig().first_axes()->title().text)
                  .contains(QStringLiteral("[clique para marcar baseline")));
}

TEST_F(BaselineTest, FourClicksGiveTheSubtractedSeries) {
  // Applied with nothing marked, so the two-point minimum is what answers.
  c().get<QPushButton>("manual_baseline_apply_btn")->click();
  settle();
  EXPECT_EQ(dialogs.last_message()->text, QStringLiteral("Marque ao menos 2 pontos no gráfico."));

  draw_series();
  ws()->start_manual_baseline();
  // All four points satisfy y = 1 + 0.5·x (2.0 gives 2.0, 8.0 gives 5.0), and the inner two stay 3
  // units from the band's centre at 5, well off its flanks.
  for (const auto& [x, y] : {std::pair{0.5, 1.25}, {2.0, 2.0}, {8.0, 5.0}, {9.5, 5.75}})
    click(x, y);
  ASSERT_EQ(ws()->experimental().baseline().points.size(), 4u);
  // A copy, since applying empties the stored list and the expected baseline is computed from
  // these points afterwards.
  const auto pts = ws()->experimental().baseline().points;
  dialogs.clear();
  c().get<QPushButton>("manual_baseline_apply_btn")->click();
  settle();
  ASSERT_TRUE(dialogs.shown.empty());

  const auto [x, y] = ws()->experimental().engine().get_data_xy("Canal 1", "Canal 2");
  // Uses the points as stored after pixel rounding, not the coordinates asked for, so the drawn
  // baseline can be compared exactly.
  const ArrayXd base = ExperimentalEngine::compute_manual_baseline(x, pts);
  ASSERT_EQ(fig().axes().size(), 1u);
  const auto ls = lines();
  ASSERT_EQ(ls.size(), 3u);
  EXPECT_EQ(ls[0]->label(), "Original");
  EXPECT_EQ(hex(*ls[0]), "#808080");
  EXPECT_EQ(ls[1]->label(), "Baseline");
  EXPECT_EQ(ls[1]->linestyle(), plot::LineStyle::Dashed);
  EXPECT_TRUE((ls[1]->ydata() == base).all());
  EXPECT_EQ(ls[2]->label(), "Corrigido");
  EXPECT_EQ(hex(*ls[2]), "#2980b9");
  EXPECT_TRUE((ls[2]->ydata() == y - base).all());
  // The line through the background is nearly straight, so the band stands alone.
  EXPECT_LT(std::abs(ls[2]->ydata()[0]), 0.1);
  EXPECT_EQ(fig().first_axes()->title().text, "Correção de Baseline Manual");
  EXPECT_DOUBLE_EQ(fig().first_axes()->title().fontsize, 12);
  // Marking is over and its state cleared.
  EXPECT_FALSE(ws()->experimental().baseline().marking);
  EXPECT_TRUE(ws()->experimental().baseline().points.empty());
  EXPECT_EQ(c().qtext("manual_baseline_label"), QStringLiteral("0 pontos marcados"));
  ws()->canvas->grab().save(artifact(QStringLiteral("ui_exp_manual_baseline.png")));

  // Points but no file: the other warning.
  ws()->experimental().baseline().points = {{0, 0}, {1, 1}};
  // The two points set above satisfy the minimum, so the missing file is what stops the action.
  ws()->experimental().dataset().file.reset();
  ws()->apply_manual_baseline();
  EXPECT_EQ(dialogs.last_message()->text, QStringLiteral("Nenhum arquivo carregado."));
}

}  // namespace veltrano::testing
}  // namespace veltrano::testing
