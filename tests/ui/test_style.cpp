// The style tab and its application to a drawn figure.

#include "core/plot_engine.h"
#include "plot/colors.h"
#include "ui_fixture.h"

namespace veltrano::testing {
namespace {

TEST_F(UiTest, DarkModeColoursEveryPartOfTheFigure) {
  open();
  c().set("dark_mode", true);
  c().set("show_grid", true);
  plot_click();
  auto& ax = *fig().axes()[0];
  const QColor dark("#1a1a2e");
  EXPECT_EQ(ax.facecolor(), dark);
  EXPECT_EQ(fig().facecolor(), dark);
  EXPECT_EQ(ax.xaxis().tick_color, QColor("white"));
  EXPECT_EQ(ax.yaxis().label_color, QColor("white"));
  EXPECT_EQ(ax.spine(plot::Side::Left).color, QColor("white"));
  EXPECT_TRUE(ax.grid_props().on);
  EXPECT_EQ(ax.grid_props().linestyle, "--");
  EXPECT_DOUBLE_EQ(ax.grid_props().alpha, 0.5);
  EXPECT_EQ(ax.grid_props().color, "white");
  auto legend = ax.get_legend();
  ASSERT_NE(legend, nullptr);
  EXPECT_EQ(legend->facecolor(), dark);
  EXPECT_EQ(legend->textcolor(), QColor("white"));
  EXPECT_EQ(legend->edgecolor(), QColor("white"));
  EXPECT_TRUE(legend->pickable());

  // Light again: black on white.
  c().set("dark_mode", false);
  plot_click();
  auto& ax2 = *fig().axes()[0];
  EXPECT_EQ(ax2.facecolor(), QColor("white"));
  EXPECT_EQ(fig().facecolor(), QColor("white"));
  EXPECT_EQ(ax2.xaxis().tick_color, QColor("black"));
}

TEST_F(UiTest, FontSizeSetsTickNumbersAndTitle) {
  open();
  c().set("title_entry", QStringLiteral("T"));
  c().set("xlabel_entry", QStringLiteral("tempo"));
  for (auto [f, tick, title] : {std::tuple{8.0, 6.0, 10.0}, std::tuple{36.0, 34.0, 38.0}}) {
    c().set("font_size_slider", f);
    plot_click();
    auto& ax = *fig().axes()[0];
    EXPECT_DOUBLE_EQ(ax.xaxis().labelsize, tick);
    EXPECT_DOUBLE_EQ(ax.yaxis().labelsize, tick);
    EXPECT_DOUBLE_EQ(ax.title().fontsize, title);
    EXPECT_DOUBLE_EQ(ax.title().pad, 10);
    EXPECT_DOUBLE_EQ(ax.xlabel().fontsize, f);
    EXPECT_EQ(ax.xlabel().text, "tempo");
    // Legend font follows its own slider (10 at start).
    EXPECT_DOUBLE_EQ(ax.get_legend()->fontsize(), 10);
  }
}

TEST_F(UiTest, FrameLegendTicksAndFixedWindow) {
  open();
  plot_click();
  auto* ax = fig().axes()[0].get();
  EXPECT_FALSE(ax->spine(plot::Side::Top).visible);
  EXPECT_FALSE(ax->spine(plot::Side::Right).visible);
  EXPECT_TRUE(ax->spine(plot::Side::Left).visible);
  EXPECT_TRUE(ax->xaxis().labels_visible);

  c().set("box_style", true);
  c().set("show_legend", false);
  c().set("legend_position", QStringLiteral("upper left"));
  c().set("show_x_labels", false);
  c().set("fix_axis_window", true);
  set("xmin", QStringLiteral("-2"));
  set("xmax", QStringLiteral("3"));
  set("ymin", QStringLiteral("-0.5"));
  set("ymax", QStringLiteral("0.5"));
  plot_click();
  ax = fig().axes()[0].get();
  EXPECT_TRUE(ax->spine(plot::Side::Top).visible);
  ASSERT_NE(ax->get_legend(), nullptr);
  EXPECT_FALSE(ax->get_legend()->visible());
  EXPECT_EQ(ax->get_legend()->loc_name(), "upper left");
  EXPECT_FALSE(ax->xaxis().labels_visible);
  EXPECT_TRUE(ax->xaxis().ticks_visible);
  EXPECT_TRUE(ax->yaxis().labels_visible);
  EXPECT_EQ(ax->get_xlim(), std::make_pair(-2.0, 3.0));
  EXPECT_EQ(ax->get_ylim(), std::make_pair(-0.5, 0.5));

  // A window that isn't a number is not applied, silently.
  set("ymin", QStringLiteral("baixo"));
  plot_click();
  EXPECT_TRUE(dialogs.shown.empty());
  EXPECT_EQ(fig().axes()[0]->get_xlim(), std::make_pair(-2.0, 3.0));
}

TEST_F(UiTest, LegendOnlyForArtistsThatCanStandInIt) {
  open();
  plot_click();
  auto ax = fig().add_subplot(2, 1, 2);
  // A labelled text has no legend handle, and a leading underscore keeps a line out.
  ax->text(0.5, 0.5, "nota")->set_label("nota");
  plot::LineProps hidden;
  hidden.label = "_oculta";
  ax->plot(linspace(0, 1, 3), linspace(0, 1, 3), hidden);
  ws()->apply_style(ax.get(), panel());
  EXPECT_EQ(ax->get_legend(), nullptr);
  plot::LineProps shown;
  shown.label = "curva";
  ax->plot(linspace(0, 1, 3), linspace(0, 1, 3), shown);
  ws()->apply_style(ax.get(), panel());
  ASSERT_NE(ax->get_legend(), nullptr);
  EXPECT_EQ(ax->get_legend()->texts(), std::vector<std::string>{"curva"});
}

TEST_F(UiTest, EmptyTitleEntryClearsTheTitle) {
  open();
  plot_click();
  auto ax = fig().axes()[0];
  ax->set_title("antes");
  ws()->_apply_labels(ax.get(), panel());
  EXPECT_EQ(ax->title().text, "");
}

TEST_F(UiTest, SwatchesAppendToTheColourList) {
  open();
  auto* e = c().get<QLineEdit>("curve_colors_entry");
  auto* crimson = panel()->findChild<QPushButton*>(QStringLiteral("swatch_crimson"));
  ASSERT_NE(crimson, nullptr);
  EXPECT_EQ(crimson->size(), QSize(22, 22));
  EXPECT_EQ(
      panel()->findChildren<QPushButton*>(QRegularExpression(QStringLiteral("^swatch_"))).size(),
      40);
  for (auto [before, after] : {std::pair{"", "crimson"}, std::pair{"blue", "blue, crimson"},
                               std::pair{"blue, ", "blue,crimson"}}) {
    e->setText(QString::fromUtf8(before));
    crimson->click();
    EXPECT_EQ(e->text(), QString::fromUtf8(after)) << before;
  }
}

TEST_F(UiTest, StyledFigurePicture) {
  open();
  set("expression_entry", QStringLiteral("sin(x); cos(x); x/10"));
  c().set("params_box", QStringLiteral("BOX=Resultado"));
  c().set("title_entry", QStringLiteral("Funções"));
  c().set("xlabel_entry", QStringLiteral("x"));
  c().set("ylabel_entry", QStringLiteral("f(x)"));
  c().set("show_grid", true);
  c().set("dark_mode", true);
  c().set("show_derivative_theo", true);
  plot_click();
  ASSERT_TRUE(dialogs.shown.empty());
  win->grab().save(artifact(QStringLiteral("ui_styled_figure.png")));
}

}  // namespace
}  // namespace veltrano::testing
