// Results as a physicist reads and publishes them: the result boxes with standard errors, the
// searches' criterion and ranking, the residual panel, the Raman peak table on what the figure
// shows, through the real window.

#include <QFile>
#include <QHeaderView>
#include <QTableWidget>
#include <random>

#include "core/experimental/models.h"
#include "core/table_export.h"
#include "exp_fixture.h"
#include "plot/export.h"
#include "plot/table.h"
#include "plot/text.h"
#include "ui/experimental/ranking_dialog.h"
#include "ui/experimental/result_text.h"

namespace veltrano::testing {
namespace {

QByteArray read_bytes(const QString& path) {
  // A file that cannot be opened reads as empty, so a failed export shows up as a mismatch in the
  // comparison that follows.
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

double lor(double x, double a, double x0, double g) {
  // `g` is the half-width at half height, so the full width expected from a fit is 2·g.
  return a * g * g / ((x - x0) * (x - x0) + g * g);
}

// Three Lorentzian bands on a sloped background, with a fixed-seed noise.
struct Bands {
  // Listed in ascending order because expect_bands() sorts the fitted peaks by centre before
  // matching them by index. The bands lie 100 apart with half-widths of 3 to 5, so they barely
  // overlap.
  static constexpr double centre[3] = {450, 550, 650};
  static constexpr double gamma[3] = {4, 5, 3};
  static constexpr double height[3] = {100, 60, 80};
  static double at(double x) {
    // The background rises from 5 at x = 300 to 10 at x = 800. At x = 450 the sum is 2 + 4.5 + 100
    // plus about 0.17 from the other two bands.
    double y = 2 + 0.01 * x;
    for (int k = 0; k < 3; ++k) y += lor(x, height[k], centre[k], gamma[k]);
    return y;
  }
};

class Results : public ExpTest {
 protected:
  void save_figure(const char* name) {
    // The image is kept for looking at; no check depends on it.
    plot::save_png(fig(), artifact(QString::fromLatin1(name)), {.dpi = 100});
  }
  // ax() is the last axes, so this finds the result box only while the figure has one panel. With
  // a table or residuals below, read axes()[0] instead. at() throws if there is no text.
  std::string box() const { return ax()->texts().at(0)->text(); }
};

TEST(ResultText, ValueWithItsErrorRoundedToTwoDigits) {
  // The error keeps two significant digits and the value stops at the same decimal place: 0.0123
  // becomes 0.012, so 500.0132 becomes 500.013. With 3123 rounded to 3100, the value 12345.6
  // becomes 12300. In exponent form both share the value's power of ten. An undefined or zero
  // error has its own text.
  const struct {
    double v, e;
    const char* text;
  } cases[] = {
      {500.0132, 0.0123, "500.013 ± 0.012"},
      {0.117523, 0.000314, "0.11752 ± 0.00031"},
      {3.5123e-3, 1.23e-5, "(3.512 ± 0.012)e-03"},
      {125.3, 3.1, "125.3 ± 3.1"},
      {12345.6, 3123, "12300 ± 3100"},
      {2.5e7, 4e5, "(2.500 ± 0.040)e+07"},
      {1.5, std::nan(""), "1.5 ± indefinido"},
      {-0.25, 0.0, "-0.25 ± 0"},
  };
  for (const auto& c : cases) EXPECT_EQ(value_error_text(c.v, c.e), c.text) << c.text;
  // Three points and three parameters leave no degree of freedom, so the result is NaN rather than
  // a division by zero.
  EXPECT_TRUE(std::isnan(reduced_chi2(ArrayXd::Ones(3), ArrayXd::Ones(3), 3)));
  // Each residual is 2, so the sum of squares is 4·4 = 16, and dividing by 4 - 2 degrees of
  // freedom gives 8.
  EXPECT_DOUBLE_EQ(reduced_chi2(ArrayXd::Zero(4), ArrayXd::Constant(4, 2.0), 2), 8.0);
}

TEST_F(Results, FitBoxShowsEachValueWithItsErrorUnlessUnticked) {
  EXPECT_TRUE(c().checked("show_uncertainties", false));  // ticked on opening
  import(write_series(QStringLiteral("g.dat"), 2000, 0, 10, gauss));
  set("fit_type", QStringLiteral("Gaussiano"));
  dialogs.clear();
  plot_click();
  // The streamed text is evaluated only when the assertion fails, that is when a dialog exists, so
  // shown[0] is not read from an empty list.
  ASSERT_TRUE(dialogs.shown.empty()) << dialogs.shown[0].text.toStdString();
  const auto [x, y] = ws()->experimental().engine().get_data_xy("Canal 1", "Canal 2");
  // Fits the same columns again outside the window, so the box can be compared with the engine's
  // own numbers.
  const FitResult r = ws()->experimental().engine().apply_fit(x, y, "Gaussiano");
  ASSERT_TRUE(r.params);
  const std::string text = box();
  EXPECT_TRUE(text.starts_with("Modelo: Gaussiano\nR² = ")) << text;
  EXPECT_NE(text.find("   χ²/ν = "), std::string::npos) << text;
  // Every parameter beside its standard error, as the engine gives it.
  const std::vector<std::string>& labels = find_model("Gaussiano")->params;
  ASSERT_EQ(r.std_errors.values.size(), labels.size());
  for (std::size_t i = 0; i < labels.size(); ++i) {
    // Needed besides the text check: an undefined error would be written the same way on both
    // sides and would still match.
    EXPECT_TRUE(std::isfinite(r.std_errors.values[i]) && r.std_errors.values[i] > 0);
    // The line break and indent tie the label to the start of its line, so a short name cannot
    // match inside another one.
    EXPECT_NE(text.find("\n  " + labels[i] + " = " +
                        value_error_text((*r.params)[i], r.std_errors.values[i])),
              std::string::npos)
        << labels[i] << "\n"
        << text;
  }
  // χ²/ν beside R²: the residuals' variance, here mostly the offset the model lacks.
  const double chi2 = reduced_chi2(y, r.func(x, *r.params), static_cast<int>(labels.size()));
  const ArrayXd res = y - r.func(x, *r.params);
  // Works the value out again from its definition: the squared residuals summed, divided by 2000
  // points less the number of parameters.
  EXPECT_NEAR(chi2, res.square().sum() / (2000.0 - labels.size()), 1e-15);
  char line[96];
  std::snprintf(line, sizeof line, "R² = %.6f   χ²/ν = %.4e\n", r.r2, chi2);
  EXPECT_NE(text.find(line), std::string::npos) << text;
  save_figure("analysis_fit_box_errors.png");

  ASSERT_TRUE(c().set("show_uncertainties", false));
  plot_click();
  // With the errors off, the box must be exactly the engine's plain text, with nothing added.
  EXPECT_EQ(box(), ExperimentalEngine::format_result(r.model, *r.params, r.r2));
}

// The full Shen fit's box: its equation, R² with χ²/ν, I0, θ and tc with their errors.
TEST_F(Results, ShenBoxShowsTheParametersWithTheirErrors) {
  import(write_series(QStringLiteral("tl.dat"), 800, 1e-4, 0.05, [](double t) {
    // 9 and 3 come from 1 + 2·1 and 2.25 is 1.5², matching the 1.0 and 1.5 given to
    // fit_shen_full() below. The series starts at t = 1e-4, so the division by 2·t never meets
    // zero.
    const double g = 1.0 - 0.5 * 0.12 * std::atan(2 * 1.5 / ((9 + 2.25) * (2e-3 / (2 * t)) + 3 + 2.25));
  // The small ripple leaves some residual, so the parameters get standard errors that are not
  // zero.
  return g * g + 1e-4 * std::sin(300 * t);
}));
set("fit_type", QStringLiteral("Lente Térmica (Shen Completo)"));
set("batch_beam_radius", QStringLiteral("35e-6"));
dialogs.clear();
plot_click();
ASSERT_TRUE(dialogs.shown.empty()) << dialogs.shown[0].text.toStdString();
const auto [x, y] = ws() -> experimental().engine().get_data_xy("Canal 1", "Canal 2");
// These arguments have to agree with what the window uses, including the 35e-6 typed into the beam
// radius field, or the two fits would differ.
const ThermalLensResult r =
    ws()->experimental().engine().fit_shen_full(x, y, 1.0, std::nullopt, 1.5, 35e-6);
const std::string text = box();
// Only the first line of the equation is compared, since the box puts its own R² line with χ²/ν
// after it.
EXPECT_TRUE(text.starts_with(r.equation.substr(0, r.equation.find('\n')) + "\nR² = ")) << text;
// The space after θ pads it to two characters like the other labels, and the box is searched with
// that padding.
const char* labels[] = {"I0", "θ ", "tc"};
for (int i = 0; i < 3; ++i)
  EXPECT_NE(text.find(std::string("\n  ") + labels[i] + " = " +
                      value_error_text(r.params[i], r.std_errors.values[i])),
            std::string::npos)
      << text;
EXPECT_NE(text.find("\nD = ωₑ²/(4·tc) = "), std::string::npos) << text;
EXPECT_NE(text.find(" ± "), std::string::npos);
save_figure("analysis_shen_box_errors.png");
ASSERT_TRUE(c().set("show_uncertainties", false));
plot_click();
EXPECT_EQ(box(), r.equation);
}  // namespace

// A decay with noise: the two criteria may choose differently, and the ranking says why.
TEST_F(Results, CriterionReachesTheSearchAndTheRankingIsShownAndExported) {
  // Brings the analysis page to the front so that the picture below shows it.
  panel()->tabs->setCurrentWidget(panel()->tab(QStringLiteral("Análise")));
  settle();
  win->grab().save(artifact(QStringLiteral("analysis_fit_page.png")));
  // Nothing searched yet.
  c().get<QPushButton>("show_ranking_btn")->click();
  settle();
  ASSERT_NE(dialogs.last_message(), nullptr);
  EXPECT_EQ(dialogs.last_message()->kind, ScriptedDialogs::Kind::Warning);

  // A fixed seed gives the same noise on every run, so the models compete on the same data each
  // time.
  std::mt19937 gen(7);
  std::normal_distribution<double> noise(0.0, 0.01);
  std::vector<double> e(400);
  for (double& v : e) v = noise(gen);
  int i = 0;
  import(write_series(QStringLiteral("decay.dat"), 400, 0, 10, [&](double x) {
    // write_series() calls this once per sample in order, so `i` walks through the stored noise;
    // the modulo keeps the index within its 400 values.
    return 2.0 * std::exp(-x / 1.5) + 0.1 + e[static_cast<std::size_t>(i++ % 400)];
}));
const auto [x, y] = ws() -> experimental().engine().get_data_xy("Canal 1", "Canal 2");
set("fit_type", QStringLiteral("Automático (Melhor Ajuste)"));
// AICc comes last on purpose: the ranking it leaves behind is the one the dialog part below
// inspects, where the best row must have ΔAICc 0.
for (const char* crit : {"R²", "AICc"}) {
  set("fit_criterion", QString::fromUtf8(crit));
  dialogs.clear();
  plot_click();
  ASSERT_TRUE(dialogs.shown.empty()) << crit;
  // The control holds text and the engine takes an enumerator; both must name the same criterion
  // for the results to agree.
  const FitCriterion fc = std::string(crit) == "AICc" ? FitCriterion::AICc : FitCriterion::R2;
  const FitResult r =
      ws()->experimental().engine().apply_fit(x, y, "Automático (Melhor Ajuste)", {}, fc);
  const auto& rk = ws()->experimental().ranking();
  EXPECT_EQ(rk.criterion, fc);
  ASSERT_EQ(rk.entries.size(), r.ranking.size()) << crit;
  ASSERT_GT(rk.entries.size(), 1u);
  EXPECT_EQ(rk.entries[0].model, r.model);
  EXPECT_EQ(lines()[1]->label(), "Fit: " + r.model);
  // The best entry has the lowest AICc or the highest R², so the direction of the comparison
  // depends on the criterion.
  for (const auto& en : rk.entries)
    if (fc == FitCriterion::AICc)
      EXPECT_LE(rk.entries[0].aicc, en.aicc) << en.model;
    else
      EXPECT_LE(en.r2, rk.entries[0].r2) << en.model;
}

// The dialog: one row per model fitted, best first; its export writes the CSV.
const auto& rk = ws() -> experimental().ranking();
const QString csv = dir + QStringLiteral("/ranking.csv");
bool seen = false;
// Queued before the button is clicked, because the dialog is modal: the click returns only after
// this function has run. Everything done while the dialog is open has to happen in here.
dialogs.editor_answers.push_back([&](QDialog& dlg) {
  auto* t = dlg.findChild<QTableWidget*>(QStringLiteral("ranking_table"));
  ASSERT_NE(t, nullptr);
  // Set after the assertion, which would leave only this function and not the test. The check on
  // `seen` afterwards also catches a dialog that never opened.
  seen = true;
  EXPECT_EQ(t->rowCount(), static_cast<int>(rk.entries.size()));
  QStringList heads;
  for (int j = 0; j < t->columnCount(); ++j) heads << t->horizontalHeaderItem(j)->text();
  EXPECT_EQ(heads.join(QLatin1Char('|')), QStringLiteral("Modelo|k|R²|AICc|ΔAICc|BIC"));
  EXPECT_EQ(t->item(0, 0)->text().toStdString(), rk.entries[0].model);
  EXPECT_EQ(t->item(0, 4)->text(), QStringLiteral("0.000"));  // the chosen one, by AICc
  dlg.grab().save(artifact(QStringLiteral("analysis_ranking_dialog.png")));
  // The answer has to be waiting before the export button is clicked; with an empty queue the file
  // dialog counts as cancelled and nothing is written.
  dialogs.file_answers.push_back(csv);
  dlg.findChild<QPushButton*>(QStringLiteral("ranking_export_csv"))->click();
  dlg.findChild<QPushButton*>(QStringLiteral("ranking_close"))->click();
});
c().get<QPushButton>("show_ranking_btn")->click();
settle();
EXPECT_TRUE(seen);
EXPECT_EQ(dialogs.last_message()->title, QStringLiteral("Ranking exportado"));
const QByteArray bytes = read_bytes(csv);
EXPECT_EQ(bytes, QByteArray::fromStdString(ranking_to_csv(rk.entries)));
// Checks the start of the file against literal text, independently of ranking_to_csv(): the UTF-8
// byte order mark, by which spreadsheets recognise the encoding, and then the header.
EXPECT_TRUE(
    bytes.startsWith("\xEF\xBB\xBF"
                     "Modelo,k,R²,AICc,ΔAICc,BIC\n"));

// Brazilian spreadsheets: semicolons and decimal commas.
set("csv_format", QStringLiteral("brasileiro (; e ,)"));
dialogs.editor_answers.push_back([&](QDialog& dlg) {
  dialogs.file_answers.push_back(csv);
  dlg.findChild<QPushButton*>(QStringLiteral("ranking_export_csv"))->click();
  dlg.accept();
});
ws()->show_ranking();
// The same file is written again from the same entries, so only the separators and decimal marks
// should change.
EXPECT_EQ(read_bytes(csv),
          QByteArray::fromStdString(ranking_to_csv(rk.entries, CsvFormat::Brazilian)));
}  // namespace veltrano::testing

TEST_F(Results, ResidualPanelUnderTheDataOnRequest) {
  EXPECT_FALSE(c().checked("show_residuals", true));
  import(write_series(QStringLiteral("g.dat"), 500, 0, 10, gauss));
  set("fit_type", QStringLiteral("Gaussiano"));
  set("xlabel_entry", QStringLiteral("t (s)"));
  ASSERT_TRUE(c().set("show_residuals", true));
  dialogs.clear();
  plot_click();
  ASSERT_TRUE(dialogs.shown.empty());
  // The assertion protects the references to both panels taken next.
  ASSERT_EQ(fig().axes().size(), 2u);
  const auto& top = *fig().axes()[0];
  const auto& bottom = *fig().axes()[1];
  EXPECT_TRUE(bottom.shares_x_with(top));
  EXPECT_LT(bottom.position().height(), top.position().height());
  // The panels share the x axis, so its label moves to the lower one and the upper one has none.
  EXPECT_EQ(bottom.xlabel().text, "t (s)");
  EXPECT_TRUE(top.xlabel().text.empty());
  EXPECT_EQ(bottom.ylabel().text, "Resíduos");
  const auto [x, y] = ws()->experimental().engine().get_data_xy("Canal 1", "Canal 2");
  const FitResult r = ws()->experimental().engine().apply_fit(x, y, "Gaussiano");
  ASSERT_FALSE(bottom.lines().empty());
  const ArrayXd expected = y - r.func(x, *r.params);
  const auto res = bottom.lines()[0];
  // The sizes must match first, because subtracting Eigen arrays of different lengths is not
  // allowed.
  ASSERT_EQ(res->ydata().size(), expected.size());
  EXPECT_LT((res->ydata() - expected).abs().maxCoeff(), 1e-12);
  save_figure("analysis_residuals.png");

  // Overlaid, the next drawing adds its data above and its residuals below.
  ASSERT_TRUE(c().set("overlay_mode", true));
  plot_click();
  ASSERT_EQ(fig().axes().size(), 2u);
  EXPECT_EQ(fig().axes()[1]->lines().size(), 2u);  // the two residual series
  EXPECT_EQ(fig().axes()[0]->lines().size(), 4u);  // data and fit, twice
  // Overlay is switched off again, otherwise the following plots would add to this two-panel
  // figure instead of starting a new one.
  ASSERT_TRUE(c().set("overlay_mode", false));

  // Without a fit, or unticked, one panel as before.
  set("fit_type", QStringLiteral("Nenhum"));
  // The residual box is still ticked here, but without a fit there is nothing to subtract, so no
  // second panel appears.
  plot_click();
  EXPECT_EQ(fig().axes().size(), 1u);
  set("fit_type", QStringLiteral("Gaussiano"));
  ASSERT_TRUE(c().set("show_residuals", false));
  plot_click();
  EXPECT_EQ(fig().axes().size(), 1u);
}

void expect_bands(const RamanResult& fit, const char* what) {
  // Sorts a copy, because the fit may return its peaks in any order and the caller's result must
  // stay as it is. The size assertion leaves only this helper; the calling test carries on.
  RamanResult r = fit;
  ASSERT_EQ(r.peaks.size(), 3u) << what;
  std::sort(r.peaks.begin(), r.peaks.end(),
            [](const RamanPeak& a, const RamanPeak& b) { return a.center < b.center; });
  for (int k = 0; k < 3; ++k) {
    EXPECT_NEAR(r.peaks[k].center, Bands::centre[k], 0.5) << what << " " << k;
    // The width may be off by 5 %: for the first band, 2·4 = 8, anything from 7.6 to 8.4 passes.
    EXPECT_NEAR(r.peaks[k].fwhm / (2 * Bands::gamma[k]), 1.0, 0.05) << what << " " << k;
    EXPECT_TRUE(std::isfinite(r.peaks[k].fwhm_se) && r.peaks[k].fwhm_se > 0) << what;
  }
  EXPECT_GT(r.r2, 0.999) << what;
}

// Three Lorentzians on a sloped background: the deconvolution sees the corrected spectrum,
// whether the baseline is the automatic one or marked by hand.
TEST_F(Results, RamanFitsWhatTheFigureShowsAndReportsThePeakTable) {
  std::mt19937 gen(3);
  std::normal_distribution<double> noise(0.0, 0.05);
  std::vector<double> e(3000);
  for (double& v : e) v = noise(gen);
  int i = 0;
  import(write_series(QStringLiteral("bands.dat"), 3000, 300, 800, [&](double x) {
    return Bands::at(x) + e[static_cast<std::size_t>(i++ % 3000)];
}));
set("raman_n_peaks", QStringLiteral("3"));
// The raw columns are kept for the whole test: they feed the expected corrections and are compared
// with the figure again once those are dropped.
const auto [x, y] = ws() -> experimental().engine().get_data_xy("Canal 1", "Canal 2");

// Nothing to export yet.
c().get<QPushButton>("raman_export_csv_btn")->click();
settle();
// No deconvolution has run, so there is no table and the export must warn instead of asking for a
// file.
EXPECT_EQ(dialogs.last_message()->kind, ScriptedDialogs::Kind::Warning);

// The automatic baseline of the analysis tab.
ASSERT_TRUE(c().set("apply_baseline", true));
dialogs.clear();
c().get<QPushButton>("raman_deconv_btn")->click();
settle();
ASSERT_TRUE(dialogs.shown.empty()) << dialogs.shown[0].text.toStdString();
const auto& shown = ws() -> experimental().raman();
ASSERT_TRUE(shown);
// Computed apart from the window; the exact comparison that follows shows that the fit was given
// this series and not the raw one.
const ArrayXd corrected = ExperimentalEngine::correct_baseline(x, y);
EXPECT_TRUE((fig().axes()[0]->lines()[0]->ydata() == corrected).all());
expect_bands(*shown, "automático");
// The raw columns would not do: the slope spoils the fit.
const RamanResult raw = ws()->experimental().engine().raman_deconvolution(x, y, 3);
EXPECT_LT(raw.r2, shown->r2);

// The figure: the box with errors and the table of peaks under the spectrum.
ASSERT_EQ(fig().axes().size(), 2u);
// Read from the first panel and not through box(), since the peak table is now the last axes.
const std::string text = fig().axes()[0]->texts().at(0)->text();
EXPECT_TRUE(text.starts_with("R² = ")) << text;
EXPECT_NE(text.find("χ²/ν = "), std::string::npos);
EXPECT_NE(text.find("\nPico 1 [Lorentziano]\n A="), std::string::npos) << text;
EXPECT_NE(text.find("±"), std::string::npos) << text;
std::shared_ptr<plot::Table> table;
for (const auto& a : fig().axes()[1]->artists())
  if (auto t = std::dynamic_pointer_cast<plot::Table>(a)) table = t;
ASSERT_TRUE(table);
EXPECT_EQ(table->cell(0, 1).text, "Centro");
// Row 0 holds the headings and column 0 the names, so peak k of the result is in row k + 1.
EXPECT_EQ(table->cell(3, 0).text, "Pico 3");
EXPECT_EQ(table->cell(1, 1).text,
          value_error_text(shown->peaks[0].center, shown->peaks[0].center_se));
save_figure("analysis_raman_peaks.png");

// Exports of the table.
const QString csv = dir + QStringLiteral("/picos.csv"), tex = dir + QStringLiteral("/picos.tex");
dialogs.file_answers.push_back(csv);
c().get<QPushButton>("raman_export_csv_btn")->click();
settle();
EXPECT_EQ(dialogs.last_message()->title, QStringLiteral("Tabela exportada"));
// The CSV is compared byte for byte with the formatter's output, while the LaTeX file is only
// searched for a few marks of its layout.
EXPECT_EQ(read_bytes(csv), QByteArray::fromStdString(table_to_csv(raman_peak_table(*shown))));
EXPECT_TRUE(read_bytes(csv).contains("Pico,Centro,Centro_erro,FWHM"));
dialogs.file_answers.push_back(tex);
c().get<QPushButton>("raman_export_latex_btn")->click();
settle();
const QByteArray latex = read_bytes(tex);
EXPECT_TRUE(latex.contains("\\toprule"));
EXPECT_TRUE(latex.contains("Pico 3 & $"));

// The total area of the corrected spectrum: the three bands, π·A·γ each (less the tails).
ws()->show_integral();
// Takes the number after the last "=  " of the message, so "∫ y dx  =  2.000000e+00" would yield
// 2.
const double area =
    QString(dialogs.last_message()->text).split(QStringLiteral("=  ")).last().toDouble();
// The message has six decimals in its mantissa, so rounding alone may shift it by up to 5e-7 of
// its size; the tolerance of 1e-6 allows for that.
EXPECT_NEAR(area, ExperimentalEngine::calculate_integral(x, corrected), 1e-6 * area);

// By hand: points on the background of the raw plot, applied, then deconvolved.
ASSERT_TRUE(c().set("apply_baseline", false));
// Plots the raw data again, so that the points placed next belong to an uncorrected figure.
plot_click();
auto& pts = ws() -> experimental().baseline().points;
// The points go straight into the marking state, without clicks. Their heights come from the
// background formula and not from the curve (320 gives 5.2, 780 gives 9.8), so the one at 650 lies
// on the background even though a band peaks there.
for (double px : {320.0, 420.0, 650.0, 780.0}) pts.emplace_back(px, 2 + 0.01 * px);
c().get<QPushButton>("manual_baseline_apply_btn")->click();
settle();
ASSERT_EQ(fig().axes()[0]->lines().size(), 3u);
// A copy, because the next deconvolution replaces the figure this line belongs to, and the values
// are compared after that.
const ArrayXd by_hand = fig().axes()[0]->lines()[2]->ydata();  // "Corrigido"
dialogs.clear();
ws()->deconvolve_raman();
ASSERT_TRUE(dialogs.shown.empty());
EXPECT_TRUE((fig().axes()[0]->lines()[0]->ydata() == by_hand).all());
expect_bands(*ws()->experimental().raman(), "à mão");
// A second deconvolution still sees the corrected series; a new plot ends it.
ws()->deconvolve_raman();
// The figure now shows the deconvolution view, whose first line is the series that was fitted; it
// must not have been corrected twice or reverted to the raw data.
EXPECT_TRUE((fig().axes()[0]->lines()[0]->ydata() == by_hand).all());
plot_click();
ws()->deconvolve_raman();
// With a new plot and the automatic baseline off, the fit goes back to the untouched y column.
EXPECT_TRUE((fig().axes()[0]->lines()[0]->ydata() == y).all());

// Unticked, the Part's view: one panel, the engine's texts.
ASSERT_TRUE(c().set("show_uncertainties", false));
ws()->deconvolve_raman();
EXPECT_EQ(fig().axes().size(), 1u);
// There is a single panel again, so box() finds the result text.
EXPECT_EQ(box().find("±"), std::string::npos);
}

}  // namespace
}  // namespace veltrano::testing
