// The batch calibration against values (the labels' leading numbers or typed ones) and the CSV
// format of the table's export, through the real page.

#include <QFile>
#include <QTabWidget>
#include <cmath>
#include <cstdio>
#include <random>

#include "core/batch_engine.h"
#include "core/table_export.h"
#include "plot/export.h"
#include "plot/text.h"
#include "ui/experimental/result_text.h"
#include "ui_fixture.h"

namespace veltrano::testing {
namespace {

// A Gaussian band of height `a` over 400 points with a little noise, as "x y" lines.
QString write_band(const QString& path, double a, unsigned seed) {
  // A fixed seed makes the noise the same on every run, so the tolerances on slope and intercept
  // cannot fail by chance.
  std::mt19937 gen(seed);
  std::normal_distribution<double> noise(0.0, 0.01);
  QFile f(path);
  // EXPECT rather than ASSERT, because the ASSERT macros return without a value and this function
  // returns a QString.
  EXPECT_TRUE(f.open(QIODevice::WriteOnly));
  for (int i = 0; i < 400; ++i) {
    // Dividing by 399 puts the last of the 400 points exactly on 10, so x covers 0 to 10 with the
    // band centred at 5.
    const double x = 10.0 * i / 399.0;
    char line[96];
    std::snprintf(line, sizeof line, "%.9g\t%.9g\n", x,
                  a * std::exp(-(x - 5) * (x - 5) / (2 * 0.8 * 0.8)) + noise(gen));
    f.write(line);
  }
  // The name is copied out before f is destroyed; its destructor flushes and closes the file, so
  // the caller gets a complete one.
  return f.fileName();
}

// Each test starts on the real page with five noisy bands already loaded and fitted. Tests then
// set the calibration fields, click, and read the outcome from the figure or the scripted dialogs.
class BatchCalibration : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    open("experimental");
    panel()->tabs->setCurrentWidget(panel()->tab(QStringLiteral("Análise")));
    c().get<QTabWidget>("analysis_subtabs")->setCurrentIndex(4);
    settle();
    dir = scratch();
    // The band's height grows with the concentration: 3 per mM over 0.5.
    QStringList files;
    // Sample i has concentration 0.2·(i + 1): the first gives 0.5 + 0.6 = 1.1 and the last 0.5 + 3
    // = 3.5. Seeds 40 to 44 give each file its own noise.
    for (int i = 0; i < 5; ++i)
      files << write_band(dir + QStringLiteral("/c%1.dat").arg(i + 1), 0.5 + 3 * 0.2 * (i + 1),
                          40u + static_cast<unsigned>(i));
    // The answer must be queued before the click, since the file dialog takes it while the click
    // is being handled.
    dialogs.files_answers.push_back(files);
    click("batch_add_btn");
    set("fit_type", QStringLiteral("Gaussiano"));
    set("batch_calib_key", QStringLiteral("A"));
    set("batch_calib_scale", QStringLiteral("1"));
    click("batch_fit_btn");
    // Drops whatever adding and fitting showed, so a test that expects no dialog sees only its
    // own.
    dialogs.clear();
  }
  void click(const char* name) {
    c().get<QPushButton>(name)->click();
    settle();
  }
  // The result box is recognised as the first text with a bounding box on the first axes. Without
  // one the result is an empty string; a figure without axes makes at(0) throw.
  std::string box() const {
    for (const auto& t : fig().axes().at(0)->texts())
      if (t->bbox()) return t->text();
    return {};
  }
  QString dir;
};

