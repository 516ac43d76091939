// The "Lote" page: adding samples, the fit with its overlay and table, the calibration, the
// stacked spectra and the table's exports, through the real buttons.

#include <QFile>
#include <QLabel>
#include <QRegularExpression>
#include <QTabWidget>
#include <cmath>
#include <cstdio>
#include <random>
#include <thread>

#include "core/batch_engine.h"
#include "plot/axes.h"
#include "plot/colors.h"
#include "plot/export.h"
#include "plot/line.h"
#include "plot/table.h"
#include "plot/text.h"
#include "ui/long_work.h"
#include "ui_fixture.h"

namespace veltrano::testing {
namespace {

// Drives the batch page through its real buttons and compares the resulting figures, dialogs and
// exported files with the numbers in the batch engine. Sample files are synthesized from the curve
// below, so θ and tc are known beforehand, and the file dialogs take their paths from queues
// filled before the click. Loaded samples, fits and control values stay in place within a test, so
// later steps build on earlier ones: calibration and exports reuse the preceding fit. The last
// test swaps in dialogs that cancel at once and feeds the engine directly, without files.
double tl(double t, double ip, double theta, double tc) {
  const double f = 1.0 - theta / (1.0 + 2.0 * tc / std::max(t, 1e-30));
  return ip * f * f;
}

// A thermal-lens transient of 1000 points with a little noise, as "t I" lines.
QString write_transient(const QString& dir, const QString& name, double theta, double tc,
                        unsigned seed) {
  // The seed is fixed per file, so a second call with the same arguments writes identical bytes
  // and the fits stay repeatable.
  std::mt19937 gen(seed);
  std::normal_distribution<double> noise(0.0, 5e-4);
  QFile f(dir + QLatin1Char('/') + name);
  EXPECT_TRUE(f.open(QIODevice::WriteOnly));
  for (int i = 0; i < 1000; ++i) {
    // Times run evenly from 1e-5 to 0.05 with both ends included: i = 999 gives 1e-5 + (0.05 -
    // 1e-5) = 0.05. Starting above zero keeps t usable as a divisor in the model.
    const double t = 1e-5 + i * (0.05 - 1e-5) / 999.0;
    char line[96];
    // The constant 0.02 lifts the whole curve, which gives the "+ Offset" model something to find.
    std::snprintf(line, sizeof line, "%.9g\t%.9g\n", t, tl(t, 1.0, theta, tc) + 0.02 + noise(gen));
    f.write(line);
  }
  // The QFile goes out of scope here, which flushes and closes it, so the page can read the
  // complete file as soon as the path is returned.
  return f.fileName();
}

// Gives an empty string when the file cannot be opened. Splitting that yields a single element, so
// the row-count assertion in the export test stops before any row is indexed.
QString read_all(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(f.readAll());
}

class BatchPage : public UiTest {
 protected:
  // Brings the page into view, which matters for the window grab. The other tests skip this,
  // because QPushButton::click() also works on a button whose tab is hidden.
  void show_page() {
    panel()->tabs->setCurrentWidget(panel()->tab(QStringLiteral("Análise")));
    c().get<QTabWidget>("analysis_subtabs")->setCurrentIndex(4);
    settle();
  }
  // The handler runs inside click(); settle() then lets the window catch up before a test looks at
  // it.
  void click(const char* name) {
    c().get<QPushButton>(name)->click();
    settle();
  }
  // θ rises by 0.02 per sample, from 0.05 to 0.19, while tc cycles through 1, 2 and 3 ms and the
  // seeds run from 10 to 17. Sample i = 4, for instance, is amostra_5.dat with θ = 0.13 and tc = 2
  // ms.
  QStringList add_eight(const QString& dir) {
    QStringList files;
    for (int i = 0; i < 8; ++i)
      files << write_transient(dir, QStringLiteral("amostra_%1.dat").arg(i + 1), 0.05 + 0.02 * i,
                               1e-3 * (1 + i % 3), 10u + static_cast<unsigned>(i));
    return files;
  }
  // Leaves a picture for a person to look at; nothing is compared with it.
  void save_figure(const char* name) {
    plot::save_png(fig(), artifact(QString::fromLatin1(name)), {.dpi = 100});
  }
};

// The path of the issue: eight samples at once, fit, overlay with its table, calibration with
// categories, stacked spectra, and both exports read back.
TEST_F(BatchPage, EightSamplesFromAddToExports) {
  open("experimental");
  show_page();
  const QString dir = scratch();
  QStringList files = add_eight(dir);
  QFile bad(dir + QStringLiteral("/vazio.dat"));
  ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
  bad.write("# nada aqui\n");
  // Closing flushes the text to disk before the page opens the same file.
  bad.close();
  // The unreadable file goes in fourth of nine, so the samples after it show that one failure does
  // not end the loading.
  files.insert(3, bad.fileName());
  dialogs.files_answers.push_back(files);
  click("batch_add_btn");
  ASSERT_EQ(dialogs.count(ScriptedDialogs::Kind::Warning), 1u);
  // Entry 0 is the file dialog itself, so the warning about the bad file is entry 1 and the
  // summary with the count comes last.
  EXPECT_TRUE(dialogs.shown[1].text.startsWith(QStringLiteral("Falha em vazio.dat:\n")));
  EXPECT_EQ(dialogs.last_message()->title, QStringLiteral("Lote"));
  EXPECT_EQ(dialogs.last_message()->text, QStringLiteral("8 amostra(s) adicionada(s)."));
  EXPECT_EQ(c().qtext("batch_files_label"), QStringLiteral("8 amostra(s) no lote"));

  set("fit_type", "Lente Térmica + Offset");
  set("batch_beam_radius", "35e-6");
  set("batch_param_keys", " θ , tc ,");
  set("batch_param_scale", "θ=10");
  // Clearing here limits the next check to what the fit shows. The keys were typed with stray
  // spaces and a trailing comma, which must not produce extra columns in the table.
  dialogs.clear();
  click("batch_fit_btn");
  EXPECT_TRUE(dialogs.shown.empty()) << dialogs.shown[0].text.toStdString();
  ASSERT_EQ(fig().axes().size(), 2u);
  const auto& top = *fig().axes()[0];
  const auto ls = top.lines();
  // Data and fit alternate: index 2k is the curve of sample k and 2k + 1 its fit. The loop below
  // steps by two for that reason.
  ASSERT_EQ(ls.size(), 16u);  // eight samples, each with its fit
  for (std::size_t i = 0; i < 16; i += 2) {
    EXPECT_NE(plot::to_hex(ls[i]->color()), "#e74c3c");
    EXPECT_EQ(plot::to_hex(ls[i + 1]->color()), "#e74c3c");
    EXPECT_LT(ls[i + 1]->linewidth(), ls[i]->linewidth());
  }
  EXPECT_EQ(top.title().text, "Ajuste em lote por amostra");
  EXPECT_EQ(top.legend_handles().back()->label(), "Ajuste teórico");
  // Four standard errors are expected per fit, and the θ used further down is popt[1]. "D" is
  // derived because a beam radius was entered; without one, the next test finds it in no sample.
  for (const SampleResult& s : ws()->batch().engine().samples()) {
    ASSERT_TRUE(s.popt) << s.label;
    EXPECT_EQ(s.std_errors.values.size(), 4u);
    EXPECT_TRUE(s.derived.count("D"));
  }
  // The table below: the chosen keys (the header doesn't mention the factor) and R².
  const auto& low = *fig().axes()[1];
  std::shared_ptr<plot::Table> table;
  // The artist's kind string decides the static cast, so the pointer stays null, and the assertion
  // stops the test, when no table was drawn.
  for (const auto& a : low.artists())
    if (a->kind() == "table") table = std::static_pointer_cast<plot::Table>(a);
  ASSERT_TRUE(table);
  EXPECT_EQ(low.title().text, "Parâmetros de Ajuste por Amostra");
  // One header row plus eight samples, and a name column, two keys and R².
  ASSERT_EQ(table->rows(), 9);
  ASSERT_EQ(table->cols(), 4);
  EXPECT_EQ(table->cell(0, 1).text, "θ");
  EXPECT_EQ(table->cell(0, 2).text, "tc");
  EXPECT_EQ(table->cell(0, 3).text, "R²");
  EXPECT_EQ(table->cell(8, 0).text, "amostra_8");
  // Both sides go through the same formatter, so the strings can be compared exactly. The factor
  // from "θ=10" applies to the shown value: a fitted 0.05 would be displayed as 0.5.
  EXPECT_EQ(table->cell(1, 1).text,
            BatchEngine::_fmt(10 * (*ws()->batch().engine().samples()[0].popt)[1]));
  save_figure("batch_overlay_table.png");
  win->grab().save(artifact(QStringLiteral("batch_page.png")));

  // Calibration of θ ×10 with the categories on the x axis.
  set("batch_calib_cats", "1:0, 1:2, 1:1, 2:1, 0:1, 1:3, 3:1, 1:4");
  // Only categories are entered here; the key θ and the factor 10 are the page's defaults, checked
  // in ControlsAndDefaults.
  click("batch_calib_btn");
  EXPECT_TRUE(dialogs.shown.empty());
  // The calibration replaces the overlay and its table, leaving one axes where there were two.
  ASSERT_EQ(fig().axes().size(), 1u);
  const auto& cal = *fig().axes()[0];
  EXPECT_EQ(cal.title().text, "Calibração: θ vs. Amostra");
  EXPECT_EQ(cal.ylabel().text, "θ");
  ASSERT_TRUE(cal.xaxis().fixed_labels);
  // Labels keep the typed order: the third entry is "1:1" although "1:2" comes before it. The
  // colons belong to the labels and only commas separate them.
  EXPECT_EQ(cal.xaxis().fixed_labels->at(2), "1:1");
  bool bars = false;
  for (const auto& a : cal.artists()) bars = bars || a->kind() == "errorbar";
  EXPECT_TRUE(bars);
  // The points are θ×10 of each sample, in batch order.
  const double theta0 = (*ws()->batch().engine().samples()[0].popt)[1];
  ASSERT_FALSE(cal.texts().empty());
  // The engine returns the series already multiplied, so the first point is ten times the first
  // sample's raw θ.
  EXPECT_NEAR(ws()->batch().engine().parameter_series("θ", 10).first[0], 10 * theta0, 1e-12);
  save_figure("batch_calibration.png");

  // Stacked spectra, with names at their ends.
  click("batch_spectra_btn");
  ASSERT_EQ(fig().axes().size(), 1u);
  EXPECT_EQ(fig().axes()[0]->lines().size(), 8u);
  EXPECT_EQ(fig().axes()[0]->texts().size(), 8u);
  // The two leading spaces are part of the label's text.
  EXPECT_EQ(fig().axes()[0]->texts()[7]->text(), "  amostra_8");
  save_figure("batch_spectra.png");

  // Exports: CSV with an error column per parameter, LaTeX as a booktabs table.
  dialogs.file_answers.push_back(dir + QStringLiteral("/tabela.csv"));
  click("batch_export_csv_btn");
  EXPECT_EQ(dialogs.last_message()->title, QStringLiteral("Tabela exportada"));
  const QStringList csv = read_all(dir + QStringLiteral("/tabela.csv")).split(QLatin1Char('\n'));
  // At least nine, not exactly nine: a newline at the end of the file adds an empty last element
  // to the split.
  ASSERT_GE(csv.size(), 9);
  EXPECT_EQ(csv[0], QStringLiteral("Amostra,θ,θ_erro,tc,tc_erro,R²"));
  EXPECT_TRUE(csv[1].startsWith(QStringLiteral("amostra_1,")));
  const QStringList cells = csv[1].split(QLatin1Char(','));
  ASSERT_EQ(cells.size(), 6);
  // A tolerance this tight holds only if the CSV carries nearly full double precision, not the
  // shortened text of the drawn table.
  EXPECT_NEAR(cells[1].toDouble(), 10 * theta0, 1e-12);  // the display factor applies
  EXPECT_GT(cells[2].toDouble(), 0.0);
  dialogs.file_answers.push_back(dir + QStringLiteral("/tabela.tex"));
  click("batch_export_latex_btn");
  const QString tex = read_all(dir + QStringLiteral("/tabela.tex"));
  EXPECT_TRUE(tex.contains(QStringLiteral("\\toprule")));
  // The underscore of the sample name has to be escaped for LaTeX, and the value that follows
  // opens in math mode, where \pm is valid.
  EXPECT_TRUE(tex.contains(QStringLiteral("amostra\\_8 & $")));
  EXPECT_TRUE(tex.contains(QStringLiteral("\\pm")));
}

TEST_F(BatchPage, MissingPrerequisitesAndFallbacks) {
  open("experimental");
  // These three refuse an empty batch with the same text. The calibration has a stricter rule of
  // its own, tested below with a single sample.
  for (const char* b : {"batch_fit_btn", "batch_spectra_btn", "batch_export_csv_btn"}) {
    dialogs.clear();
    click(b);
    ASSERT_EQ(dialogs.count(ScriptedDialogs::Kind::Warning), 1u) << b;
    EXPECT_EQ(dialogs.last_message()->text, QStringLiteral("Adicione amostras ao lote primeiro."));
  }
  const QString dir = scratch();
  // All eight files are written, but only the first is added; the later call rewrites the same
  // contents and adds the second.
  dialogs.files_answers.push_back(QStringList{add_eight(dir).front()});
  click("batch_add_btn");
  dialogs.clear();
  click("batch_calib_btn");
  EXPECT_EQ(dialogs.last_message()->text, QStringLiteral("São necessárias ≥2 amostras no lote."));

  // "Nenhum" fits with the smart search; "D" without a beam radius is found in no sample.
  dialogs.files_answers.push_back(QStringList{add_eight(dir)[1]});
  click("batch_add_btn");
  set("fit_type", "Nenhum");
  set("batch_calib_key", "D");
  dialogs.clear();
  // No fit was run before this click, so the calibration has to fit the samples itself before it
  // can look for "D".
  click("batch_calib_btn");
  ASSERT_TRUE(dialogs.last_message());
  EXPECT_EQ(dialogs.last_message()->title, QStringLiteral("Erro"));
  EXPECT_EQ(dialogs.last_message()->text,
            QStringLiteral("Nenhuma amostra possui o parâmetro 'D'.\n"
                           "Verifique o nome (ex.: θ, tc, D, FWHM)."));
  EXPECT_TRUE(ws()->batch().engine().samples()[0].popt);  // fitted on the way

  // A bad M fails the whole run; a factor of 0 counts as 1; a scale without ':' is ignored.
  set("fit_type", "Lente Térmica (Shen Completo)");
  set("batch_geo_M", "abc");
  dialogs.clear();
  click("batch_fit_btn");
  // The model chosen here uses M, so text that is no number ends the run with one error box for
  // the whole batch.
  EXPECT_EQ(dialogs.last_message()->title, QStringLiteral("Erro no ajuste em lote"));
  set("fit_type", "Lente Térmica + Offset");
  set("batch_param_scale", "θ10");
  set("batch_square", "1");
  dialogs.clear();
  // M still holds "abc" at this point. The offset model runs without complaint, so a bad M matters
  // only to a model that needs it.
  click("batch_fit_btn");
  EXPECT_TRUE(dialogs.shown.empty());
  EXPECT_EQ(fig().axes()[0]->box_aspect(), 1.0);
  set("batch_calib_key", "θ");
  set("batch_calib_scale", "0");
  click("batch_calib_btn");
  const auto pts = fig().axes()[0]->artists();
  // A tolerance of 0 asks for the identical double: without a factor the series is the fitted
  // value itself.
  EXPECT_NEAR(ws()->batch().engine().parameter_series("θ").first[1],
              (*ws()->batch().engine().samples()[1].popt)[1], 0);

  // An export into a folder that does not exist says why and writes nothing.
  dialogs.file_answers.push_back(dir + QStringLiteral("/nao/existe/t.csv"));
  dialogs.clear();
  click("batch_export_csv_btn");
  EXPECT_EQ(dialogs.last_message()->title, QStringLiteral("Erro ao exportar tabela"));
  EXPECT_FALSE(QFile::exists(dir + QStringLiteral("/nao/existe/t.csv")));

  click("batch_clear_btn");
  // Label and engine are checked separately, since the label is a text of its own that has to
  // follow the engine's count.
  EXPECT_EQ(c().qtext("batch_files_label"), QStringLiteral("0 amostra(s) no lote"));
  EXPECT_EQ(ws()->batch().engine().n(), 0u);
}

// With the chopper decays averaged the overlay says so in its title, whatever the model.
TEST_F(BatchPage, AveragedDecaysNameTheOverlay) {
  open("experimental");
  const QString dir = scratch();
  QStringList files;
  for (int k = 0; k < 2; ++k) {
    QFile f(dir + QStringLiteral("/chopper_%1.dat").arg(k));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    for (int i = 0; i < 1000; ++i) {
      // The phase restarts every 100 points, giving ten decays of 10 ms in one file. At i = 250
      // the written time is 0.025 but the phase is 50 * 1e-4 + 1e-5 = 0.00501.
      const double ph = (i % 100) * 1e-4 + 1e-5;
      char line[96];
      std::snprintf(line, sizeof line, "%.9g\t%.9g\n", i * 1e-4, tl(ph, 1.0, 0.1 + 0.05 * k, 1e-3));
      f.write(line);
    }
    files << f.fileName();
  }
  dialogs.files_answers.push_back(files);
  click("batch_add_btn");
  set("fit_type", "Lente Térmica (Shen)");
  set("batch_avg_cycles", "1");
  dialogs.clear();
  click("batch_fit_btn");
  EXPECT_TRUE(dialogs.shown.empty());
  EXPECT_EQ(fig().axes()[0]->title().text, "Lente Térmica — Média das quedas + Ajuste Shen");
  for (const SampleResult& s : ws()->batch().engine().samples()) {
    EXPECT_TRUE(s.averaged);
    // Ten decays have nine jumps back up between them, at i = 100, 200 and so on to 900, and nine
    // cycles are expected.
    EXPECT_EQ(s.n_cycles, 9);
  }
  set("batch_avg_cycles", "0");
  // Fitting again with averaging off must bring back the ordinary title, so nothing of the
  // averaged run may linger.
  click("batch_fit_btn");
  EXPECT_EQ(fig().axes()[0]->title().text, "Ajuste em lote por amostra");
}

TEST_F(BatchPage, ControlsAndDefaults) {
  open("experimental");
  for (auto [name, text] :
       {std::pair{"batch_col_x", "0"}, std::pair{"batch_col_y", "1"},
        std::pair{"batch_geo_m", "1.0"}, std::pair{"batch_geo_V", "1.5"},
        std::pair{"batch_geo_M", ""}, std::pair{"batch_calib_key", "θ"},
        std::pair{"batch_calib_scale", "10"}, std::pair{"batch_offset", "0.6"},
        std::pair{"tl_col_x", "0"}, std::pair{"tl_col_y", "1"}, std::pair{"tl_n_cycles", ""}})
    EXPECT_EQ(c().qtext(name), QString::fromUtf8(text)) << name;
  // The second argument is the opposite of the expected answer in these three checks, so a lookup
  // that merely handed it back would fail.
  EXPECT_TRUE(c().checked("batch_normalize", false));
  EXPECT_FALSE(c().checked("batch_avg_cycles", true));
  EXPECT_FALSE(c().checked("batch_square", true));
  EXPECT_EQ(c().get<QPushButton>("batch_export_csv_btn")->text(),
            QStringLiteral("Exportar Tabela (CSV)"));
  EXPECT_EQ(c().get<QPushButton>("batch_export_latex_btn")->text(),
            QStringLiteral("Exportar Tabela (LaTeX)"));
  EXPECT_EQ(c().get<QLineEdit>("batch_beam_radius")->placeholderText(),
            QStringLiteral("ex.: 35e-6"));
  // The slider's label shows two decimals, while the control's own text above is "0.6".
  EXPECT_EQ(c().get<StepSlider>("batch_offset")->value_label()->text(), QStringLiteral("0.60"));
}

// The batch runs the search that is chosen; "Nenhum" and the headings mean the smart search.
TEST_F(BatchPage, TheFitSelectorsSearchesRunAsChosen) {
  open("experimental");
  // The first and last pairs pass through unchanged. A heading can be selected like any other
  // entry, so it needs a defined meaning.
  for (auto [chosen, run] :
       {std::pair{"Automático (Melhor Ajuste)", "Automático (Melhor Ajuste)"},
        std::pair{"Ajuste Inteligente (IA)", "Ajuste Inteligente (IA)"},
        std::pair{"Nenhum", "Ajuste Inteligente (IA)"},
        std::pair{"── Especiais ────────────", "Ajuste Inteligente (IA)"},
        std::pair{"Fano", "Fano"}}) {
    set("fit_type", chosen);
    EXPECT_EQ(ws()->batch().fit(), run) << chosen;
  }
}

// Dialogs whose progress window records its texts and presses cancel at once.
class CancellingDialogs : public ScriptedDialogs {
 public:
  QStringList texts;
  class View : public ProgressView {
   public:
    explicit View(CancellingDialogs* d) : d_(d) {}
    void show_progress(const QString& text, int, int) override { d_->texts << text; }
    bool cancel_requested() override { return true; }

