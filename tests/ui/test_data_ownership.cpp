// The imported data belong to the import: the "Lente Térmica" and "Lote" pages read their files
// into their own tables, so the next drawing of the data is still of the imported file.

#include <QTabWidget>
#include <algorithm>
#include <cmath>

#include "core/batch_engine.h"
#include "exp_fixture.h"

namespace veltrano::testing {
namespace {

double transient(double t) {
  const double f = 1.0 - 0.12 / (1.0 + 2.0 * 1.5e-3 / std::max(t, 1e-30));
  return f * f + 0.03;
}

class DataOwnership : public ExpTest {
 protected:
  void page(int index) {
    panel()->tabs->setCurrentWidget(panel()->tab(QStringLiteral("Análise")));
    c().get<QTabWidget>("analysis_subtabs")->setCurrentIndex(index);
    settle();
  }
  void click(const char* name) {
    c().get<QPushButton>(name)->click();
    settle();
  }
};

// Import 2,000 rows, average a 50-row thermal-lens file, add and fit a 50-row batch sample, each
// also once with a file that does not load; then Ctrl+G on the graph tab: the curve and the fit
// are of the imported file.
TEST_F(DataOwnership, SideLoadsLeaveTheFigureToTheImportedFile) {
  const QString data = write_series(QStringLiteral("data.dat"), 2000, 0, 10, gauss);
  const QString tl = write_series(QStringLiteral("tl.dat"), 50, 1e-5, 0.04, transient);
  const QString sample = write_series(QStringLiteral("amostra.dat"), 50, 1e-5, 0.04, transient);
  const QString bad = write_bytes(QStringLiteral("ruim.dat"), "# nada aqui\n");
  import(data);
  const std::string xc = c().text("col_x_selector"), yc = c().text("col_y_selector");

  page(2);
  set("fit_type", QStringLiteral("Nenhum"));
  dialogs.file_answers.push_back(bad);
  click("tl_add_file_btn");
  click("tl_average_btn");
  ASSERT_NE(dialogs.last_message(), nullptr);
  EXPECT_EQ(dialogs.last_message()->title, QStringLiteral("Erro na Média TL"));
  click("tl_clear_btn");
  dialogs.file_answers.push_back(tl);
  click("tl_add_file_btn");
  dialogs.clear();
  click("tl_average_btn");
  EXPECT_TRUE(dialogs.shown.empty());
  ASSERT_EQ(fig().axes().size(), 1u);
  EXPECT_EQ(lines().front()->label(), "Média  (n=1)");
  EXPECT_EQ(lines().front()->xdata().size(), 50);

  page(4);
  dialogs.files_answers.push_back(QStringList{bad, sample});
  click("batch_add_btn");
  EXPECT_EQ(dialogs.count(ScriptedDialogs::Kind::Warning), 1u);
  ASSERT_EQ(ws()->batch().engine().n(), 1u);
  EXPECT_EQ(ws()->batch().engine().samples()[0].x.size(), 50);
  set("fit_type", QStringLiteral("Lente Térmica + Offset"));
  click("batch_fit_btn");
  EXPECT_TRUE(ws()->batch().engine().samples()[0].popt.has_value());

  panel()->tabs->setCurrentIndex(0);
  set("fit_type", QStringLiteral("Gaussiano"));
  ASSERT_TRUE(c().set("show_uncertainties", false));  // the engine's own text
  dialogs.clear();
  key(Qt::Key_G);
  ASSERT_TRUE(dialogs.shown.empty()) << dialogs.shown[0].text.toStdString();
  EXPECT_EQ(c().qtext("file_label"), QStringLiteral("data.dat"));

  // What the imported file alone gives.
  ExperimentalEngine probe;
  probe.load_file(QFile::encodeName(data).toStdString());
  const auto [x, y] = probe.get_data_xy(xc, yc);
  const FitResult r = probe.apply_fit(x, y, "Gaussiano");
  ASSERT_TRUE(r.params.has_value());

  ASSERT_EQ(fig().axes().size(), 1u);
  const auto ls = lines();
  ASSERT_EQ(ls.size(), 2u);
  ASSERT_EQ(ls[0]->xdata().size(), 2000);
  EXPECT_TRUE((ls[0]->xdata() == x).all());
  EXPECT_TRUE((ls[0]->ydata() == y).all());
  EXPECT_EQ(ls[1]->label(), "Fit: " + r.model);
  ASSERT_EQ(ls[1]->xdata().size(), 2000);
  EXPECT_DOUBLE_EQ(ls[1]->xdata()[1999], 10);
  const auto texts = ax()->texts();
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0]->text(), ExperimentalEngine::format_result(r.model, *r.params, r.r2));
  ws()->canvas->grab().save(artifact(QStringLiteral("ui_data_ownership.png")));
}

}  // namespace
}  // namespace veltrano::testing
