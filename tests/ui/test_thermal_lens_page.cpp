// The "Lente Térmica" page: averaging thermal-lens files with the band and the fit of the
// mean, and averaging the cycles of the open file.

#include <QFile>
#include <QTabWidget>
#include <cmath>
#include <cstdio>
#include <random>

#include "core/experimental_engine.h"
#include "plot/axes.h"
#include "plot/export.h"
#include "plot/line.h"
#include "plot/patches.h"
#include "plot/text.h"
#include "ui/long_work.h"
#include "ui_fixture.h"

namespace veltrano::testing {
namespace {

// At t = tc with theta 0.12 the divisor is 3, so f = 0.96 and the result is 0.9216; for long times
// the result nears 0.88² = 0.7744. The floor on t keeps the inner division defined at t = 0, where
// f comes out as 1.
double tl(double t, double theta, double tc) {
  const double f = 1.0 - theta / (1.0 + 2.0 * tc / std::max(t, 1e-30));
  return f * f;
}

// Writes f(0) to f(n-1) as tab-separated lines and returns path, so that a call can stand where a
// file name is wanted. f must give a pair of doubles, as %.9g expects. The open is checked with
// EXPECT because ASSERT needs a void function; the file closes on return, before a caller reads
// it.
template <class F>
QString write_series(const QString& path, int n, F f) {
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::WriteOnly));
  for (int i = 0; i < n; ++i) {
    const auto [x, y] = f(i);
    char line[96];
    std::snprintf(line, sizeof line, "%.9g\t%.9g\n", x, y);
    file.write(line);
  }
  return path;
}

// k seeds the noise, so the same k writes the same samples again, while another k gives the same
// curve with other noise. The 600 times run from 1e-5 to 0.04001. The added 0.03 lifts the curve
// off the pure model.
QString transient(const QString& dir, int k) {
  std::mt19937 gen(static_cast<unsigned>(k));
  std::normal_distribution<double> noise(0.0, 2e-3);
  return write_series(dir + QStringLiteral("/tl_%1.dat").arg(k), 600, [&](int i) {
    const double t = 1e-5 + i * 0.04 / 599.0;
    return std::pair{t, tl(t, 0.12, 1.5e-3) + 0.03 + noise(gen)};
  });
}

class ThermalLensPage : public UiTest {
 protected:
  void click(const char* name) {
    c().get<QPushButton>(name)->click();
    settle();
  }
  void add(const QString& path) {
    // The path is queued first because the click is what asks for a file.
    dialogs.file_answers.push_back(path);
    click("tl_add_file_btn");
  }
  // Gives the first line whose label starts with prefix, or null. A prefix leaves the later digits
  // of a fitted value open.
  std::shared_ptr<plot::Line> line_labelled(const std::string& prefix) const {
    for (const auto& l : lines())
      if (l->label().rfind(prefix, 0) == 0) return l;
    return nullptr;
  }
  // Looks at the first axes alone, so something must have been drawn before the call.
  std::size_t count_kind(const char* kind) const {
    std::size_t n = 0;
    for (const auto& a : fig().axes()[0]->artists()) n += a->kind() == kind;
    return n;
  }
};

