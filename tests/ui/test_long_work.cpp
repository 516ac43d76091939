// Long work: the progress window with its step count, cancelling (which changes nothing), the
// same result with or without the window, and no second action while one runs.

#include <QApplication>
#include <QCursor>
#include <algorithm>

#include "exp_fixture.h"
#include "support/draw_count.h"

namespace veltrano::testing {
namespace {

// Dialogs whose progress window records what it shows and can press its cancel button.
class ProgressScript : public ScriptedDialogs {
 public:
  std::vector<QString> texts;
  int cancel_at = -1;                // step at which cancel is pressed (0: at once)
  std::function<void(int)> on_show;  // called with the step shown

  class View : public ProgressView {
   public:
    explicit View(ProgressScript* s) : s_(s) {}
    void show_progress(const QString& text, int done, int) override {
      s_->texts.push_back(text);
      done_ = done;
      if (s_->on_show) s_->on_show(done);
    }
    bool cancel_requested() override { return s_->cancel_at >= 0 && done_ >= s_->cancel_at; }

   private:
    ProgressScript* s_;
    int done_ = 0;
  };

  std::unique_ptr<ProgressView> progress(QWidget*, const QString& title) override {
    EXPECT_EQ(title, QStringLiteral("Aguarde"));
    return std::make_unique<View>(this);
  }
};

class LongWorkTest : public ExpTest {
 protected:
  void SetUp() override {
    ExpTest::SetUp();
    win = std::make_unique<MainMenu>(script);
    win->show();
    win->open_experimental();
    settle();
    // Every piece of work shows its window at once, and each step waits until it was shown.
    LongWork::timing() = {std::chrono::milliseconds(0), std::chrono::milliseconds(0), true};
  }
  void load(const QString& path) {
    ws()->_import_path(path);
    ASSERT_TRUE(ws()->experimental().dataset().file.has_value());
  }
  ProgressScript script;
};

TEST_F(LongWorkTest, SearchShowsItsStepsAndACancelledOneChangesNothing) {
  load(write_series(QStringLiteral("g.dat"), 2000, 0, 10, gauss));
  plot_click();
  const auto first = lines();
  ASSERT_EQ(first.size(), 1u);
  const int draws = test_support::draw_count(*ws()->canvas);

  set("fit_type", QStringLiteral("Automático (Melhor Ajuste)"));
  script.texts.clear();
  script.cancel_at = 7;
  bool cursor_busy = false;
  script.on_show = [&](int) {
    cursor_busy =
        QApplication::overrideCursor() && QApplication::overrideCursor()->shape() == Qt::WaitCursor;
  };
  plot_click();
  EXPECT_TRUE(cursor_busy);
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  ASSERT_FALSE(script.texts.empty());
  EXPECT_EQ(script.texts.back(), QStringLiteral("Ajustando modelos… 7/25"));
  for (const QString& t : script.texts)
    EXPECT_FALSE(t.endsWith(QStringLiteral(" 8/25"))) << t.toStdString();
  // The figure is untouched and not redrawn; no message.
  EXPECT_EQ(lines(), first);
  EXPECT_EQ(test_support::draw_count(*ws()->canvas), draws);
  EXPECT_EQ(script.last_message(), nullptr);
  EXPECT_FALSE(ws()->busy());

  // Run to the end with the window, then without it: the same fit.
  script.cancel_at = -1;
  script.texts.clear();
  plot_click();
  ASSERT_EQ(lines().size(), 2u);
  EXPECT_EQ(script.texts.back(), QStringLiteral("Ajustando modelos… 25/25"));
  const ArrayXd with_window = lines()[1]->ydata();
  const std::string box = ax()->texts().at(0)->text();

  LongWork::timing() = LongWork::Timing{};
  plot_click();
  ASSERT_EQ(lines().size(), 2u);
  EXPECT_TRUE((lines()[1]->ydata() == with_window).all());
  EXPECT_EQ(ax()->texts().at(0)->text(), box);
}

TEST_F(LongWorkTest, NothingElseRunsWhileWorkIsUnderWay) {
  load(write_series(QStringLiteral("g.dat"), 2000, 0, 10, gauss));
  set("fit_type", QStringLiteral("Ajuste Inteligente (IA)"));
  int tried = 0;
  script.on_show = [&](int) {
    if (tried++) return;
    // A second draw, the plot key, an import, the deconvolution, going home: all refused.
    ws()->draw();
    QTest::keyClick(c().widget("xmin"), Qt::Key_G, Qt::ControlModifier);
    QTest::keyClick(c().widget("xmin"), Qt::Key_Escape);
    c().get<QPushButton>("load_data_btn")->click();
    c().get<QPushButton>("raman_deconv_btn")->click();
    ws()->_import_path(QStringLiteral("/nao/existe.dat"));
  };
  plot_click();
  settle();
  EXPECT_EQ(script.count(ScriptedDialogs::Kind::OpenFile), 0u);
  EXPECT_EQ(script.last_message(), nullptr);
  ASSERT_NE(ws(), nullptr);  // still in the environment
  EXPECT_EQ(fig().axes().size(), 1u);
  EXPECT_EQ(lines().size(), 2u);
}

TEST_F(LongWorkTest, WorkWithoutStepsShowsItsTextAndCanBeCancelled) {
  load(write_series(QStringLiteral("r.dat"), 500, 0, 10, gauss));
  plot_click();
  const auto before = fig().first_axes();
  script.texts.clear();
  script.cancel_at = 0;
  ws()->deconvolve_raman();
  ASSERT_FALSE(script.texts.empty());
  EXPECT_EQ(script.texts.front(), QStringLiteral("Deconvoluindo picos…"));
  EXPECT_EQ(fig().first_axes(), before);
  EXPECT_EQ(script.last_message(), nullptr);

  // A cancelled load keeps the table in use.
  ws()->_import_path(QStringLiteral(VELTRANO_TEST_DATA_DIR "/band.xlsx"));
  EXPECT_EQ(c().qtext("file_label"), QStringLiteral("r.dat"));
  EXPECT_EQ(ws()->experimental().engine().df()->columns[0].size(), 500);

  // The next action waits for the cancelled one and then runs normally.
  script.cancel_at = -1;
  ws()->_import_path(QStringLiteral(VELTRANO_TEST_DATA_DIR "/band.xlsx"));
  EXPECT_EQ(c().qtext("file_label"), QStringLiteral("band.xlsx"));

  // Leaving the environment while a cancelled search may still run waits for it.
  set("fit_type", QStringLiteral("Automático (Melhor Ajuste)"));
  script.cancel_at = 2;
  plot_click();
  win->show_home();
  settle();
  EXPECT_EQ(win->workspace(), nullptr);
}

// A workbook load shows the share read, as hundredths (each step waits until it was shown).
TEST_F(LongWorkTest, WorkbookLoadShowsTheShareRead) {
  for (const char* name : {"mixed.xls"}) {
    script.texts.clear();
    load(QStringLiteral(VELTRANO_TEST_DATA_DIR "/") + QString::fromLatin1(name));
    EXPECT_EQ(c().qtext("file_label"), QString::fromLatin1(name));
    EXPECT_TRUE(std::any_of(script.texts.begin(), script.texts.end(), [](const QString& t) {
      return t.startsWith(QStringLiteral("Carregando arquivo… ")) &&
             t.endsWith(QStringLiteral("/100"));
    })) << name;
    EXPECT_EQ(script.last_message(), nullptr) << name;
  }
}

}  // namespace
}  // namespace veltrano::testing