TEST_F(BatchCalibration, AgainstTheLabelsAndTypedValuesTheSlopeIsPerUnit) {
  EXPECT_EQ(c().qtext("batch_calib_xaxis"), QStringLiteral("ordem"));  // the default
  win->grab().save(artifact(QStringLiteral("batch_calibration_page.png")));
  // The fitted heights in sample order, which must match the order of the x values given to the
  // engine below.
  const auto [values, labels] = ws()->batch().engine().parameter_series("A", 1);

  set("batch_calib_cats", QStringLiteral("0.2 mM, 0.4 mM, 0.6 mM, 0.8 mM, 1.0 mM"));
  set("batch_calib_xaxis", QStringLiteral("valores dos rótulos"));
  click("batch_calib_btn");
  // The message reads shown[0] only when the assertion fails, which is when the list has an entry.
  ASSERT_TRUE(dialogs.shown.empty()) << dialogs.shown[0].text.toStdString();
  const std::string text = box();
  // The weighted line, as the engine gives it for these x values and errors.
  const ExportTable t = export_table(ws()->batch().engine(), std::vector<std::string>{"A"});
  // Only A is exported, so cells[0] of each row holds the error of that sample's height.
  std::vector<double> errors;
  for (const auto& row : t.rows) errors.push_back(row.cells[0].error);
  // The x values are written out here, so comparing this record with the box also checks how the
  // page read them from the labels.
  const CalibrationRecord k =
      ws()->batch().engine().calibration(values, std::nullopt, errors, {0.2, 0.4, 0.6, 0.8, 1.0});
  EXPECT_TRUE(k.weighted);
  // The files were built with slope 3 and intercept 0.5; the slope may differ by 2 %, or 0.06.
  EXPECT_NEAR(k.slope, 3.0, 3.0 * 0.02);
  EXPECT_NEAR(k.intercept, 0.5, 0.05);
  EXPECT_NE(text.find("Inclinação = " + value_error_text(k.slope, k.slope_se)), std::string::npos)
      << text;
  EXPECT_NE(text.find("Intercepto = " + value_error_text(k.intercept, k.intercept_se)),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("\nR² = "), std::string::npos);
  char lod[32];
  std::snprintf(lod, sizeof lod, "%.4g", k.lod);
  EXPECT_NE(text.find(std::string("LD (3,3·σ/inclinação) = ") + lod), std::string::npos) << text;
  const auto& ax = *fig().axes()[0];
  EXPECT_EQ(ax.title().text, "Calibração: A vs. X");
  EXPECT_FALSE(ax.xaxis().fixed_labels);  // a number line, not the labels
  plot::save_png(fig(), artifact(QStringLiteral("batch_calibration_values.png")), {.dpi = 100});

  // Typed with decimal commas: the same line.
  set("batch_calib_xaxis", QStringLiteral("valores digitados"));
  set("batch_calib_xvalues", QStringLiteral("0,2; 0,4; 0,6; 0,8; 1,0"));
  set("xlabel_entry", QStringLiteral("c (mM)"));
  click("batch_calib_btn");
  ASSERT_TRUE(dialogs.shown.empty());
  // Equal text shows that "0,2; 0,4" was read as 0.2 and 0.4, with the semicolon separating and
  // the comma as decimal mark.
  EXPECT_EQ(box(), text);
  EXPECT_EQ(fig().axes()[0]->xlabel().text, "c (mM)");
  EXPECT_EQ(fig().axes()[0]->title().text, "Calibração: A vs. c (mM)");

  // The order stays as it was.
  set("batch_calib_xaxis", QStringLiteral("ordem"));
  set("xlabel_entry", QString());
  click("batch_calib_btn");
  EXPECT_EQ(fig().axes()[0]->title().text, "Calibração: A vs. Amostra");
  EXPECT_EQ(box().find("Inclinação"), std::string::npos);
}

TEST_F(BatchCalibration, ValuesThatCannotBeReadSaySoAndKeepTheFigure) {
  const struct {
    const char* axis;
    const char* cats;
    const char* typed;
    const char* message;
  } cases[] = {
      {"valores dos rótulos", "0.2 mM, x, 0.6, 0.8, 1", "",
       "O rótulo 'x' não começa com um número."},
      {"valores dos rótulos", "0.2, 0.4", "",
       "Para usar os valores dos rótulos, dê um rótulo por amostra (5 amostras, 2 rótulos)."},
      {"valores digitados", "", "", "Digite os valores de X, um por amostra (ex.: 0.1, 0.2, 0.5)."},
      {"valores digitados", "", "0.1, abc", "Valor de X inválido: 'abc'."},
      {"valores digitados", "", "1, 1, 1, 1, 1",
       "Os valores de X da calibração são todos iguais: não há reta a ajustar."},
  };
  // Every case sets all three fields, so nothing typed for the previous one carries over.
  for (const auto& cs : cases) {
    set("batch_calib_xaxis", QString::fromUtf8(cs.axis));
    set("batch_calib_cats", QString::fromUtf8(cs.cats));
    set("batch_calib_xvalues", QString::fromUtf8(cs.typed));
    // A copy of the list of axes: the comparison after the click finds axes that were replaced,
    // added or removed, not changes inside them.
    const auto before = fig().axes();
    dialogs.clear();
    click("batch_calib_btn");
    // ASSERT, because the next lines dereference the message.
    ASSERT_NE(dialogs.last_message(), nullptr) << cs.message;
    EXPECT_EQ(dialogs.last_message()->title, QStringLiteral("Erro na calibração"));
    EXPECT_EQ(dialogs.last_message()->text, QString::fromUtf8(cs.message));
    EXPECT_EQ(fig().axes(), before) << cs.message;
  }
}

TEST_F(BatchCalibration, TableExportForBrazilianSpreadsheets) {
  EXPECT_EQ(c().qtext("csv_format"), QStringLiteral("internacional (, e .)"));
  set("batch_param_keys", QStringLiteral("A"));
  set("csv_format", QStringLiteral("brasileiro (; e ,)"));
  const QString path = dir + QStringLiteral("/tabela.csv");
  dialogs.file_answers.push_back(path);
  click("batch_export_csv_btn");
  EXPECT_EQ(dialogs.last_message()->title, QStringLiteral("Tabela exportada"));
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QByteArray bytes = f.readAll();
  const ExportTable t =
      export_table(ws()->batch().engine(), std::vector<std::string>{"A"}, {}, true);
  // The file is read without text mode, so the comparison is byte for byte, line ends included.
  EXPECT_EQ(bytes, QByteArray::fromStdString(table_to_csv(t, CsvFormat::Brazilian)));
  // The literal is split after the byte order mark because a hex escape takes every hex digit that
  // follows: the A of Amostra would otherwise become part of \xBF.
  EXPECT_TRUE(
      bytes.startsWith("\xEF\xBB\xBF"
                       "Amostra;A;A_erro;R²\n"))
      << bytes.left(40).toStdString();
  EXPECT_TRUE(bytes.contains("0,")) << bytes.toStdString();
}

}  // namespace
}  // namespace veltrano::testing
