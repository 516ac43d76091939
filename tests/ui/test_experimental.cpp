// The experimental data view: importing through the dialog, the column selectors, the data curve
// with its style and colour guard, the processing chain, the fit with its result box, overlay,
// and what bad files and failed fits show.

#include <QComboBox>
#include <QDropEvent>
#include <QLabel>
#include <QMimeData>
#include <QUrl>

#include "core/experimental/signal.h"
#include "exp_fixture.h"
#include "plot/text.h"
#include "support/draw_count.h"

namespace veltrano::testing {
namespace {

// Exercises the experimental view as a user would: a small file is written and imported through
// the scripted dialog, controls are set, and a click or Ctrl+G draws. The drawn lines and texts
// are then compared with what the engine computes from the same columns. Messages pile up in
// dialogs.shown, so tests clear it before the action they examine. Control values and the loaded
// data persist between draws, and several tests change one setting at a time on top of the
// previous state.
QStringList items(QComboBox* b) {
  QStringList out;
  for (int i = 0; i < b->count(); ++i) out << b->itemText(i);
  return out;
}

TEST_F(ExpTest, ImportOffersTheDataFiltersAndFillsTheSelectors) {
  const QString path =
      write_bytes(QStringLiteral("tres.csv"), "x;y;z\n1;10;100\n2;20;400\n3;30;900\n");
  import(path);
  // The file dialog counts as shown, so exactly one entry means the import succeeded without any
  // message.
  ASSERT_EQ(dialogs.shown.size(), 1u);
  EXPECT_EQ(dialogs.shown[0].kind, ScriptedDialogs::Kind::OpenFile);
  EXPECT_EQ(dialogs.shown[0].title, QStringLiteral("Abrir arquivo de dados"));
  ASSERT_EQ(dialogs.shown[0].filters.size(), 2u);
  EXPECT_EQ(dialogs.shown[0].filters[0].name, QStringLiteral("Dados"));
  EXPECT_EQ(dialogs.shown[0].filters[0].patterns, QStringLiteral("*.txt *.csv *.dat *.xlsx *.xls *.ods"));
  EXPECT_EQ(dialogs.shown[0].filters[1].name, QStringLiteral("Todos"));
  EXPECT_EQ(dialogs.shown[0].filters[1].patterns, QStringLiteral("*.*"));

  // The header's names name the columns.
  const QStringList names{QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("z")};
  EXPECT_EQ(items(c().get<QComboBox>("col_x_selector")), names);
  EXPECT_EQ(items(c().get<QComboBox>("col_y_selector")), names);
  EXPECT_EQ(c().qtext("col_x_selector"), QStringLiteral("x"));
  EXPECT_EQ(c().qtext("col_y_selector"), QStringLiteral("y"));
  // The label carries only the file name, while the dataset below keeps the full path.
  EXPECT_EQ(c().qtext("file_label"), QStringLiteral("tres.csv"));
  ASSERT_TRUE(ws()->experimental().dataset().file.has_value());
  EXPECT_EQ(QString::fromStdString(ws()->experimental().dataset().file->string()), path);
  // Nothing is drawn by an import.
  EXPECT_TRUE(fig().axes().empty());

  // Cancelling the dialog changes nothing.
  dialogs.clear();
  // No answer is queued, which the scripted dialog treats as a cancel. The single entry afterwards
  // is the dialog itself, with no warning after it.
  c().get<QPushButton>("load_data_btn")->click();
  settle();
  EXPECT_EQ(dialogs.shown.size(), 1u);
  EXPECT_EQ(c().qtext("file_label"), QStringLiteral("tres.csv"));

  // A workbook: its header row is no data.
  import(QStringLiteral(VELTRANO_TEST_DATA_DIR "/band.xlsx"));
  EXPECT_EQ(c().qtext("file_label"), QStringLiteral("band.xlsx"));
  // The second column holds 300 values; a header counted as data would make it 301.
  EXPECT_EQ(ws()->experimental().engine().df()->columns.at(1).size(), 300);
  // A one-column workbook selects that column on both sides.
  import(QStringLiteral(VELTRANO_TEST_DATA_DIR "/one_column.xlsx"));
  // value(0) gives an empty string for an empty list, where operator[] would be out of range. With
  // one column there is no second to default to, so Y falls back to the same one.
  const QString only = items(c().get<QComboBox>("col_x_selector")).value(0);
  EXPECT_EQ(items(c().get<QComboBox>("col_x_selector")), QStringList{only});
  EXPECT_EQ(c().qtext("col_x_selector"), only);
  EXPECT_EQ(c().qtext("col_y_selector"), only);
}

TEST_F(ExpTest, HeaderNamesLabelTheAxesAndChannelNamesStillSelect) {
  import(write_bytes(QStringLiteral("u.csv"), "tempo (s),tensão (V)\n0.0,1.5\n1.0,2.5\n2.0,4.5\n"));
  // No label was typed yet, so the axis texts come from the header row, units and accents
  // included.
  plot_click();
  ASSERT_EQ(fig().axes().size(), 1u);
  EXPECT_EQ(fig().first_axes()->xlabel().text, "tempo (s)");
  EXPECT_EQ(fig().first_axes()->ylabel().text, "tensão (V)");
  ws()->canvas->grab().save(artifact(QStringLiteral("ui_exp_header_names.png")));
  // A label typed in the style tab wins; "Canal k" still names the k-th column.
  set("xlabel_entry", QStringLiteral("t"));
  set("col_x_selector", QStringLiteral("Canal 2"));
  set("col_y_selector", QStringLiteral("Canal 1"));
  plot_click();
  EXPECT_EQ(fig().first_axes()->xlabel().text, "t");
  // The columns are swapped, so the y axis takes the name of the first one. The selectors were set
  // by channel number, yet the label is still the header's name.
  EXPECT_EQ(fig().first_axes()->ylabel().text, "tempo (s)");
  ASSERT_EQ(lines().size(), 1u);
  // The third value of the second column is 4.5, which shows that the data were swapped and not
  // just the labels.
  EXPECT_EQ(lines()[0]->xdata()[2], 4.5);
  // Columns without names of their own leave the axes unnamed.
  set("xlabel_entry", QString());
  import(write_bytes(QStringLiteral("n.dat"), "1 2\n3 4\n"));
  plot_click();
  // The channel name still appears in the selectors for such a file, but it must not end up as an
  // axis label.
  EXPECT_EQ(fig().first_axes()->xlabel().text, "");
  EXPECT_EQ(fig().first_axes()->ylabel().text, "");
}

// One rejected import. The fixture pointer decides where the file comes from: vazio.csv also has
// empty bytes, but its null fixture means an empty file is written.
struct BadFile {
  const char* name;
  QByteArray bytes;  // empty: copied from the test data
  const char* fixture;
};

TEST_F(ExpTest, BadFilesShowTheLoadersMessageAndKeepEverything) {
  const QString good =
      write_series(QStringLiteral("bom.dat"), 50, 0, 1, [](double x) { return x; });
  import(good);
  set("col_y_selector", QStringLiteral("Canal 1"));
  // Held by value, so it still has the old numbers to compare with if a failed import touches the
  // column. Y was moved away from its default just before, so a reset of the selectors would show
  // too.
  const auto before = ws()->experimental().engine().df()->columns[0];

  // The binary case passes its length of 16 explicitly, since a QByteArray built from the literal
  // alone would end at the first zero byte. The literal is split after \x7f because the following
  // E would be read as another hex digit.
  for (const BadFile& b : {BadFile{"binario.dat",
                                   QByteArray("\x7f"
                                              "ELF\x02\x01\x01\0\0\0\0\0\0\0\0\0",
                                              16),
                                   nullptr},
                           BadFile{"vazio.csv", QByteArray(), nullptr},
                           BadFile{"rotulos.xlsx", QByteArray(), "labels.xlsx"}}) {
    QString path;
    if (b.fixture) {
      path = dir + QLatin1Char('/') + QString::fromLatin1(b.name);
      // QFile::copy refuses to overwrite, so a file left from an earlier run has to go first.
      QFile::remove(path);
      ASSERT_TRUE(QFile::copy(
          QStringLiteral(VELTRANO_TEST_DATA_DIR "/") + QString::fromLatin1(b.fixture), path));
    } else {
      path = write_bytes(QString::fromLatin1(b.name), b.bytes);
    }
    dialogs.clear();
    import(path);
    const auto* m = dialogs.last_message();
    ASSERT_NE(m, nullptr) << b.name;
    EXPECT_EQ(m->kind, ScriptedDialogs::Kind::Error) << b.name;
    EXPECT_EQ(m->title, QStringLiteral("Erro ao abrir arquivo")) << b.name;
    // The loader's own message, word for word.
    ExperimentalEngine probe;
    // A separate engine loads the same path to obtain the expected message. The failure call is
    // reached only if the load does not throw, which would make the case meaningless.
    try {
      probe.load_file(QFile::encodeName(path).toStdString());
      ADD_FAILURE() << b.name << " loaded";
    } catch (const std::exception& e) {
      EXPECT_EQ(m->text, QString::fromUtf8(e.what())) << b.name;
    }
    EXPECT_TRUE(m->text.startsWith(QStringLiteral("Falha na Extração de Dados: "))) << b.name;
    // From here on everything must still describe bom.dat: label, path, chosen column, number of
    // columns and the values themselves.
    EXPECT_EQ(c().qtext("file_label"), QStringLiteral("bom.dat")) << b.name;
    EXPECT_EQ(QString::fromStdString(ws()->experimental().dataset().file->string()), good) << b.name;
    EXPECT_EQ(c().qtext("col_y_selector"), QStringLiteral("Canal 1")) << b.name;
    EXPECT_EQ(items(c().get<QComboBox>("col_x_selector")).size(), 2) << b.name;
    ASSERT_TRUE(ws()->experimental().engine().df().has_value());
    EXPECT_TRUE((ws()->experimental().engine().df()->columns[0] == before).all()) << b.name;
  }
}

TEST_F(ExpTest, WarningsBeforeAnImportOrWithoutColumns) {
  // Nothing has been imported, so the draw ends in a warning and creates no axes.
  plot_click();
  ASSERT_NE(dialogs.last_message(), nullptr);
  EXPECT_EQ(dialogs.last_message()->kind, ScriptedDialogs::Kind::Warning);
  EXPECT_EQ(dialogs.last_message()->text, QStringLiteral("Carregue um arquivo de dados primeiro."));
  EXPECT_TRUE(fig().axes().empty());

  import(write_series(QStringLiteral("a.dat"), 20, 0, 1, [](double x) { return x * x;
}));
// A successful drawing comes first, so that the missing column below has something to clear.
plot_click();
ASSERT_EQ(fig().axes().size(), 1u);
dialogs.clear();
set("col_x_selector", QStringLiteral("--"));
// Taken after the good drawing, so the difference counts only the redraw caused by the failed one.
const int draws = test_support::draw_count(*ws()->canvas);
plot_click();
ASSERT_NE(dialogs.last_message(), nullptr);
EXPECT_EQ(dialogs.last_message()->text, QStringLiteral("Selecione as colunas X e Y."));
// The figure was cleared and the empty canvas shown.
EXPECT_TRUE(fig().axes().empty());
// Exactly one redraw: without it the old curve would stay on screen although the figure no longer
// has axes.
EXPECT_EQ(test_support::draw_count(*ws()->canvas), draws + 1);

// A y column that is not one reaches the drawing-error box.
set("col_x_selector", QStringLiteral("Canal 1"));
set("col_y_selector", QStringLiteral("--"));
// Only X is caught by the column check. With a valid X and "--" as Y the draw goes ahead and fails
// later, hence the different box.
plot_click();
EXPECT_EQ(dialogs.last_message()->title, QStringLiteral("Erro na Plotagem"));
}  // namespace

// A row pairs the texts set in the panel with the look expected of the drawn line.
struct CurveLook {
  const char* line_style;
  const char* marker;
  const char* color;
  plot::LineStyle want_style;
  plot::Marker want_marker;
  const char* want_color;  // nullptr: the first colour of the cycle
};

TEST_F(ExpTest, DataCurveTakesItsStyleMarkerAndGuardedColour) {
  import(write_series(QStringLiteral("s.dat"), 30, 0, 3, [](double x) { return std::sin(x);
}));
set("legend_label", QStringLiteral("Amostra 7"));
set("exp_marker_size", QStringLiteral("9"));
// An empty colour entry means the first colour of the cycle, so the expected value is read from
// the plotting layer instead of being written down.
const QColor cycle0 = plot::default_color_cycle().at(0);
using LS = plot::LineStyle;
using MK = plot::Marker;
// The reds listed here, named, in hex or with spaces around, come out as #2980b9, which keeps the
// data apart from the red fit curve; the orange #e67e22 and green pass. "Sem linha" without a
// marker gets circles, since the curve would otherwise be invisible. Unknown style and marker
// texts fall back to a solid line without markers.
for (const CurveLook& k : {
         CurveLook{"Contínua   ────", "Nenhum", "", LS::Solid, MK::None, nullptr},
         CurveLook{"Tracejada  ─ ─ ─", "Quadrado ■", "#e67e22", LS::Dashed, MK::Square, "#e67e22"},
         CurveLook{"Pontilhada ·····", "Diamante ◆", "red", LS::Dotted, MK::Diamond, "#2980b9"},
         CurveLook{"Traço-Ponto ─·─·", "X        ✕", " #ff0000 ", LS::DashDot, MK::Cross,
                   "#2980b9"},
         CurveLook{"Sem linha (pontos)", "Nenhum", "#c0392b", LS::None, MK::Circle, "#2980b9"},
         CurveLook{"Sem linha (pontos)", "Estrela  ★", "#d35400", LS::None, MK::Star, "#2980b9"},
         CurveLook{"qualquer", "nada", "green", LS::Solid, MK::None, "#008000"},
     }) {
  set("exp_line_style", QString::fromUtf8(k.line_style));
  set("exp_marker", QString::fromUtf8(k.marker));
  set("exp_color_entry", QString::fromUtf8(k.color));
  dialogs.clear();
  plot_click();
  // Checked before the line is examined, so a drawing error is reported for the right case.
  ASSERT_TRUE(dialogs.shown.empty()) << k.line_style;
  const auto ls = lines();
  ASSERT_EQ(ls.size(), 1u);
  EXPECT_EQ(ls[0]->linestyle(), k.want_style) << k.line_style << " / " << k.marker;
  EXPECT_EQ(ls[0]->marker(), k.want_marker) << k.line_style << " / " << k.marker;
  EXPECT_EQ(hex(*ls[0]), k.want_color ? k.want_color : plot::to_hex(cycle0)) << k.color;
  EXPECT_DOUBLE_EQ(ls[0]->markersize(), 9);
  EXPECT_EQ(ls[0]->label(), "Amostra 7");
  // Below the fit curve's 6, so a fit is painted over the data.
  EXPECT_DOUBLE_EQ(ls[0]->zorder(), 3);
  EXPECT_TRUE(ls[0]->pickable());
  EXPECT_NEAR(ls[0]->linewidth(), c().number("linewidth_slider", 0), 1e-12);
}
// A colour text that is no colour reaches the drawing-error box.
set("exp_color_entry", QStringLiteral("azulado"));
// A text that no colour parser knows is neither replaced nor ignored: the draw fails and the
// message quotes it.
plot_click();
ASSERT_NE(dialogs.last_message(), nullptr);
EXPECT_EQ(dialogs.last_message()->title, QStringLiteral("Erro na Plotagem"));
EXPECT_TRUE(dialogs.last_message()->text.contains(QStringLiteral("azulado")));
}  // namespace veltrano::testing

TEST_F(ExpTest, LineStyleAndMarkerMapsMatchThePanelsLists) {
  // Sizes are asserted first, because the loop indexes both lists with the same i. Names must
  // agree in order as well as in content.
  ASSERT_EQ(ExperimentalController::LINE_STYLES_MAP.size(), SidebarUI::LINE_STYLES.size());
  for (std::size_t i = 0; i < SidebarUI::LINE_STYLES.size(); ++i)
    EXPECT_EQ(ExperimentalController::LINE_STYLES_MAP[i].first, SidebarUI::LINE_STYLES[i]);
  ASSERT_EQ(ExperimentalController::MARKERS_MAP.size(), SidebarUI::MARKERS.size());
  for (std::size_t i = 0; i < SidebarUI::MARKERS.size(); ++i)
    EXPECT_EQ(ExperimentalController::MARKERS_MAP[i].first, SidebarUI::MARKERS[i]);
  // Every code is one the plotting layer draws.
  for (const auto& [name, code] : ExperimentalController::MARKERS_MAP) EXPECT_NO_THROW(plot::parse_marker(code));
  // The parsers throw on a code they do not know, so a typo in either map fails here and not at a
  // user's first draw.
  for (const auto& [name, code] : ExperimentalController::LINE_STYLES_MAP)
    EXPECT_NO_THROW(plot::parse_linestyle(code));
}

TEST_F(ExpTest, SmartFitDrawsTheRedDashedCurveAndItsResultBox) {
  import(write_series(QStringLiteral("g.dat"), 2000, 0, 10, gauss));
  set("fit_type", QStringLiteral("Ajuste Inteligente (IA)"));
  // With uncertainties shown the box would hold a different text; switching them off makes it
  // comparable with format_result.
  ASSERT_TRUE(c().set("show_uncertainties", false));  // the engine's own text
  dialogs.clear();
  key(Qt::Key_G);
  ASSERT_TRUE(dialogs.shown.empty());
  const auto [x, y] = ws()->experimental().engine().get_data_xy("Canal 1", "Canal 2");
  // Repeats the search on the same columns to get the expected model and numbers. This relies on
  // the fit giving the same result for the same input.
  const FitResult r = ws()->experimental().engine().apply_fit(x, y, "Ajuste Inteligente (IA)");
  ASSERT_TRUE(r.params.has_value());
  const auto ls = lines();
  ASSERT_EQ(ls.size(), 2u);
  const auto& fit = ls[1];
  // The label names the model the search settled on, not the search that was selected.
  EXPECT_EQ(fit->label(), "Fit: " + r.model);
  EXPECT_EQ(hex(*fit), "#e74c3c");
  EXPECT_EQ(fit->linestyle(), plot::LineStyle::Dashed);
  EXPECT_DOUBLE_EQ(fit->linewidth(), 2.0);
  EXPECT_DOUBLE_EQ(fit->zorder(), 6);
  // The fit has its own x values, spanning the data from end to end: the first is 0 and the last
  // 10.
  ASSERT_EQ(fit->xdata().size(), 2000);
  EXPECT_DOUBLE_EQ(fit->xdata()[0], 0);
  EXPECT_DOUBLE_EQ(fit->xdata()[1999], 10);

  // The box holds the engine's result text, at the upper left.
  const auto texts = ax()->texts();
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0]->text(), ExperimentalEngine::format_result(r.model, *r.params, r.r2));
  // A position in axes fractions counts from the lower left, so (0.02, 0.98) stays in the upper
  // left corner whatever the data limits are.
  EXPECT_EQ(texts[0]->coords(), plot::Coords::AxesFraction);
  EXPECT_EQ(texts[0]->position(), QPointF(0.02, 0.98));
  EXPECT_DOUBLE_EQ(texts[0]->fontsize(), 9);
  ASSERT_TRUE(texts[0]->bbox().has_value());
  EXPECT_DOUBLE_EQ(texts[0]->bbox()->alpha, 0.88);
  EXPECT_EQ(texts[0]->bbox()->edgecolor, "gray");
  // The data come first, under the default legend text, and the fit second.
  EXPECT_EQ(ax()->get_legend()->texts(), (std::vector<std::string>{"Dados", "Fit: " + r.model}));
  ws()->canvas->grab().save(artifact(QStringLiteral("ui_exp_smart_fit.png")));
}

