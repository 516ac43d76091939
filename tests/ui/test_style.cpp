// The style tab and its application to a drawn figure.

#include <QGridLayout>
#include <QLabel>

#include "core/plot_engine.h"
#include "plot/colors.h"
#include "ui_fixture.h"

namespace veltrano::testing {
namespace {

// Matches on the visible tab title and returns the first page that carries it. A title no tab has
// gives nullptr, so callers assert on the result before using the page.
QWidget* tab_page(SidebarUI* s, const QString& title) {
  for (int i = 0; i < s->tabs->count(); ++i)
    if (s->tabs->tabText(i) == title) return s->tabs->widget(i);
  return nullptr;
}

// The section headers share one object name, and findChildren searches the page's whole widget
// tree. Comparing the returned list therefore checks titles, count and order together.
QStringList header_texts(QWidget* page) {
  QStringList out;
  for (auto* l : page->findChildren<QLabel*>(QStringLiteral("section_header_label")))
    out << l->text();
  return out;
}

TEST_F(UiTest, StyleTabControlsTextsAndDefaults) {
  open();
  QWidget* page = tab_page(panel(), QStringLiteral("Estilo"));
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(
      header_texts(page),
      (QStringList{QStringLiteral("🏷  Títulos e Rótulos"), QStringLiteral("✒  Fonte e Linha"),
                   QStringLiteral("🎨  Cores das Curvas 2D"), QStringLiteral("∂  Derivada Teórica"),
                   QStringLiteral("🌈  Mapa de Cores (Colormap)"),
                   QStringLiteral("🖥  Opções Visuais"),
                   QStringLiteral("📊  Visibilidade dos Eixos"), QStringLiteral("📋  Legenda")}));

  // The five text entries must start empty, with the hint present only as placeholder text. A
  // default typed into an entry would count as user input when the figure is drawn.
  for (auto [name, placeholder] :
       {std::pair{"title_entry", "Título"}, std::pair{"xlabel_entry", "Rótulo X"},
        std::pair{"ylabel_entry", "Rótulo Y"}, std::pair{"zlabel_entry", "Rótulo Z"},
        std::pair{"curve_colors_entry", "blue, red, green …"}}) {
    auto* e = c().get<QLineEdit>(name);
    ASSERT_NE(e, nullptr) << name;
    EXPECT_EQ(e->placeholderText(), QString::fromUtf8(placeholder)) << name;
    EXPECT_TRUE(e->text().isEmpty()) << name;
  }
  // value(0) yields an empty string when no family is set, so a missing font fails the comparison
  // instead of reading past the end of the list.
  EXPECT_EQ(c().get<QLineEdit>("curve_colors_entry")->font().families().value(0),
            QStringLiteral("Consolas"));

  // Expected start state of one slider: its range, the number of steps across it, its value and
  // the caption beside it.
  struct Slider {
    const char* name;
    double from, to;
    int steps;
    double value;
    const char* shown;
  };
  // Start values lie on the step grid. The font sliders have one step per point (28 steps from 8
  // to 36). The line width moves by 7.5 / 31, about 0.242, so the grid point nearest 2.0 is the
  // sixth: 0.5 + 6 * 0.242 = 1.95, which the caption rounds to "2.0 px".
  for (const Slider& s : {Slider{"font_size_slider", 8, 36, 28, 14, "14 pt"},
                          Slider{"linewidth_slider", 0.5, 8, 31, 0.5 + 6 * 7.5 / 31, "2.0 px"},
                          Slider{"legend_fontsize_slider", 6, 28, 22, 10, "10 pt"}}) {
    auto* sl = c().get<StepSlider>(s.name);
    ASSERT_NE(sl, nullptr) << s.name;
    EXPECT_EQ(sl->from(), s.from) << s.name;
    EXPECT_EQ(sl->to(), s.to) << s.name;
    EXPECT_EQ(sl->steps(), s.steps) << s.name;
    // The value is worked out from a step in floating point, so it is compared within a tolerance,
    // while the range ends are compared exactly.
    EXPECT_NEAR(sl->value_f(), s.value, 1e-12) << s.name;
    ASSERT_NE(sl->value_label(), nullptr);
    EXPECT_EQ(sl->value_label()->text(), QString::fromUtf8(s.shown)) << s.name;
  }
  // Whole points on the font sliders; one decimal for the line width.
  c().set("font_size_slider", 36.0);
  // 36 and 8.0 are the upper ends of their ranges, hence exact grid points, and the captions show
  // them without any shift from snapping. The caption has to follow a value set from code too.
  EXPECT_EQ(c().get<StepSlider>("font_size_slider")->value_label()->text(), "36 pt");
  c().set("linewidth_slider", 8.0);
  EXPECT_EQ(c().get<StepSlider>("linewidth_slider")->value_label()->text(), "8.0 px");

  struct Check {
    const char* name;
    const char* text;
    bool ticked;
  };
  // The ticked column fixes what a first plot looks like without user input: colour bar, axis
  // numbers and framed legend on; dark mode, grid, full box, derivative and legend shadow off.
  for (const Check& k :
       {Check{"show_derivative_theo", "Mostrar d/dx no eixo secundário (Y2)", false},
        Check{"dark_mode", "Modo Escuro", false}, Check{"show_grid", "Mostrar Grade", false},
        Check{"box_style", "Borda Completa (Box Style)", false},
        Check{"show_colorbar", "Barra de Cores (Colorbar)", true},
        Check{"show_x_labels", "Mostrar números do Eixo X", true},
        Check{"show_y_labels", "Mostrar números do Eixo Y", true},
        Check{"show_z_labels", "Mostrar números do Eixo Z (3D)", true},
        Check{"show_legend", "Mostrar Legenda", true},
        Check{"legend_frame_cb", "Exibir borda (frame)", true},
        Check{"legend_shadow_cb", "Sombra", false}}) {
    auto* b = c().get<QCheckBox>(k.name);
    ASSERT_NE(b, nullptr) << k.name;
    EXPECT_EQ(b->text(), QString::fromUtf8(k.text)) << k.name;
    EXPECT_EQ(b->isChecked(), k.ticked) << k.name;
  }

  auto items = [](QComboBox* cb) {
    std::vector<std::string> v;
    for (int i = 0; i < cb->count(); ++i) v.push_back(cb->itemText(i).toStdString());
    return v;
  };
  auto* cmap = c().get<QComboBox>("cmap_selector");
  ASSERT_NE(cmap, nullptr);
  // The selector is compared with the panel's own list, which would also pass if that list lost
  // entries. The size and last-name checks below pin the list itself.
  EXPECT_EQ(items(cmap), SidebarUI::CMAPS);
  EXPECT_EQ(SidebarUI::CMAPS.size(), 20u);
  EXPECT_EQ(SidebarUI::CMAPS.back(), "cubehelix");
  EXPECT_EQ(cmap->currentText(), QStringLiteral("viridis"));
  auto* pos = c().get<QComboBox>("legend_position");
  ASSERT_NE(pos, nullptr);
  EXPECT_EQ(items(pos),
            (std::vector<std::string>{"best", "upper right", "upper left", "lower left",
                                      "lower right", "right", "center left", "center right",
                                      "lower center", "upper center", "center"}));
  EXPECT_EQ(pos->currentText(), QStringLiteral("best"));

  // The swatches: 8 to a row, in palette order.
  auto* first = page->findChild<QPushButton*>(QStringLiteral("swatch_#2980b9"));
  ASSERT_NE(first, nullptr);
  // The grid is reached through the parent of a known swatch. The cast gives null if the swatches
  // are laid out by anything other than a QGridLayout.
  auto* grid = qobject_cast<QGridLayout*>(first->parentWidget()->layout());
  ASSERT_NE(grid, nullptr);
  ASSERT_EQ(SidebarUI::PALETTE_COLORS.size(), 40u);
  for (std::size_t i = 0; i < SidebarUI::PALETTE_COLORS.size(); ++i) {
    // Row is i / 8 and column i % 8, so entry 17 sits in row 2, column 1, and the 40 colours fill
    // five rows. An empty cell returns null, hence the assertion before the widget is read.
    auto* item = grid->itemAtPosition(static_cast<int>(i / 8), static_cast<int>(i % 8));
    ASSERT_NE(item, nullptr) << i;
    EXPECT_EQ(item->widget()->objectName().toStdString(), "swatch_" + SidebarUI::PALETTE_COLORS[i]);
  }
  // The loop above only shows that the swatches agree with the palette. These fixed positions
  // catch a palette that was itself reordered.
  EXPECT_EQ(SidebarUI::PALETTE_COLORS[17], "#607d8b");
  EXPECT_EQ(SidebarUI::PALETTE_COLORS[20], "black");
  EXPECT_EQ(SidebarUI::PALETTE_COLORS[39], "peru");
  EXPECT_TRUE(first->text().isEmpty());
  EXPECT_TRUE(first->styleSheet().contains(QStringLiteral("1px solid #555")));
  EXPECT_TRUE(first->styleSheet().contains(QStringLiteral("border-radius: 3px")));
}

TEST_F(UiTest, ExperimentalStyleTabHasNoDerivativeSection) {
  open("experimental");
  QWidget* page = tab_page(panel(), QStringLiteral("Estilo"));
  ASSERT_NE(page, nullptr);
  EXPECT_FALSE(c().has("show_derivative_theo"));
  EXPECT_FALSE(header_texts(page).contains(QStringLiteral("∂  Derivada Teórica")));
  // One fewer than the eight sections of the normal panel: only the derivative section is gone,
  // and the other seven remain.
  EXPECT_EQ(header_texts(page).size(), 7);
}

TEST_F(UiTest, DarkModeColoursEveryPartOfTheFigure) {
  open();
  c().set("dark_mode", true);
  c().set("show_grid", true);
  plot_click();
  // Controls are set first and the figure is read only after the plot click, since the colours are
  // checked on the drawn result.
  auto& ax = *fig().axes()[0];
  const QColor dark("#1a1a2e");
  EXPECT_EQ(ax.facecolor(), dark);
  EXPECT_EQ(fig().facecolor(), dark);
  EXPECT_EQ(ax.xaxis().tick_color, QColor("white"));
  EXPECT_EQ(ax.yaxis().label_color, QColor("white"));
  EXPECT_EQ(ax.spine(plot::Side::Left).color, QColor("white"));
  // With dark mode on, the grid is white, dashed and half transparent.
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
  // The axes are fetched again after the second plot, so the checks do not rely on the earlier
  // object surviving the redraw.
  auto& ax2 = *fig().axes()[0];
  EXPECT_EQ(ax2.facecolor(), QColor("white"));
  EXPECT_EQ(fig().facecolor(), QColor("white"));
  EXPECT_EQ(ax2.xaxis().tick_color, QColor("black"));
}

TEST_F(UiTest, FontSizeSetsTickNumbersAndTitle) {
  open();
  c().set("title_entry", QStringLiteral("T"));
  c().set("xlabel_entry", QStringLiteral("tempo"));
  // Both ends of the slider are tried. Tick numbers are two points smaller than the chosen size
  // and the title two points larger: 8 gives 6 and 10, 36 gives 34 and 38. Axis captions use the
  // size unchanged, and the title's padding stays at 10.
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
  // With the box style unticked, the top and right frame lines are hidden and the left one stays.
  EXPECT_FALSE(ax->spine(plot::Side::Top).visible);
  EXPECT_FALSE(ax->spine(plot::Side::Right).visible);
  EXPECT_TRUE(ax->spine(plot::Side::Left).visible);
  EXPECT_TRUE(ax->xaxis().labels_visible);

  c().set("box_style", true);
  // Hiding the legend does not remove it. The object is still built with its position, frame,
  // shadow and font size, which is why those can be checked below while visible() is false.
  c().set("show_legend", false);
  c().set("legend_position", QStringLiteral("upper left"));
  c().set("legend_frame_cb", false);
  c().set("legend_shadow_cb", true);
  c().set("legend_fontsize_slider", 20.0);
  c().set("show_x_labels", false);
  c().set("fix_axis_window", true);
  set("xmin", QStringLiteral("-2"));
  set("xmax", QStringLiteral("3"));
  set("ymin", QStringLiteral("-0.5"));
  set("ymax", QStringLiteral("0.5"));
  plot_click();
  // The raw pointer from the first plot is replaced here, because the redraw may have put other
  // axes in the figure.
  ax = fig().axes()[0].get();
  EXPECT_TRUE(ax->spine(plot::Side::Top).visible);
  ASSERT_NE(ax->get_legend(), nullptr);
  EXPECT_FALSE(ax->get_legend()->visible());
  EXPECT_EQ(ax->get_legend()->loc_name(), "upper left");
  EXPECT_FALSE(ax->get_legend()->frameon());
  EXPECT_TRUE(ax->get_legend()->shadow());
  EXPECT_DOUBLE_EQ(ax->get_legend()->fontsize(), 20);
  // Switching off the x numbers leaves the tick marks in place and does not touch the y axis.
  EXPECT_FALSE(ax->xaxis().labels_visible);
  EXPECT_TRUE(ax->xaxis().ticks_visible);
  EXPECT_TRUE(ax->yaxis().labels_visible);
  EXPECT_EQ(ax->get_xlim(), std::make_pair(-2.0, 3.0));
  EXPECT_EQ(ax->get_ylim(), std::make_pair(-0.5, 0.5));

  // A window that isn't a number is not applied, silently.
  set("ymin", QStringLiteral("baixo"));
  plot_click();
  // The unreadable ymin raises no dialog, and the x range still reads -2 to 3.
  EXPECT_TRUE(dialogs.shown.empty());
  EXPECT_EQ(fig().axes()[0]->get_xlim(), std::make_pair(-2.0, 3.0));
}

TEST_F(UiTest, LegendOnlyForArtistsThatCanStandInIt) {
  open();
  plot_click();
  // A separate subplot holds only the artists added here, so the curve from the plot click cannot
  // supply a legend entry.
  auto ax = fig().add_subplot(2, 1, 2);
  // A labelled text has no legend handle, and a leading underscore keeps a line out.
  plot::text(*ax, 0.5, 0.5, "nota")->set_label("nota");
  plot::LineProps hidden;
  hidden.label = "_oculta";
  plot::plot(*ax, linspace(0, 1, 3), linspace(0, 1, 3), hidden);
  // Styling is called directly, because another plot click would redraw the figure instead of
  // styling these hand-made axes.
  ws()->apply_style(ax.get(), panel());
  EXPECT_EQ(ax->get_legend(), nullptr);
  plot::LineProps shown;
  shown.label = "curva";
  plot::plot(*ax, linspace(0, 1, 3), linspace(0, 1, 3), shown);
  ws()->apply_style(ax.get(), panel());
  ASSERT_NE(ax->get_legend(), nullptr);
  // Comparing the whole list also shows that the text and the underscored line stay out once a
  // legend exists.
  EXPECT_EQ(ax->get_legend()->texts(), std::vector<std::string>{"curva"});
}

TEST_F(UiTest, GridStaysOnAxesStyledAgainWithoutClearing) {
  open();
  // Overlay mode keeps the axes between plots, so whatever the first styling left on them is still
  // there for the second.
  panel()->overlay_mode->setChecked(true);
  c().set("show_grid", true);
  plot_click();
  c().set("show_grid", false);
  plot_click();
  // A single axes object after two plots confirms that the second drew onto the first. Unticking
  // the grid there does not switch it off: styling adds a grid but leaves an existing one alone.
  ASSERT_EQ(fig().axes().size(), 1u);
  EXPECT_TRUE(fig().axes()[0]->grid_props().on);
  EXPECT_EQ(fig().axes()[0]->grid_props().linestyle, "--");
  // A cleared figure starts without one.
  panel()->overlay_mode->setChecked(false);
  plot_click();
  EXPECT_FALSE(fig().axes()[0]->grid_props().on);
}

TEST_F(UiTest, MissingStyleControlsTakeTheirDefaults) {
  open();
  set("xlabel_entry", QStringLiteral("antes"));
  plot_click();
  // Fresh axes carry their own captions, different from the "antes" typed earlier. If a caption
  // were still taken from the old entry, the text would change and the test would fail.
  auto ax = fig().add_subplot(1, 1, 1);
  plot::LineProps lp;
  lp.label = "curva";
  plot::plot(*ax, linspace(0, 1, 3), linspace(0, 1, 3), lp);
  ax->set_title("própria");
  ax->set_xlabel("própria");
  for (const char* name :
       {"font_size_slider", "title_entry", "xlabel_entry", "ylabel_entry", "zlabel_entry",
        "dark_mode", "show_grid", "box_style", "show_legend", "legend_position",
        "legend_fontsize_slider", "legend_frame_cb", "legend_shadow_cb", "fix_axis_window",
        "show_x_labels", "show_y_labels", "show_z_labels"})
    c().add(name, nullptr);
  ws()->_apply_labels(ax.get(), panel());
  ws()->apply_style(ax.get(), panel());
  // Captions of absent entries stay as the drawing left them.
  EXPECT_EQ(ax->title().text, "própria");
  EXPECT_EQ(ax->xlabel().text, "própria");
  // Without the slider the base size falls back to 14, so the tick numbers come out at 14 - 2 =
  // 12.
  EXPECT_DOUBLE_EQ(ax->xaxis().labelsize, 12);
  EXPECT_EQ(ax->xaxis().tick_color, QColor("black"));
  EXPECT_EQ(ax->facecolor(), QColor("white"));
  // Without the box-style box all four frame lines stay.
  EXPECT_TRUE(ax->spine(plot::Side::Top).visible);
  EXPECT_TRUE(ax->spine(plot::Side::Right).visible);
  EXPECT_FALSE(ax->grid_props().on);
  EXPECT_TRUE(ax->xaxis().labels_visible);
  EXPECT_TRUE(ax->yaxis().labels_visible);
  auto legend = ax->get_legend();
  ASSERT_NE(legend, nullptr);
  EXPECT_TRUE(legend->visible());
  EXPECT_EQ(legend->loc_name(), "best");
  // The fallback differs from the slider's start value of 10: with no legend slider, the size is
  // derived from the base font, 14 - 2 = 12.
  EXPECT_DOUBLE_EQ(legend->fontsize(), 12);  // F - 2
  EXPECT_TRUE(legend->frameon());
  EXPECT_FALSE(legend->shadow());
}

TEST_F(UiTest, EmptyTitleEntryClearsTheTitle) {
  open();
  plot_click();
  auto ax = fig().axes()[0];
  ax->set_title("antes");
  // The title entry exists but is empty, and an empty entry overwrites the caption. Only an absent
  // entry leaves it alone, as the previous test shows.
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
  // An empty list takes the colour alone, and a filled one gets ", " in between. After a trailing
  // comma no second comma is added and the space behind it is dropped, so "blue, " becomes
  // "blue,crimson".
  for (auto [before, after] : {std::pair{"", "crimson"}, std::pair{"blue", "blue, crimson"},
                               std::pair{"blue, ", "blue,crimson"}}) {
    // The text is reset for every case, so clicks do not build on one another.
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
  // Any dialog means the plot reported something, so the test stops before saving a picture. The
  // image is written for viewing and is not compared with a reference.
  ASSERT_TRUE(dialogs.shown.empty());
  win->grab().save(artifact(QStringLiteral("ui_styled_figure.png")));
}

}  // namespace
}  // namespace veltrano::testing
