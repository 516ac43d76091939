/*
 * Tests the figures drawn from a batch of samples: overlay, calibration, stacked spectra and
 * table. The first three start from the Batch fixture, whose sample i is the line x + i, so that
 * expected values can be worked out by hand. Samples are edited through the batch engine before
 * drawing; calibration and stack pass through a result built by that engine, which the plot engine
 * then turns into artists. The checks read these artists back from the axes, and the overlay also
 * writes colours back into the samples.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/plot_engine.h"
#include "plot/axes.h"
#include "plot/colors.h"
#include "plot/figure.h"
#include "plot/line.h"
#include "plot/patches.h"
#include "plot/table.h"
#include "plot/text.h"

namespace veltrano {
namespace {

// A batch of n straight-line samples; sample 0 optionally fitted.
struct Batch {
  ExperimentalEngine exp;
  // Built from exp, so exp has to stay declared above it: members are initialised in declaration
  // order.
  BatchEngine b{exp};
  explicit Batch(int n, Eigen::Index points = 100) {
    const ArrayXd x = ArrayXd::LinSpaced(points, 0.0, 1.0);
    for (int i = 0; i < n; ++i) b.add_sample(std::string("s").append(std::to_string(i)), x, x + i);
  }
};

TEST(BatchFigures, OverlayColoursThicknessAndOrder) {
  Batch t(11, 1000);
  auto& s = t.b.samples();
  s[0].color = "#e74c3c";  // reddish: guarded
  s[1].color = "crimson";
  s[2].color = "#e67e22";  // orange stays
  s[3].func = [](const ArrayXd& x, const std::vector<double>& p) { return ArrayXd(p[0] * x); };
  // func and popt together give the sample a fit curve, here y = 2x; the other samples have
  // neither and add just their data line.
  s[3].popt = std::vector<double>{2.0};
  PlotEngine e;
  plot::Figure fig;
  auto ax = fig.add_subplot();
  e.plot_batch_overlay(*ax, s, true, 2.6, "o");
  const auto lines = ax->lines();
  ASSERT_EQ(lines.size(), 12u);  // 11 data + 1 fit
  EXPECT_EQ(plot::to_hex(lines[0]->color()), "#2980b9");
  EXPECT_EQ(plot::to_hex(lines[1]->color()), "#2980b9");
  EXPECT_EQ(plot::to_hex(lines[2]->color()), "#e67e22");
  EXPECT_EQ(*s[0].color, "#2980b9");  // stored for later figures
  const auto& fit = lines[4];         // drawn right after sample 3
  EXPECT_EQ(plot::to_hex(fit->color()), PlotEngine::FIT_RED);
  // The fit curve has its own grid of 1500 points, apart from the 1000 data points.
  EXPECT_EQ(fit->xdata().size(), 1500);
  EXPECT_DOUBLE_EQ(fit->linewidth(), 1.7);
  EXPECT_GT(fit->zorder(), lines[3]->zorder());
  EXPECT_DOUBLE_EQ(lines[3]->linewidth(), 2.6);
  EXPECT_EQ(lines[3]->markevery(), 40);  // 1000 points / 25
  EXPECT_EQ(*s[10].color, "#f1c40f");    // the eleventh wraps to the first palette entry
  ASSERT_TRUE(ax->get_legend());
  const auto handles = ax->legend_handles();
  EXPECT_EQ(handles.back()->label(), "Ajuste teórico");
  EXPECT_EQ(handles.size(), 12u);

  // Without any fit there is no "Ajuste teórico" entry.
  Batch plain(2, 10);
  plot::Figure f2;
  auto a2 = f2.add_subplot();
  e.plot_batch_overlay(*a2, plain.b.samples());
  EXPECT_EQ(a2->legend_handles().size(), 2u);
  // 10 / 25 is 0 in whole numbers, so the marker step is held at 1.
  EXPECT_EQ(a2->lines()[0]->markevery(), 1);
}

TEST(BatchFigures, CalibrationTicksEquationAndErrors) {
  Batch t(3);
  CalibrationRecord c = t.b.calibration({1.0, 3.0, 5.0}, std::vector<std::string>{"1:0", "1:2"},
                                        std::vector<double>{0.1, 0.2, 0.3});
  PlotEngine e;
  plot::Figure fig;
  auto ax = fig.add_subplot();
  e.plot_calibration(*ax, c, {}, "#2c3e50", true, "θ ×10");
  EXPECT_EQ(ax->xaxis().fixed_ticks, (std::vector<double>{0, 1, 2}));
  EXPECT_EQ(ax->xaxis().fixed_labels, (std::vector<std::string>{"1:0", "1:2", ""}));
  EXPECT_EQ(ax->ylabel().text, "θ ×10");
  ASSERT_EQ(ax->texts().size(), 1u);
  EXPECT_EQ(ax->texts()[0]->text(), "y = 2·x + 1\nR² = 1.0000");
  const auto lines = ax->lines();
  // With error bars the points form an errorbar artist, so lines() holds the fit alone; the plain
  // figure below has both points and fit there.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(plot::to_hex(lines[0]->color()), "#e74c3c");
  EXPECT_EQ(lines[0]->label(), "Ajuste Linear");
  bool has_errorbar = false;
  for (const auto& a : ax->artists()) has_errorbar = has_errorbar || a->kind() == "errorbar";
  EXPECT_TRUE(has_errorbar);

  // Without categories the automatic ticks stay.
  CalibrationRecord plain = t.b.calibration({1.0, 2.0});
  plot::Figure f2;
  auto a2 = f2.add_subplot();
  e.plot_calibration(*a2, plain);
  EXPECT_FALSE(a2->xaxis().fixed_ticks);
  EXPECT_EQ(a2->lines().size(), 2u);  // points and line
}

TEST(BatchFigures, SpectraStackNamesAtTheEnds) {
  Batch t(3);
  t.b.samples()[1].color = "#123456";
  const auto st = t.b.stack_spectra(0.6, true);
  PlotEngine e;
  plot::Figure fig;
  auto ax = fig.add_subplot();
  e.plot_spectra_stack(*ax, st, 1.2);
  const auto lines = ax->lines();
  ASSERT_EQ(lines.size(), 3u);
  // Sample 0 has no colour of its own and takes the first palette entry.
  EXPECT_EQ(plot::to_hex(lines[0]->color()), "#f1c40f");
  EXPECT_EQ(plot::to_hex(lines[1]->color()), "#123456");
  EXPECT_DOUBLE_EQ(lines[2]->linewidth(), 1.2);
  const auto texts = ax->texts();
  ASSERT_EQ(texts.size(), 3u);
  EXPECT_EQ(texts[2]->text(), "  s2");
  EXPECT_DOUBLE_EQ(texts[2]->position().x(), 1.0);
  // Sample 2 is scaled so that its last value is 1, then raised by 2 · 0.6 = 1.2; the equal line
  // width passed above plays no part.
  EXPECT_DOUBLE_EQ(texts[2]->position().y(), 1.0 + 1.2);
  EXPECT_FALSE(ax->yaxis().labels_visible);
  EXPECT_FALSE(ax->yaxis().ticks_visible);
}

TEST(BatchFigures, TableIsTypeset) {
  PlotEngine e;
  plot::Figure fig;
  auto ax = fig.add_subplot();
  const auto t = e.plot_table(*ax, {"Amostra", "θ", "R²"},
                              {{"a", "0.1000", "0.9990"}, {"b", "—", "—"}, {"c", "0.3", "0.9"}},
                              std::string("Parâmetros de Ajuste por Amostra"));
  EXPECT_FALSE(ax->axis_visible());
  EXPECT_EQ(ax->title().text, "Parâmetros de Ajuste por Amostra");
  EXPECT_DOUBLE_EQ(ax->title().fontsize, 14);
  EXPECT_TRUE(ax->title().bold);
  // One header row and three body rows; ASSERT because the loop reads cells up to row 3.
  ASSERT_EQ(t->rows(), 4);
  EXPECT_DOUBLE_EQ(t->fontsize(), 11);
  EXPECT_DOUBLE_EQ(t->row_scale(), 1.6);
  for (int c = 0; c < 3; ++c) {
    EXPECT_EQ(plot::to_hex(t->cell(0, c).face), "#1a2a3a");
    EXPECT_EQ(plot::to_hex(t->cell(0, c).text_color), "#ffffff");
    EXPECT_TRUE(t->cell(0, c).bold);
    EXPECT_EQ(plot::to_hex(t->cell(1, c).face), "#ffffff");  // the first body row is white
    EXPECT_EQ(plot::to_hex(t->cell(2, c).face), "#eef3f7");
    EXPECT_EQ(plot::to_hex(t->cell(3, c).face), "#ffffff");
    EXPECT_EQ(plot::to_hex(t->cell(2, c).edge), "#c9d6e0");
    EXPECT_EQ(t->cell(2, c).bold, c == 0);  // sample names in bold
  }
  EXPECT_EQ(t->cell(2, 1).text, "—");
}

}  // namespace
}  // namespace veltrano