// What one choice in the fit list should lead to; extra_width is added to the slider's line width.
struct FitChoice {
  const char* fit_type;
  bool fitted;
  double extra_width;
};

TEST_F(ExpTest, HeadingsAndUnknownTextsDrawTheDataWithoutAFit) {
  import(write_series(QStringLiteral("g.dat"), 400, 0, 10, gauss));
  const double lw = c().number("linewidth_slider", 0);
  // The thermal-lens heading runs no fit but still thickens the data line: with the slider at 2 it
  // would be 3.2 wide. The other headings and unknown texts leave the width alone.
  for (const FitChoice& f :
       {FitChoice{"Nenhum", false, 0}, FitChoice{"── Exponenciais ─────────", false, 0},
        FitChoice{"── Lente Térmica ────────", false, 1.2}, FitChoice{"não é modelo", false, 0},
        FitChoice{"Gaussiano", true, 0}}) {
    set("fit_type", QString::fromUtf8(f.fit_type));
    dialogs.clear();
    plot_click();
    EXPECT_TRUE(dialogs.shown.empty()) << f.fit_type;
    const auto ls = lines();
    // A fit brings one more line and one text box; without it neither may appear.
    ASSERT_EQ(ls.size(), f.fitted ? 2u : 1u) << f.fit_type;
    EXPECT_NEAR(ls[0]->linewidth(), lw + f.extra_width, 1e-12) << f.fit_type;
    EXPECT_EQ(ax()->texts().size(), f.fitted ? 1u : 0u) << f.fit_type;
  }
}