// Three transients averaged and the mean fitted ("Nenhum" fits with the offset model).
TEST_F(ThermalLensPage, AveragesThreeTransientsAndFitsTheMean) {
  open("experimental");
  panel()->tabs->setCurrentWidget(panel()->tab(QStringLiteral("Análise")));
  // Brought to the front for the window picture saved below; click() works on a hidden button too.
  c().get<QTabWidget>("analysis_subtabs")->setCurrentIndex(2);
  const QString dir = scratch();
  for (int k = 1; k <= 3; ++k) add(transient(dir, k));
  EXPECT_EQ(c().qtext("tl_files_label"), QStringLiteral("3 arquivos carregados"));
  set("fit_type", "Nenhum");
  set("title_entry", "ignorado");
  click("tl_average_btn");
  // The three file dialogs are the only entries expected; a fourth would come from the average,
  // and the last message is then printed.
  ASSERT_TRUE(dialogs.shown.size() == 3u) << dialogs.last_message()->text.toStdString();
  ASSERT_EQ(fig().axes().size(), 1u);
  const auto& ax = *fig().axes()[0];
  EXPECT_EQ(ax.title().text, "Lente Térmica — Média de 3 medição(ões)");
  const auto mean = line_labelled("Média  (n=3)");
  ASSERT_TRUE(mean);
  EXPECT_DOUBLE_EQ(mean->linewidth(), 3.2);
  const auto fit = line_labelled("Ajuste LT  (R²=0.9");
  ASSERT_TRUE(fit) << lines().back()->label();
  // The fit is drawn on 3000 points of its own, not at the 600 sample times of the files.
  EXPECT_EQ(fit->xdata().size(), 3000);
  EXPECT_EQ(count_kind("fill"), 2u);   // ±σ band and the fit's tolerance band
  EXPECT_EQ(count_kind("hline"), 2u);  // I(0) and I(∞)
  // One and the same text must begin with the model's name and also hold θ and an uncertainty.
  bool box = false;
  for (const auto& t : ax.texts())
    box = box || (t->text().find("Modelo: Lente Térmica + Offset") == 0 &&
                  t->text().find("θ = ") != std::string::npos &&
                  t->text().find("± ") != std::string::npos);
  EXPECT_TRUE(box);
  plot::save_png(fig(), artifact(QStringLiteral("tl_average.png")), {.dpi = 100});
  win->grab().save(artifact(QStringLiteral("tl_page.png")));

  // A separator row draws the mean alone; one file gives no band.
  click("tl_clear_btn");
  EXPECT_EQ(c().qtext("tl_files_label"), QStringLiteral("0 arquivos carregados"));
  add(transient(dir, 1));
  EXPECT_EQ(c().qtext("tl_files_label"), QStringLiteral("1 arquivo carregado"));
  set("fit_type", "── Polinomiais ─────────────");
  click("tl_average_btn");
  EXPECT_EQ(lines().size(), 1u);
  EXPECT_EQ(count_kind("fill"), 0u);
  EXPECT_EQ(lines()[0]->label(), "Média  (n=1)");
}

TEST_F(ThermalLensPage, MessagesOfTheAverage) {
  open("experimental");
  click("tl_average_btn");
  EXPECT_EQ(dialogs.last_message()->text, QStringLiteral("Adicione ao menos 1 arquivo TL."));
  const QString dir = scratch();
  add(transient(dir, 1));
  add(transient(dir, 1));  // the same file twice counts twice
  EXPECT_EQ(c().qtext("tl_files_label"), QStringLiteral("2 arquivos carregados"));
  set("tl_col_x", "abc");
  click("tl_average_btn");
  EXPECT_EQ(dialogs.last_message()->title, QStringLiteral("Erro na Média TL"));
  set("tl_col_x", "0");
  set("tl_col_y", "7");
  // Column X is valid again and the files have only two columns, so it is column 7 that leaves no
  // usable file.
  click("tl_average_btn");
  EXPECT_EQ(dialogs.last_message()->text,
            QStringLiteral("Nenhum arquivo TL válido foi carregado."));
}