   private:
    CancellingDialogs* d_;
  };
  std::unique_ptr<ProgressView> progress(QWidget*, const QString&) override {
    return std::make_unique<View>(this);
  }
};

// A cancelled batch keeps the results it had: the samples in flight finish, the others stay
// unfitted, and the table shows them all.
TEST(BatchProgress, CancelKeepsWhatWasFitted) {
  // timing() returns a reference to settings shared by the whole program; the old values are kept
  // so they can be put back for other tests.
  const LongWork::Timing saved = LongWork::timing();
  // In lockstep: the fit runs beside the window, so the cancel must reach it before it ends.
  LongWork::timing() = {std::chrono::milliseconds(0), std::chrono::milliseconds(0), true};
  CancellingDialogs d;
  {
    // The window lives in an inner block: it is destroyed before the timing is restored and before
    // the dialogs it refers to.
    MainMenu win(d);
    win.show();
    win.open_experimental();
    QApplication::processEvents();
    PlotUI* ws = win.workspace();
    const ArrayXd t = ArrayXd::LinSpaced(1000, 1e-5, 0.05);
    ArrayXd y(1000);
    // Noise-free and identical for all forty samples, so the number of fits depends on the cancel
    // and not on difficult data.
    for (Eigen::Index i = 0; i < t.size(); ++i) y[i] = tl(t[i], 1.0, 0.1, 1e-3) + 0.02;
    for (int k = 0; k < 40; ++k)
      ws->batch().engine().add_sample(std::string("s").append(std::to_string(k)), t, y);
    win.sidebar->controls().set("fit_type", "Lente Térmica + Offset");
    win.sidebar->controls().get<QPushButton>("batch_fit_btn")->click();
    QApplication::processEvents();
    ASSERT_FALSE(d.texts.isEmpty());
    for (const QString& text : d.texts)
      EXPECT_TRUE(QRegularExpression(QStringLiteral("^Ajustando amostra \\d+ de 40…$"))
                      .match(text)
                      .hasMatch())
          << text.toStdString();
    EXPECT_TRUE(ws->batch().engine().last_run_cancelled());
    int fitted = 0;
    for (const SampleResult& s : ws->batch().engine().samples()) fitted += s.popt.has_value();
    // Samples already being fitted are allowed to finish. With forty or more hardware threads all
    // of them could be in flight at once, so only smaller machines must show unfitted ones.
    if (std::thread::hardware_concurrency() < 40) {
      EXPECT_LT(fitted, 40);
    }
    EXPECT_FALSE(ws->busy());
    ASSERT_EQ(ws->figure->axes().size(), 2u);  // the table figure is drawn with what there is
  }
  LongWork::timing() = saved;
  // The text counts from one: 6 finished means the 7th is being fitted. With all 40 finished the
  // number stays at 40 instead of reading 41.
  EXPECT_EQ(batch_progress_text(6, 40), QStringLiteral("Ajustando amostra 7 de 40…"));
  EXPECT_EQ(batch_progress_text(40, 40), QStringLiteral("Ajustando amostra 40 de 40…"));
}

}  // namespace
}  // namespace veltrano::testing