TEST_F(ExpTest, ProcessingChainFeedsTheCurveTheFitAndTheOverlays) {
  import(write_series(QStringLiteral("p.dat"), 500, 0, 10,
                      [](double x) { return 2 + 0.3 * x + gauss(x);
}));
set("apply_limits_exp", QStringLiteral("1"));
ASSERT_TRUE(c().set("apply_limits_exp", true));
set("xmin", QStringLiteral("2"));
set("xmax", QStringLiteral("8"));
set("norm_type", QStringLiteral("Pico  (÷ Máximo)"));
ASSERT_TRUE(c().set("apply_baseline", true));
set("baseline_method", QStringLiteral("ALS  (Asymmetric Least Squares)"));
set("baseline_lambda", QStringLiteral("1e4"));
ASSERT_TRUE(c().set("apply_smooth", true));
set("smooth_window", QStringLiteral("15"));
ASSERT_TRUE(c().set("show_derivative", true));
ASSERT_TRUE(c().set("show_integral", true));
dialogs.clear();
plot_click();
ASSERT_TRUE(dialogs.shown.empty());

// The same chain by hand.
const auto [x, y] = ws()->experimental().engine().get_data_xy("Canal 1", "Canal 2");
// Crop by hand, keeping samples that lie exactly on 2 or 8.
std::vector<double> kx, ky;
for (Eigen::Index i = 0; i < x.size(); ++i)
  if (x[i] >= 2.0 && x[i] <= 8.0) {
    kx.push_back(x[i]);
    ky.push_back(y[i]);
  }
// The map only views the vector's memory; assigning it to an ArrayXd makes a copy of its own.
const ArrayXd xc = Eigen::Map<const ArrayXd>(kx.data(), Eigen::Index(kx.size()));
// Normalizing comes after the crop, so the peak is the highest value inside the limits and not
// that of the whole file.
const ArrayXd normed = experimental::normalize(
    xc, Eigen::Map<const ArrayXd>(ky.data(), Eigen::Index(ky.size())), "Pico  (÷ Máximo)");
// The baseline is removed first and the result smoothed with the window of 15. Another order gives
// other numbers, and the comparison below would fail.
const ArrayXd yc = ExperimentalEngine::smooth_data(
    ExperimentalEngine::correct_baseline(xc, normed, "ALS  (Asymmetric Least Squares)", 1e4), 15);

const auto ls = lines();
// The processed data, then the derivative, then the integral; the unprocessed curve is not drawn.
ASSERT_EQ(ls.size(), 3u);
EXPECT_DOUBLE_EQ(ls[0]->xdata()[0], xc[0]);
ASSERT_EQ(ls[0]->ydata().size(), yc.size());
// Exact equality is possible because both sides run the same functions on the same input in the
// same order.
EXPECT_TRUE((ls[0]->ydata() == yc).all());
EXPECT_EQ(ls[1]->label(), "d/dx");
EXPECT_EQ(ls[1]->linestyle(), plot::LineStyle::Dotted);
EXPECT_EQ(hex(*ls[1]), plot::to_hex(plot::parse_color("purple")));
// The derivative is taken from the processed curve, and so is the integral below, not from the raw
// columns.
EXPECT_TRUE((ls[1]->ydata() == ExperimentalEngine::calculate_derivative(xc, yc).second).all());
EXPECT_EQ(ls[2]->label(), "∫y dx");
EXPECT_EQ(ls[2]->linestyle(), plot::LineStyle::DashDot);
EXPECT_TRUE((ls[2]->ydata() == experimental::running_integral(xc, yc)).all());

// A Lambda that is no number leaves the data uncorrected, silently.
set("baseline_lambda", QStringLiteral("muito"));
plot_click();
ASSERT_TRUE(dialogs.shown.empty());
// Only the baseline step drops out: the data are still cropped, normalized and smoothed.
const ArrayXd raw = ExperimentalEngine::smooth_data(normed, 15);
EXPECT_TRUE((lines()[0]->ydata() == raw).all());

// Limits that are no numbers crop nothing.
set("xmin", QStringLiteral("abc"));
plot_click();
// The upper limit still reads 8, yet all 500 rows are back: one unreadable limit turns off the
// whole crop, not just its own side.
EXPECT_EQ(lines()[0]->xdata().size(), 500);
}