TEST_F(ThermalLensPage, CycleAverageOfTheOpenFile) {
  open("experimental");
  click("tl_intra_btn");
  EXPECT_EQ(dialogs.last_message()->text,
            QStringLiteral("Carregue um arquivo de dados primeiro (aba Gráfico)."));
  // A chopper signal: a decay restarting every 100 samples.
  const QString path = write_series(scratch() + QStringLiteral("/ciclos.dat"), 1000, [](int i) {
    // Phase within the cycle: sample 250 has x = 0.025 and phase 0.005. A hundred steps of 1e-4
    // make the period of 0.01 that the message must report. The 1000 samples span ten periods, of
    // which nine are expected in the mean.
    const double ph = (i % 100) * 1e-4;
    return std::pair{i * 1e-4, tl(ph + 1e-5, 0.2, 1e-3)};
  });
  // The file goes straight into the engine and the dataset record, without a file dialog.
  ws()->experimental().engine().load_file(path.toStdString());
  ws()->experimental().dataset().file = path.toStdString();
  set("col_x_selector", "Canal 1");
  set("col_y_selector", "Canal 2");
  set("tl_n_cycles", "abc");  // read as automatic
  set("tl_intra_normalize", "0");
  dialogs.clear();
  click("tl_intra_btn");
  ASSERT_TRUE(dialogs.last_message());
  EXPECT_EQ(dialogs.last_message()->title, QStringLiteral("Média TL Intra"));
  EXPECT_EQ(
      dialogs.last_message()->text,
      QStringLiteral("Período detectado: 0.01 s\nCiclos usados:     9\nNormalizado:       Não"));
  const auto& ax = *fig().axes()[0];
  EXPECT_EQ(ax.ylabel().text, "Intensidade");
  EXPECT_EQ(ax.xlabel().text, "Tempo (relativo ao início do ciclo)");
  EXPECT_EQ(ax.title().text, "Média Intra-Arquivo  |  Período detectado: 0.01 s  |  9 ciclos");
  ASSERT_EQ(lines().size(), 1u);
  EXPECT_EQ(lines()[0]->label(), "Média  (n=9 ciclos)");
  EXPECT_EQ(lines()[0]->xdata().size(), 200);
  plot::save_png(fig(), artifact(QStringLiteral("tl_intra.png")), {.dpi = 100});

  set("col_x_selector", "");
  click("tl_intra_btn");
  EXPECT_EQ(dialogs.last_message()->title, QStringLiteral("Erro na Média TL Intra-Arquivo"));
  EXPECT_EQ(dialogs.last_message()->text,
            QStringLiteral("Selecione as colunas X e Y na aba Gráfico."));
}

}  // namespace
}  // namespace veltrano::testing

namespace veltrano::testing {
namespace {

// Dialogs whose progress window records its texts and presses cancel while `cancel` holds.
class CancelScript : public ScriptedDialogs {
 public:
  QStringList texts;
  bool cancel = true;
  class View : public ProgressView {
   public:
    explicit View(CancelScript* d) : d_(d) {}
    void show_progress(const QString& text, int, int) override { d_->texts << text; }
    bool cancel_requested() override { return d_->cancel; }

   private:
    // Not owned: the script must outlive each view it hands out.
    CancelScript* d_;
  };
  std::unique_ptr<ProgressView> progress(QWidget*, const QString&) override {
    return std::make_unique<View>(this);
  }
};

// The fit of the mean is long work with its window; a cancel leaves the figure as it was.
TEST_F(ThermalLensPage, TheFitOfTheMeanCanBeCancelled) {
  CancelScript script;
  win = std::make_unique<MainMenu>(script);
  win->show();
  win->open_experimental();
  settle();
  const QString dir = scratch();
  for (int k = 1; k <= 2; ++k) {
    // add() would queue the path in the fixture's own dialogs, which this window was not built
    // with.
    script.file_answers.push_back(transient(dir, k));
    click("tl_add_file_btn");
  }
  set("fit_type", "Lente Térmica (Shen)");
  LongWork::timing() = {std::chrono::milliseconds(0), std::chrono::milliseconds(0), true};
  click("tl_average_btn");
  ASSERT_FALSE(script.texts.isEmpty());
  EXPECT_EQ(script.texts.front(), QStringLiteral("Ajustando Lente Térmica…"));
  EXPECT_TRUE(fig().axes().empty());
  EXPECT_EQ(script.count(ScriptedDialogs::Kind::Error), 0u);

  // The files are still loaded, so the second click repeats the same average, this time to its
  // end.
  script.cancel = false;
  click("tl_average_btn");
  // The default timing is put back because timing() is shared with tests that run later in this
  // process.
  LongWork::timing() = LongWork::Timing{};
  ASSERT_EQ(fig().axes().size(), 1u);
  EXPECT_TRUE(line_labelled("Ajuste LT  (R²=0.9"));
}

}  // namespace
}  // namespace veltrano::testing
