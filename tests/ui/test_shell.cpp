// The window, the home screen, opening and leaving the environments, the control panel's
// tabs and controls, and the application-wide shortcuts.

#include <QLabel>
#include <QTabWidget>

#include "ui_fixture.h"

namespace veltrano::testing {
namespace {

// The titles come back in tab order, so comparing the whole list checks the order and number of
// the tabs as well as their wording.
QStringList tab_titles(SidebarUI* s) {
  QStringList t;
  for (int i = 0; i < s->tabs->count(); ++i) t << s->tabs->tabText(i);
  return t;
}

// Gives an empty string when the slider is missing or has no value label, so a lost control shows
// up as a text mismatch in the calling test, not as a null dereference.
QString value_label_of(SidebarUI* s, const char* slider) {
  auto* sl = s->controls().get<StepSlider>(slider);
  return sl && sl->value_label() ? sl->value_label()->text() : QString();
}

TEST_F(UiTest, HomeScreenShowsTitleChoicesAndNoPanel) {
  EXPECT_EQ(win->windowTitle(), QStringLiteral("VELTRANO v5.6 - Plataforma Cientifica"));
  EXPECT_EQ(win->size(), QSize(1700, 950));
  EXPECT_EQ(win->minimumSize(), QSize(1400, 850));
  EXPECT_EQ(win->sidebar, nullptr);
  // The headings are looked up by what they say, among all labels of the window, while the buttons
  // below are found by object name.
  QStringList texts;
  for (auto* l : win->findChildren<QLabel*>()) texts << l->text();
  EXPECT_TRUE(texts.contains(QStringLiteral("VELTRANO")));
  EXPECT_TRUE(texts.contains(QStringLiteral("Selecione o Ambiente de Trabalho")));
  auto* theo = win->findChild<QPushButton*>(QStringLiteral("open_theoretical"));
  auto* exp = win->findChild<QPushButton*>(QStringLiteral("open_experimental"));
  // An ASSERT, since both pointers are dereferenced right after; a missing button ends the test
  // here.
  ASSERT_TRUE(theo && exp);
  EXPECT_EQ(theo->text(), QStringLiteral("Fisica Teorica  (ORBIX)"));
  EXPECT_EQ(exp->text(), QStringLiteral("Fisica Experimental  (KALIDRA)"));
  EXPECT_EQ(theo->size(), QSize(440, 80));
  // No logo without the icon file.
  EXPECT_EQ(win->findChild<QLabel*>(QStringLiteral("logo")), nullptr);
  // The shortcuts are inert here.
  QTest::keyClick(win.get(), Qt::Key_G, Qt::ControlModifier);
  QTest::keyClick(win.get(), Qt::Key_L, Qt::ControlModifier);
  settle();
  EXPECT_TRUE(dialogs.shown.empty());
  win->grab().save(artifact(QStringLiteral("ui_home.png")));
}

TEST_F(UiTest, LogoComesFromIconFileInWorkingDirectory) {
  const QString dir = scratch();
  QImage img(64, 64, QImage::Format_ARGB32);
  img.fill(QColor("#3498db"));
  // Qt writes ICO only when its image plugin for that format is present; otherwise PNG bytes are
  // stored under the same file name, which is what the home screen looks for.
  ASSERT_TRUE(img.save(dir + QStringLiteral("/icone.ico"), "ICO") ||
              img.save(dir + QStringLiteral("/icone.ico"), "PNG"));
  // The current directory belongs to the whole process, so it is kept here and put back before the
  // first assertion on the logo. A failing ASSERT returns from the test at once, and later tests
  // would then run inside the scratch folder.
  const QString old = QDir::currentPath();
  QDir::setCurrent(dir);
  // The home screen is built again now that the icon exists, and while the working directory still
  // points to it.
  win->show_home();
  auto* logo = win->findChild<QLabel*>(QStringLiteral("logo"));
  QDir::setCurrent(old);
  ASSERT_NE(logo, nullptr);
  // The icon was made 64 by 64, so this also checks that it is scaled up to the logo's size.
  EXPECT_EQ(logo->pixmap().size(), QSize(250, 250));
}

TEST_F(UiTest, TheoreticalPanelTabsDefaultsAndValueLabels) {
  open("theoretical");
  EXPECT_EQ(tab_titles(panel()),
            (QStringList{QStringLiteral("Gráfico"), QStringLiteral("Estilo"),
                         QStringLiteral("Avançado"), QStringLiteral("Arquivo")}));
  EXPECT_EQ(panel()->viewport()->width(), 330);
  EXPECT_EQ(panel()->plot_button->text(), QStringLiteral("▶  GERAR GRÁFICO  (Ctrl+G)"));
  EXPECT_EQ(panel()->overlay_mode->text(), QStringLiteral("Sobreposição (Ctrl+A = nova curva)"));
  EXPECT_FALSE(panel()->overlay_mode->isChecked());
  EXPECT_EQ(c().text("expression_entry"), "sin(x)");
  // The reader adds a line feed to a text area's content: the box itself holds "BOX=" and reads as
  // "BOX=\n".
  EXPECT_EQ(c().text("params_box"), "BOX=\n");
  EXPECT_EQ(c().text("graph_type"), "2D");
  // QComboBox counts each row, so a heading row in the list counts as much as a graph type; adding
  // either changes this number.
  EXPECT_EQ(c().get<QComboBox>("graph_type")->count(), 19);
  EXPECT_EQ(c().text("xmin"), "-10");
  EXPECT_EQ(c().text("ymax"), "10");
  EXPECT_EQ(c().get<QLineEdit>("expression_entry")->placeholderText(),
            QStringLiteral("sin(x); cos(x)"));
  // The second argument is what a missing control would give. It differs from the expected value,
  // here 0 against 200, so a lost slider can't pass as a correct default.
  EXPECT_DOUBLE_EQ(c().number("resolution_slider", 0), 200);
  EXPECT_DOUBLE_EQ(c().number("alpha_slider", 0), 0.9);
  EXPECT_DOUBLE_EQ(c().number("cross_section_count", 0), 3);
  EXPECT_TRUE(c().checked("show_floor_map", false));
  EXPECT_TRUE(c().checked("show_colorbar", false));
  // Absent controls give the reader's default.
  EXPECT_FALSE(c().has("fit_type"));
  EXPECT_EQ(c().text("fit_type", "Nenhum"), "Nenhum");
  // Here the fallback itself is expected: no control has this name, so the true that was passed in
  // must come back.
  EXPECT_TRUE(c().checked("apply_smooth_missing", true));

  EXPECT_EQ(value_label_of(panel(), "resolution_slider"), QStringLiteral("200 pts"));
  EXPECT_EQ(value_label_of(panel(), "alpha_slider"), QStringLiteral("0.90"));
  EXPECT_EQ(value_label_of(panel(), "alpha_floor_slider"), QStringLiteral("0.85"));
  EXPECT_EQ(value_label_of(panel(), "azim_slider"), QStringLiteral("250°"));
  EXPECT_EQ(value_label_of(panel(), "elev_slider"), QStringLiteral("30°"));
  EXPECT_EQ(value_label_of(panel(), "font_size_slider"), QStringLiteral("14 pt"));
  EXPECT_EQ(value_label_of(panel(), "linewidth_slider"), QStringLiteral("2.0 px"));
  EXPECT_EQ(c().text("_cross_lbl"), "3");

  // Moving a slider shows its new value in its own format.
  auto* count = c().get<StepSlider>("cross_section_count");
  // setValue takes the slider's integer position, not the value it stands for: position 4 reads 5,
  // as in a range that starts at 1 and goes up by 1 from position 0.
  count->setValue(4);  // as a drag would
  EXPECT_EQ(c().text("_cross_lbl"), "5");
  auto* lw = c().get<StepSlider>("linewidth_slider");
  // Going to the last position avoids knowing how many steps the slider has; the label must then
  // show the top of the range, with one decimal.
  lw->setValue(lw->maximum());
  EXPECT_EQ(value_label_of(panel(), "linewidth_slider"), QStringLiteral("8.0 px"));

  win->grab().save(artifact(QStringLiteral("ui_theoretical.png")));
  // The whole scrolling column, tab by tab.
  for (int i = 0; i < panel()->tabs->count(); ++i) {
    panel()->tabs->setCurrentIndex(i);
    settle();
    QWidget* body = panel()->widget();
    // The body is resized to its content first, so the picture also holds what would lie below the
    // visible part of the scroll area.
    body->adjustSize();
    body->grab().save(artifact(QStringLiteral("ui_theoretical_tab%1.png").arg(i)));
  }
}

TEST_F(UiTest, ExperimentalPanelHasAnalysisTabAndNoTheoreticalControls) {
  open("experimental");
  EXPECT_EQ(tab_titles(panel()).last(), QStringLiteral("Análise"));
  EXPECT_EQ(tab_titles(panel()).size(), 5);
  // has() is false for a misspelt name too, so copy a name exactly from the theoretical panel when
  // adding it to this list.
  for (const char* absent : {"show_cross_sections", "cross_section_count", "cross_positions",
                             "show_floor_map", "quick_2d_btn", "graph_type", "expression_entry",
                             "show_derivative_theo", "theo_calc_integral_btn"})
    EXPECT_FALSE(c().has(absent)) << absent;
  for (const char* present :
       {"axis_3d_style", "resolution_slider", "elev_slider", "apply_limits_exp", "add_textbox_btn",
        "export_png", "back_btn", "load_data_btn", "fit_type", "raman_deconv_btn"})
    EXPECT_TRUE(c().has(present)) << present;
  win->grab().save(artifact(QStringLiteral("ui_experimental.png")));
}

TEST_F(UiTest, ExperimentalControlsAndAnalysisSubTabs) {
  open("experimental");
  auto* sub = c().get<QTabWidget>("analysis_subtabs");
  ASSERT_NE(sub, nullptr);
  QStringList titles;
  for (int i = 0; i < sub->count(); ++i) titles << sub->tabText(i);
  EXPECT_EQ(titles, (QStringList{QStringLiteral("Ajuste"), QStringLiteral("Pré-proc"),
                                 QStringLiteral("Lente Térmica"), QStringLiteral("Raman"),
                                 QStringLiteral("Lote")}));
  EXPECT_EQ(c().text("fit_type"), "Nenhum");
  EXPECT_EQ(c().text("norm_type"), "Nenhuma");
  EXPECT_EQ(c().text("params_box"), "BOX=\n");
  EXPECT_EQ(c().text("exp_line_style"), "Contínua   ────");
  EXPECT_EQ(c().text("exp_marker"), "Nenhum");
  // No data are loaded yet, so the column list has only this placeholder to show.
  EXPECT_EQ(c().text("col_x_selector"), "--");
  EXPECT_EQ(c().text("legend_label"), "Dados");
  EXPECT_EQ(c().text("raman_n_peaks"), "2");
  EXPECT_EQ(c().text("baseline_lambda"), "100000");
  EXPECT_EQ(c().get<QComboBox>("exp_marker")->count(), 10);
  EXPECT_EQ(value_label_of(panel(), "exp_marker_size"), QStringLiteral("6 pt"));
  EXPECT_EQ(value_label_of(panel(), "smooth_window"), QStringLiteral("11 pts"));
  // The smoothing window holds odd values only.
  for (double v : {3.0, 4.0, 12.0, 51.0, 60.0}) {
    // 4, 12 and 60 are even and must be moved to an odd value; which neighbour is taken is left
    // open, so 4 may become 3 or 5. The fallback 0 is even, so a missing slider fails as well.
    c().set("smooth_window", v);
    EXPECT_EQ(static_cast<int>(c().number("smooth_window", 0)) % 2, 1) << v;
  }
  // The colour button asks the chooser; a cancel changes nothing.
  dialogs.color_answers.push_back(QStringLiteral("#12ab34"));
  c().get<QPushButton>("exp_color_btn")->click();
  EXPECT_EQ(c().text("exp_color_entry"), "#12ab34");
  EXPECT_EQ(dialogs.shown.back().title, QStringLiteral("Cor da Curva Experimental"));
  // The one queued answer was used by the first click. With none left the chooser counts as
  // cancelled, and the entry must keep #12ab34.
  c().get<QPushButton>("exp_color_btn")->click();
  EXPECT_EQ(c().text("exp_color_entry"), "#12ab34");

  // Index 4 is the fifth and last tab, the analysis one. It has to be in front for its sub-tabs to
  // appear in the pictures.
  panel()->tabs->setCurrentIndex(4);
  for (int i = 0; i < sub->count(); ++i) {
    sub->setCurrentIndex(i);
    settle();
    panel()->widget()->grab().save(
        artifact(QStringLiteral("ui_experimental_analysis%1.png").arg(i)));
  }
}

TEST_F(UiTest, GraphTypePickOpensMosaicSectionButCodeSetDoesNot) {
  open();
  auto* gt = c().get<QComboBox>("graph_type");
  // Set from code: no change action.
  c().set("graph_type", QStringLiteral("Mosaico 2×4"));
  EXPECT_FALSE(panel()->_mosaic_expanded);
  // Picked by the user.
  const int sep = gt->findText(QStringLiteral("── Mosaico ──────────"));
  // QComboBox emits activated for a user's pick but not when code sets the current row, so
  // emitting it by hand stands for the pick. A heading row is no graph type and must leave the
  // section folded.
  emit gt->activated(sep);
  EXPECT_FALSE(panel()->_mosaic_expanded);
  const int i = gt->findText(QStringLiteral("Mosaico 2×4"));
  // The second round picks the same entry with the section already open: a pick must open it, not
  // toggle it, or this round would fold it again.
  for (int round = 0; round < 2; ++round) {
    emit gt->activated(i);
    EXPECT_TRUE(panel()->_mosaic_expanded);
    EXPECT_EQ(c().text("mosaic_rows"), "2");
    EXPECT_EQ(c().text("mosaic_cols"), "4");
    EXPECT_EQ(c().text("_mosaic_toggle_lbl"), "▼  Mosaico de Gráficos  (Ctrl+M)");
  }
}

TEST_F(UiTest, ClickOnTheMosaicHeaderFoldsAndUnfolds) {
  open();
  auto* lbl = c().get<QLabel>("_mosaic_toggle_lbl");
  auto* box = panel()->findChild<QWidget*>(QStringLiteral("_mosaic_container"));
  ASSERT_TRUE(lbl && box);
  // isHidden tells whether the container itself was hidden, whatever tab is in front; isVisible
  // would also depend on its parents being shown.
  EXPECT_TRUE(box->isHidden());
  QTest::mouseClick(lbl, Qt::LeftButton);
  EXPECT_TRUE(panel()->_mosaic_expanded);
  EXPECT_FALSE(box->isHidden());
  EXPECT_EQ(lbl->text(), QStringLiteral("▼  Mosaico de Gráficos  (Ctrl+M)"));
  // This click goes to the header strip around the label, which must respond like the label. One
  // click must toggle once: if label and strip both acted on it, the section would end as it
  // began.
  QTest::mouseClick(lbl->parentWidget(), Qt::LeftButton);
  EXPECT_FALSE(panel()->_mosaic_expanded);
  EXPECT_TRUE(box->isHidden());
  EXPECT_EQ(lbl->text(), QStringLiteral("▶  Mosaico de Gráficos  (Ctrl+M)"));
  EXPECT_EQ(c().text("mosaic_rows"), "2");
  EXPECT_EQ(c().text("mosaic_xmin"), "-10");
  EXPECT_TRUE(c().text("mosaic_expressions").starts_with("2D:sin(x)|Seno\n"));
}

TEST_F(UiTest, EscReturnsHomeAndReopeningStartsFresh) {
  open();
  set("expression_entry", QStringLiteral("cos(x)"));
  plot_click();
  // The figure must hold something before leaving, or the empty axes after reopening would prove
  // nothing.
  ASSERT_FALSE(fig().axes().empty());
  key(Qt::Key_Escape, Qt::NoModifier, "expression_entry");
  EXPECT_EQ(win->sidebar, nullptr);
  EXPECT_EQ(win->workspace(), nullptr);
  // Keys of the old workspace are gone.
  QTest::keyClick(win.get(), Qt::Key_G, Qt::ControlModifier);
  settle();
  open();
  EXPECT_EQ(c().text("expression_entry"), "sin(x)");
  EXPECT_TRUE(fig().axes().empty());
  EXPECT_TRUE(dialogs.shown.empty());
}

TEST_F(UiTest, FailedOpeningShowsFatalErrorAndReturnsHome) {
  // No environment has this name, so the opening fails on purpose. The message must carry the
  // name, and no half-built panel may stay behind.
  win->_open_environment("quantum");
  ASSERT_NE(dialogs.last_message(), nullptr);
  EXPECT_EQ(dialogs.last_message()->title, QStringLiteral("Erro Fatal"));
  EXPECT_TRUE(dialogs.last_message()->text.startsWith(QStringLiteral("Falha ao carregar:\n\n")));
  EXPECT_TRUE(dialogs.last_message()->text.contains(QStringLiteral("quantum")));
  EXPECT_EQ(win->sidebar, nullptr);
  EXPECT_NE(win->findChild<QPushButton*>(QStringLiteral("open_theoretical")), nullptr);
}

TEST_F(UiTest, WorkspaceOwnsItsEnginesInBothModes) {
  for (const char* mode : {"theoretical", "experimental"}) {
    // Leaves the environment of the previous round; in the first round the window is already at
    // home.
    win->show_home();
    open(mode);
    EXPECT_EQ(ws()->mode, mode);
    EXPECT_NE(ws()->plot_engine, nullptr);
    EXPECT_NE(ws()->experimental().dataset().engine, nullptr);
    EXPECT_NE(&ws()->batch().engine(), nullptr);
    EXPECT_FALSE(ws()->last_saved_file.has_value());
    EXPECT_FALSE(ws()->experimental().dataset().file.has_value());
    EXPECT_TRUE(ws()->thermal_lens().files().empty());
    // The resolution is read only for a figure with a positive width; otherwise 0 is compared with
    // 100 and the check fails.
    EXPECT_DOUBLE_EQ(fig().width_inches() > 0 ? fig().dpi() : 0, 100);
    EXPECT_NE(ws()->canvas, nullptr);
    EXPECT_NE(ws()->toolbar, nullptr);
  }
}

TEST_F(UiTest, BackButtonReturnsHome) {
  open("experimental");
  c().get<QPushButton>("back_btn")->click();
  settle();
  // The panel is gone after the click, so the checks go through the window alone.
  EXPECT_EQ(win->sidebar, nullptr);
  EXPECT_NE(win->findChild<QPushButton*>(QStringLiteral("open_theoretical")), nullptr);
}

TEST_F(UiTest, ShortcutsActFromTextFieldsInBothCases) {
  open();
  // Ctrl+G from the expression field, lower and upper case.
  key(Qt::Key_G, Qt::ControlModifier, "expression_entry");
  ASSERT_EQ(fig().axes().size(), 1u);
  EXPECT_EQ(lines().size(), 1u);
  // Ctrl+A (select-all in a text field) still adds a curve and leaves overlay ticked.
  key(Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier, "expression_entry");
  EXPECT_TRUE(panel()->overlay_mode->isChecked());
  // One curve from Ctrl+G and one from Ctrl+A: the first must survive the second.
  EXPECT_EQ(lines().size(), 2u);
  key(Qt::Key_L, Qt::ControlModifier, "params_box");
  EXPECT_TRUE(fig().axes().empty());
  // Text box and arrow on an empty figure only warn.
  key(Qt::Key_T);
  key(Qt::Key_R, Qt::ControlModifier | Qt::ShiftModifier);
  // The dialog record grows through the whole test, so counts add up: two warnings from the keys
  // here, three after the button below.
  ASSERT_EQ(dialogs.count(ScriptedDialogs::Kind::Warning), 2u);
  EXPECT_EQ(dialogs.shown[0].title, QStringLiteral("Aviso"));
  EXPECT_EQ(dialogs.shown[0].text, QStringLiteral("Gere um gráfico primeiro."));
  // The buttons do the same.
  c().get<QPushButton>("add_textbox_btn")->click();
  EXPECT_EQ(dialogs.count(ScriptedDialogs::Kind::Warning), 3u);
  // Ctrl+M with the section folded only unfolds it.
  key(Qt::Key_M);
  EXPECT_TRUE(panel()->_mosaic_expanded);
  EXPECT_TRUE(fig().axes().empty());
  // Ctrl+Shift+S asks for a name; Ctrl+S without a remembered path does the same.
  key(Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
  key(Qt::Key_S);
  // No file name was queued, so the first save ends without a path to remember and Ctrl+S has to
  // ask again, which makes two.
  EXPECT_EQ(dialogs.count(ScriptedDialogs::Kind::SaveFile), 2u);
  EXPECT_EQ(dialogs.shown.back().title, QStringLiteral("Salvar Projeto"));
  key(Qt::Key_O);
  EXPECT_EQ(dialogs.shown.back().title, QStringLiteral("Abrir Projeto"));
  key(Qt::Key_P);
  EXPECT_EQ(dialogs.shown.back().title, QStringLiteral("Exportar PNG"));
  key(Qt::Key_E);
  EXPECT_EQ(dialogs.shown.back().title, QStringLiteral("Exportar PDF"));
}

TEST_F(UiTest, MosaicClearButtonEmptiesTheFigure) {
  open();
  plot_click();
  ASSERT_FALSE(fig().axes().empty());
  c().get<QPushButton>("mosaic_clear_btn")->click();
  EXPECT_TRUE(fig().axes().empty());
}

}  // namespace
}  // namespace veltrano::testing