TEST_F(ExpTest, OverlayAddsTheNextCurveAndFitToTheLastAxes) {
  import(write_series(QStringLiteral("g.dat"), 300, 0, 10, gauss));
  set("fit_type", QStringLiteral("Gaussiano"));
  // Overlay is still off for this first draw, which provides the axes that the second one joins.
  plot_click();
  ASSERT_TRUE(c().set("overlay_mode", true));
  plot_click();
  ASSERT_EQ(fig().axes().size(), 1u);
  // Two draws of a data curve and a fit each: 2 + 2 lines on the same axes.
  EXPECT_EQ(lines().size(), 4u);
  const auto texts = ax()->texts();
  ASSERT_EQ(texts.size(), 2u);
  // Each draw adds its own result box at the fixed corner position; the second is not moved to
  // make room.
  EXPECT_EQ(texts[0]->position(), texts[1]->position());
}

TEST_F(ExpTest, FailedFitsDrawTheDataAndSayWhy) {
  // A crop that keeps no sample: the search cannot run and says so in the drawing-error box.
  import(write_series(QStringLiteral("g.dat"), 100, 0, 10, gauss));
  // The data span 0 to 10 and the limits are 20 to 30, so the fit receives empty arrays.
  ASSERT_TRUE(c().set("apply_limits_exp", true));
  set("xmin", QStringLiteral("20"));
  set("xmax", QStringLiteral("30"));
  set("fit_type", QStringLiteral("Ajuste Inteligente (IA)"));
  plot_click();
  ASSERT_NE(dialogs.last_message(), nullptr);
  EXPECT_EQ(dialogs.last_message()->title, QStringLiteral("Erro na Plotagem"));
  EXPECT_TRUE(dialogs.last_message()->text.contains(QStringLiteral("Dados insuficientes")));

  // The full Shen fit on data it cannot fit: its own box, and the data are still drawn.
  ASSERT_TRUE(c().set("apply_limits_exp", false));
  import(write_bytes(QStringLiteral("dois.dat"), "0 1\n1 1\n"));
  set("fit_type", QStringLiteral("Lente Térmica (Shen Completo)"));
  dialogs.clear();
  plot_click();
  // This failure is reported in its own box only, without a second one from the drawing, and the
  // two points are still plotted.
  ASSERT_EQ(dialogs.shown.size(), 1u);
  EXPECT_EQ(dialogs.shown[0].title, QStringLiteral("Erro no ajuste Shen"));
  EXPECT_FALSE(dialogs.shown[0].text.isEmpty());
  ASSERT_EQ(lines().size(), 1u);
  EXPECT_EQ(lines()[0]->xdata().size(), 2);
}

