// Mosaic figures drawn in the workspace: the typed command, the grid builder of the mosaic
// section, Ctrl+M, failing panels and the panels drawn side by side.

#include <QImage>
#include <QPainter>

#include "exp_fixture.h"
#include "numeric/parallel.h"
#include "plot/widgets/figure_canvas.h"
#include "support/draw_count.h"
#include "ui/arrow_manager.h"
#include "ui/text_manager.h"

namespace veltrano::testing {
namespace {

class MosaicTest : public UiTest {
 protected:
  const std::vector<std::shared_ptr<plot::Axes>>& axes() const { return fig().axes(); }
  std::vector<std::string> titles() const {
    std::vector<std::string> out;
    for (const auto& a : axes()) out.push_back(a->title().text);
    return out;
  }
  std::vector<std::string> kinds() const {
    std::vector<std::string> out;
    for (const auto& a : axes()) out.push_back(a->name());
    return out;
  }
  // The red error text of a failed panel ("" when the panel drew).
  static std::string error_of(const plot::Axes& ax) {
    for (const auto& t : ax.texts())
      if (t->text().starts_with("Erro:\n")) {
        EXPECT_EQ(t->color(), QColor(Qt::red));
        EXPECT_DOUBLE_EQ(t->fontsize(), 8);
        return t->text();
      }
    return {};
  }
  void command(const char* text) {
    set("expression_entry", QString::fromUtf8(text));
    plot_click();
  }
  void save(const char* name) { ws()->canvas->grab().save(artifact(QString::fromLatin1(name))); }
  QImage picture() const {
    QImage img(fig().pixel_size(), QImage::Format_ARGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    fig().render(p);
    return img;
  }
};

TEST_F(MosaicTest, CommandDrawsOnePanelPerCellWithTitlesAndTickSizes) {
  open();
  set("font_size_slider", QStringLiteral("20"));
  command("  Mosaic(2,2, sin(x)|Seno, cos(x); x/10, Polar:1+cos(x), x**2|Q)");
  ASSERT_EQ(axes().size(), 4u);
  EXPECT_EQ(kinds(),
            (std::vector<std::string>{"rectilinear", "rectilinear", "polar", "rectilinear"}));
  EXPECT_EQ(titles(), (std::vector<std::string>{"Seno", "cos(x); x/10", "1+cos(x)", "Q"}));
  for (const auto& a : axes()) {
    EXPECT_DOUBLE_EQ(a->title().fontsize, 20);
    EXPECT_TRUE(a->title().bold);
    EXPECT_DOUBLE_EQ(a->title().pad, 5);
    EXPECT_DOUBLE_EQ(a->xaxis().labelsize, 17);
  }
  ASSERT_EQ(axes()[1]->lines().size(), 2u);
  EXPECT_EQ(axes()[1]->lines()[1]->label(), "x/10");
  // Mosaic 2D curves can be dragged like single ones.
  EXPECT_EQ(axes()[0]->lines()[0]->picker(), 8.0);
  // No style: no legend on the panels.
  EXPECT_EQ(axes()[0]->get_legend(), nullptr);
  save("mosaic_command_2x2.png");

  // The smallest tick size is 7 points.
  set("font_size_slider", QStringLiteral("8"));
  command("mosaic(1,1, sin(x))");
  EXPECT_DOUBLE_EQ(axes()[0]->yaxis().labelsize, 7);
}

TEST_F(MosaicTest, ABrokenPanelShowsItsMessageAndTheOthersDraw) {
  open();
  command("mosaic(2,2, sin(x)|A, x+*2|B, cos(x)|C, x**2|D)");
  ASSERT_EQ(axes().size(), 4u);
  EXPECT_TRUE(dialogs.shown.empty());
  const std::string err = error_of(*axes()[1]);
  EXPECT_TRUE(err.starts_with("Erro:\nErro no cálculo 1D: ")) << err;
  // The command leaves a failed panel untitled.
  EXPECT_EQ(axes()[1]->title().text, "");
  for (int i : {0, 2, 3}) {
    EXPECT_EQ(error_of(*axes()[i]), "");
    EXPECT_EQ(axes()[i]->lines().size(), 1u);
  }
  save("mosaic_broken_panel_command.png");

  // The grid builder keeps the title of a failed panel, in normal weight; a misspelt type is
  // part of the expression and fails in its panel too.
  set("mosaic_expressions", QStringLiteral("2D:sin(x)|Seno\npolar:1+cos(x)|Rosa\n"
                                           "2D:cos(x)|Cosseno\n2D:x/3|Reta"));
  ws()->draw_mosaic();
  ASSERT_EQ(axes().size(), 4u);
  EXPECT_NE(error_of(*axes()[1]), "");
  EXPECT_EQ(axes()[1]->title().text, "Rosa");
  EXPECT_FALSE(axes()[1]->title().bold);
  EXPECT_TRUE(axes()[0]->title().bold);
  save("mosaic_broken_panel_grid.png");
}

TEST_F(MosaicTest, RefusedCommandsLeaveTheFigureAsItIs) {
  open();
  plot_click();
  for (const char* text : {"mosaic(2,b, sin(x))", "MOSAIC(2,2)", "mosaic(0,2, sin(x))"}) {
    dialogs.clear();
    command(text);
    ASSERT_NE(dialogs.last_message(), nullptr) << text;
    EXPECT_EQ(dialogs.last_message()->kind, ScriptedDialogs::Kind::Error);
    EXPECT_EQ(dialogs.last_message()->title, QStringLiteral("Erro de Sintaxe"));
    ASSERT_EQ(axes().size(), 1u);
    EXPECT_EQ(lines()[0]->label(), "sin(x)");
  }
}

TEST_F(MosaicTest, PanelParametersAndNotes) {
  open();
  set("params_box", QStringLiteral("a=1\nBOX=Nota"));
  command("mosaic(1,3, a*x, a*x|Dois|a=2, x|Três|BOX=Minha)");
  ASSERT_EQ(axes().size(), 3u);
  auto slope = [&](int i) {
    const auto l = axes()[i]->lines()[0];
    return (l->ydata()[1] - l->ydata()[0]) / (l->xdata()[1] - l->xdata()[0]);
  };
  EXPECT_NEAR(slope(0), 1, 1e-12);
  EXPECT_NEAR(slope(1), 2, 1e-12);
  auto notes = [&](int i) {
    std::vector<std::string> out;
    for (const auto& t : axes()[i]->texts()) out.push_back(t->text());
    return out;
  };
  EXPECT_EQ(notes(0), std::vector<std::string>{"Nota"});
  EXPECT_TRUE(notes(1).empty());  // its own empty note replaces the shared one
  EXPECT_EQ(notes(2), std::vector<std::string>{"Minha"});
}

TEST_F(MosaicTest, UnknownDefaultTypeLeavesUnprefixedPanelsEmpty) {
  open();
  c().set("graph_type", QStringLiteral("── Mosaico ──────────"));
  command("mosaic(1,2, sin(x), 2D:cos(x))");
  ASSERT_EQ(axes().size(), 2u);
  EXPECT_TRUE(axes()[0]->lines().empty());
  EXPECT_EQ(error_of(*axes()[0]), "");
  EXPECT_EQ(axes()[0]->title().text, "sin(x)");
  EXPECT_EQ(axes()[1]->lines().size(), 1u);
}

TEST_F(MosaicTest, CtrlMUnfoldsFirstThenDrawsTheSection) {
  open();
  const int start = test_support::draw_count(*ws()->canvas);
  key(Qt::Key_M);
  EXPECT_TRUE(panel()->_mosaic_expanded);
  EXPECT_TRUE(axes().empty());
  EXPECT_EQ(test_support::draw_count(*ws()->canvas), start);
  key(Qt::Key_M);
  EXPECT_EQ(test_support::draw_count(*ws()->canvas), start + 1);
  // The initial panels: the surface makes the layout mixed, one axes per kind.
  EXPECT_EQ(kinds(), (std::vector<std::string>{"rectilinear", "rectilinear", "rectilinear", "3d"}));
  // No title area: the first panel has a title field, so every panel keeps its own.
  EXPECT_EQ(titles(), (std::vector<std::string>{"Seno", "Cosseno", "Calor 2D", "Superfície 3D"}));
  for (const auto& a : axes()) EXPECT_EQ(error_of(*a), "") << a->title().text;
  save("mosaic_section_initial.png");

  // The section's button draws too.
  fig().clear();
  c().get<QPushButton>("mosaic_button")->click();
  settle();
  EXPECT_EQ(axes().size(), 4u);
}

TEST_F(MosaicTest, MosaicGraphTypeDrawsTheSectionFromAnEmptyFigure) {
  open();
  plot_click();
  c().set("overlay_mode", true);
  c().set("graph_type", QStringLiteral("Mosaico 2×2"));
  set("mosaic_rows", QStringLiteral("3"));
  set("mosaic_cols", QStringLiteral("2"));
  set("mosaic_expressions", QStringLiteral("2D:sin(x)|A\n2D:x|B\n2D:x**2|C\n2D:x**3|D"));
  set("expression_entry", QStringLiteral("cos(x); sin(x)"));
  plot_click();
  ASSERT_EQ(axes().size(), 6u);  // the earlier sine axes is gone
  // The last two panels draw the main expression (before its ";"), with the default type
  // "Mosaico 2×2", which no panel renderer knows: they stay empty, titled with it.
  EXPECT_EQ(titles(), (std::vector<std::string>{"A", "B", "C", "D", "cos(x)", "cos(x)"}));
  EXPECT_TRUE(axes()[4]->lines().empty());
  EXPECT_EQ(axes()[3]->lines().size(), 1u);
}

TEST_F(MosaicTest, SharedAxesOnlyInARegularGrid) {
  open();
  set("mosaic_rows", QStringLiteral("1"));
  set("mosaic_cols", QStringLiteral("2"));
  set("mosaic_expressions", QStringLiteral("2D:sin(x)\n2D:cos(x)"));
  set("mosaic_xmin", QStringLiteral("0"));
  set("mosaic_xmax", QStringLiteral("5"));
  c().set("mosaic_share_x", true);
  ws()->draw_mosaic();
  ASSERT_EQ(axes().size(), 2u);
  EXPECT_TRUE(axes()[0]->shares_x_with(*axes()[1]));
  EXPECT_FALSE(axes()[0]->shares_y_with(*axes()[1]));
  EXPECT_DOUBLE_EQ(axes()[0]->lines()[0]->xdata()[0], 0);
  EXPECT_DOUBLE_EQ(axes()[0]->lines()[0]->xdata().tail(1)[0], 5);
  // Zooming one panel's x zooms the other.
  axes()[0]->set_xlim(1, 2);
  EXPECT_EQ(axes()[1]->get_xlim(), std::make_pair(1.0, 2.0));

  // A bad own range falls back to the graph tab's.
  set("mosaic_xmin", QStringLiteral("abc"));
  set("xmin", QStringLiteral("-3"));
  set("xmax", QStringLiteral("3"));
  c().set("mosaic_share_y", true);
  ws()->draw_mosaic();
  EXPECT_TRUE(axes()[0]->shares_y_with(*axes()[1]));
  EXPECT_DOUBLE_EQ(axes()[1]->lines()[0]->xdata()[0], -3);

  // A polar panel makes the layout mixed: no sharing.
  set("mosaic_expressions", QStringLiteral("2D:sin(x)\nPolar:1+cos(x)"));
  ws()->draw_mosaic();
  EXPECT_FALSE(axes()[0]->shares_x_with(*axes()[1]));
}

TEST_F(MosaicTest, AMosaicForgetsTextBoxesAndArrowsAndTakesNewOnes) {
  open();
  plot_click();
  ws()->text_manager->boxes.push_back(std::make_shared<TextBoxData>());
  ws()->arrow_manager->arrows.push_back(std::make_shared<ArrowData>());
  command("mosaic(1,2, sin(x), cos(x))");
  EXPECT_TRUE(ws()->text_manager->boxes.empty());
  EXPECT_TRUE(ws()->arrow_manager->arrows.empty());
  // A new box goes on the last panel, a real axes.
  ASSERT_NE(ws()->text_manager->add_box(fig().last_axes().get()), nullptr);
  EXPECT_EQ(ws()->text_manager->boxes.size(), 1u);
}

TEST_F(MosaicTest, BadCountsAreRefusedBeforeClearing) {
  open();
  plot_click();
  set("mosaic_rows", QStringLiteral("0"));
  ws()->draw_mosaic();
  ASSERT_NE(dialogs.last_message(), nullptr);
  EXPECT_EQ(dialogs.last_message()->title, QStringLiteral("Aviso"));
  EXPECT_EQ(axes().size(), 1u);
  // Counts that are not numbers give 2 × 2 without a message.
  dialogs.clear();
  set("mosaic_rows", QStringLiteral("x"));
  ws()->draw_mosaic();
  EXPECT_TRUE(dialogs.shown.empty());
  EXPECT_EQ(axes().size(), 4u);
}

TEST_F(MosaicTest, ExperimentalSectionWithoutDataFailsInEveryPanel) {
  open("experimental");
  key(Qt::Key_M);
  key(Qt::Key_M);
  // The comment lines leave every panel to the Y column's name ("dados" with no file), which
  // is no expression: each panel shows why.
  ASSERT_EQ(axes().size(), 4u);
  for (const auto& a : axes()) EXPECT_NE(error_of(*a), "");
  EXPECT_TRUE(dialogs.shown.empty());
}

class ExpMosaicTest : public ExpTest {};

TEST_F(ExpMosaicTest, PanelsNamingColumnsDrawTheLoadedData) {
  import(write_series(QStringLiteral("banda.txt"), 50, 0, 10, gauss));
  ASSERT_EQ(dialogs.count(ScriptedDialogs::Kind::Error), 0u);
  set("mosaic_rows", QStringLiteral("1"));
  set("mosaic_cols", QStringLiteral("3"));
  set("mosaic_expressions", QStringLiteral("# comentário\nCanal 2|Banda\nCanal 1*2|Dobro"));
  ws()->draw_mosaic();
  const auto& axes = fig().axes();
  ASSERT_EQ(axes.size(), 3u);
  // The named column against the selected X column; the third panel is the selected Y column.
  for (int i : {0, 2}) {
    ASSERT_EQ(axes[i]->lines().size(), 1u) << i;
    const auto& l = *axes[i]->lines()[0];
    EXPECT_EQ(l.xdata().size(), 50);
    EXPECT_NEAR(l.ydata()[25], gauss(l.xdata()[25]), 1e-9);
    EXPECT_EQ(hex(l), "#2980b9");
  }
  EXPECT_EQ(axes[2]->title().text, "Canal 2");
  // Anything else is an expression, as in the theoretical environment.
  ASSERT_EQ(axes[1]->texts().size(), 1u);
  EXPECT_TRUE(axes[1]->texts()[0]->text().starts_with("Erro:\n"));
  ws()->canvas->grab().save(artifact(QStringLiteral("mosaic_experimental_columns.png")));
}

TEST_F(MosaicTest, PanelsDrawnSideBySideMatchOneAfterAnother) {
  open();
  set("resolution_slider", QStringLiteral("100"));
  const char* cmd =
      "mosaic(3,4, sin(x)|A, cos(x); x/5, Contourf:sin(x)*cos(y), exp(-x**2/8), "
      "Contour:x*y, 3D Superfície:sin(sqrt(x**2+y**2)), Imshow:x-y, x+*|mau, "
      "Campo Vetorial:y;-x, Streamplot:y;-x, Polar:1+cos(4*x), Paramétrico:cos(x);sin(2*x))";
  const int helpers = numeric::set_max_helpers(0);
  command(cmd);
  numeric::set_max_helpers(helpers);
  const QImage serial = picture();
  std::vector<std::size_t> counts;
  for (const auto& a : axes()) counts.push_back(a->artists().size());
  command(cmd);
  std::vector<std::size_t> counts4;
  for (const auto& a : axes()) counts4.push_back(a->artists().size());
  EXPECT_EQ(counts4, counts);
  EXPECT_TRUE(picture() == serial);
  EXPECT_NE(error_of(*axes()[7]), "");
  save("mosaic_3x4_parallel.png");
}

}  // namespace
}  // namespace veltrano::testing