namespace veltrano::testing {
namespace {

// A mosaic of surfaces is long work: its panels are counted in the progress window, and a
// cancel leaves an empty figure, never a part of the mosaic.
TEST_F(LongWorkTest, MosaicShowsItsPanelsAndACancelledOneLeavesNoPart) {
  win->open_theoretical();
  settle();
  LongWork::timing() = {std::chrono::milliseconds(0), std::chrono::milliseconds(0), true};
  set("resolution_slider", QStringLiteral("40"));
  QString cmd = QStringLiteral("mosaic(3,3");
  for (int i = 0; i < 9; ++i) cmd += QStringLiteral(", 3D Superfície:sin(x+%1)*cos(y)").arg(i);
  cmd += QLatin1Char(')');
  set("expression_entry", cmd);
  plot_click();
  ASSERT_EQ(fig().axes().size(), 9u);
  const int draws = test_support::draw_count(*ws()->canvas);
  EXPECT_EQ(script.texts.back(), QStringLiteral("Desenhando o mosaico… 9/9"));

  script.texts.clear();
  script.cancel_at = 3;
  plot_click();
  EXPECT_TRUE(fig().axes().empty());
  EXPECT_EQ(test_support::draw_count(*ws()->canvas), draws + 1);
  for (const QString& t : script.texts)
    EXPECT_FALSE(t.endsWith(QStringLiteral(" 9/9"))) << t.toStdString();
  EXPECT_EQ(script.last_message(), nullptr);
  EXPECT_FALSE(ws()->busy());

  // A large surface alone is long work too, cancelled the same way.
  script.cancel_at = 0;
  set("expression_entry", QStringLiteral("sin(x)*cos(y)"));
  set("graph_type", QStringLiteral("3D Superfície"));
  script.texts.clear();
  plot_click();
  ASSERT_FALSE(script.texts.empty());
  EXPECT_EQ(script.texts.front(), QStringLiteral("Desenhando…"));
  EXPECT_TRUE(fig().axes().empty());
  script.cancel_at = -1;
  plot_click();
  EXPECT_FALSE(fig().axes().empty());
}

}  // namespace
}  // namespace veltrano::testing