TEST_F(ExpTest, DroppingAFileOnTheWindowImportsIt) {
  const QString path =
      write_series(QStringLiteral("solto.csv"), 10, 0, 1, [](double x) { return 2 * x; });
  // Qt's drag events only refer to the mime data and do not own it, so it has to live until both
  // events are delivered and is deleted at the end.
  auto* mime = new QMimeData;
  mime->setUrls({QUrl::fromLocalFile(path)});
  // The window takes drags, so Qt offers them over any of its widgets.
  EXPECT_TRUE(win->acceptDrops());
  // Dropped over an entry, which would otherwise take the path as text.
  QWidget* target = c().widget("legend_label");
  const QPoint at = target->rect().center();
  QDragEnterEvent enter(at, Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
  // sendEvent delivers at once and leaves ownership with the caller, so the events can live on the
  // stack.
  QApplication::sendEvent(target, &enter);
  // The drag has to be accepted before a drop counts, as in a real drag where Qt sends no drop to
  // a target that refused.
  EXPECT_TRUE(enter.isAccepted());
  QDropEvent drop(at, Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &drop);
  settle();
  EXPECT_EQ(c().qtext("file_label"), QStringLiteral("solto.csv"));
  // The entry keeps its default text, so the window took the drop before the entry could insert
  // the path.
  EXPECT_EQ(c().qtext("legend_label"), QStringLiteral("Dados"));
  // A dropped file fills the selectors just as the dialog does, with Y on the second column.
  EXPECT_EQ(c().qtext("col_y_selector"), QStringLiteral("Canal 2"));
  delete mime;
}

}  // namespace
}  // namespace veltrano::testing
