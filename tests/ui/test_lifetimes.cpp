// Leaving the workspace while one of its dialogs or its work is alive: the screen changes only
// once they have ended, the work is asked to stop, and nothing is used after it went away.

#include <QApplication>
#include <QFileInfo>

#include "exp_fixture.h"
#include "ui/long_work.h"

namespace veltrano::testing {
namespace {

// Dialogs whose progress window calls back each time it shows the work.
class WatchedProgress : public ScriptedDialogs {
 public:
  std::function<void()> on_show;
  int shows = 0;

  class View : public ProgressView {
   public:
    explicit View(WatchedProgress* s) : s_(s) {}
    void show_progress(const QString&, int, int) override {
      ++s_->shows;
      if (s_->on_show) s_->on_show();
    }
    bool cancel_requested() override { return false; }

   private:
    WatchedProgress* s_;
  };
  std::unique_ptr<ProgressView> progress(QWidget*, const QString&) override {
    return std::make_unique<View>(this);
  }
};

class LifetimeTest : public UiTest {
 protected:
  void SetUp() override {
    win = std::make_unique<MainMenu>(script);
    win->show();
  }
  void TearDown() override {
    LongWork::timing() = LongWork::Timing{};
    UiTest::TearDown();
  }
  void open_env(const char* mode) {
    std::string_view(mode) == "theoretical" ? win->open_theoretical() : win->open_experimental();
    settle();
    ASSERT_NE(ws(), nullptr);
  }
  // Keys typed in a row, before any queued event runs (as when the window was busy).
  void type(std::initializer_list<std::pair<Qt::Key, Qt::KeyboardModifiers>> keys) {
    QWidget* field = c().widget("xmin");
    for (const auto& [k, m] : keys) QTest::keyClick(field, k, m);
  }
  WatchedProgress script;
};

struct KeyCase {
  const char* name;
  Qt::Key key;
  Qt::KeyboardModifiers mods;
  bool saves;  // the dialog's answer is written
};

// Escape queues the way home; the next key opens a dialog whose modal loop runs that queue. The
// workspace lives until the dialog and what follows it have ended, then the window goes home.
TEST_F(LifetimeTest, EscapeThenADialogKeyGoesHomeOnlyAfterTheDialog) {
  const KeyCase cases[] = {
      {"save_as", Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier, true},
      {"open", Qt::Key_O, Qt::ControlModifier, false},
      {"quick_save", Qt::Key_S, Qt::ControlModifier, true},
      {"png", Qt::Key_P, Qt::ControlModifier, true},
      {"pdf", Qt::Key_E, Qt::ControlModifier, true},
  };
  const QString dir = scratch();
  const QString project = dir + QStringLiteral("/p.vlp");
  for (const KeyCase& k : cases) {
    SCOPED_TRACE(k.name);
    open_env("theoretical");
    set("graph_type", QStringLiteral("3D Superfície"));
    set("expression_entry", QStringLiteral("sin(x)*cos(y)"));
    plot_click();
    ASSERT_FALSE(fig().axes().empty());
    const QString answer =
        k.key == Qt::Key_O ? project : dir + QLatin1Char('/') + QString::fromLatin1(k.name);
    script.file_answers = {answer};
    bool alive_in_dialog = false;
    script.while_open = [&] {
      QApplication::processEvents();
      alive_in_dialog = ws() != nullptr;
    };
    type({{Qt::Key_Escape, Qt::NoModifier}, {k.key, k.mods}});
    script.while_open = nullptr;
    EXPECT_TRUE(alive_in_dialog);
    settle();
    EXPECT_EQ(ws(), nullptr);
    EXPECT_EQ(win->sidebar, nullptr);
    if (k.saves) {
      const QString written =
          QFileInfo::exists(answer) ? answer : answer + (k.key == Qt::Key_P   ? ".png"
                                                         : k.key == Qt::Key_E ? ".pdf"
                                                                              : ".vlp");
      EXPECT_TRUE(QFileInfo(written).size() > 0) << written.toStdString();
    }
    if (k.key == Qt::Key_S && k.mods == (Qt::ControlModifier | Qt::ShiftModifier))
      QFile::copy(answer + ".vlp", project);
    for (const auto& shown : script.shown)
      EXPECT_NE(shown.kind, ScriptedDialogs::Kind::Error) << shown.text.toStdString();
    script.clear();
  }
}

// A drawing that runs as long work: the keys typed meanwhile do nothing, and going home asked
// for meanwhile stops the work and leaves once it has ended.
TEST_F(LifetimeTest, LeavingDuringADrawingStopsItAndLeavesAfterIt) {
  open_env("theoretical");
  LongWork::timing() = {std::chrono::milliseconds(0), std::chrono::milliseconds(0), true};
  set("graph_type", QStringLiteral("3D Superfície"));
  set("expression_entry", QStringLiteral("sin(x)*cos(y)"));
  bool alive = false;
  script.on_show = [&] {
    if (script.shows > 1) return;
    type({{Qt::Key_Escape, Qt::NoModifier},
          {Qt::Key_O, Qt::ControlModifier},
          {Qt::Key_S, Qt::ControlModifier},
          {Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier}});
    EXPECT_EQ(script.count(ScriptedDialogs::Kind::OpenFile), 0u);
    EXPECT_EQ(script.count(ScriptedDialogs::Kind::SaveFile), 0u);
    // As the way home queued before the drawing would, inside the work's event loop.
    win->show_home();
    alive = ws() != nullptr;
  };
  plot_click();
  EXPECT_TRUE(alive);
  EXPECT_GE(script.shows, 1);
  settle();
  EXPECT_EQ(ws(), nullptr);
  EXPECT_EQ(script.last_message(), nullptr);

  // A plain draw after coming back is whole.
  script.on_show = nullptr;
  LongWork::timing() = LongWork::Timing{};
  open_env("theoretical");
  set("graph_type", QStringLiteral("3D Superfície"));
  plot_click();
  ASSERT_FALSE(fig().axes().empty());
  EXPECT_FALSE(fig().axes()[0]->artists().empty());
}

// The same for a search of the experimental environment, opened anew from within its work.
TEST_F(LifetimeTest, OpeningAnEnvironmentDuringASearchWaitsForIt) {
  open_env("experimental");
  const QString dir = scratch();
  const QString path = dir + QStringLiteral("/g.dat");
  {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    QTextStream out(&f);
    out.setRealNumberPrecision(17);
    for (int i = 0; i < 2000; ++i) out << i * 0.005 << '\t' << gauss(i * 0.005) << '\n';
  }
  ws()->_import_path(path);
  ASSERT_TRUE(ws()->experimental().dataset().file.has_value());
  set("fit_type", QStringLiteral("Automático (Melhor Ajuste)"));
  LongWork::timing() = {std::chrono::milliseconds(0), std::chrono::milliseconds(0), true};
  PlotUI* first = ws();
  script.on_show = [&] {
    if (script.shows == 1) win->open_theoretical();
    EXPECT_EQ(ws(), first);
  };
  plot_click();
  settle();
  ASSERT_NE(ws(), nullptr);
  EXPECT_EQ(ws()->mode, "theoretical");
  EXPECT_EQ(script.last_message(), nullptr);
}

}  // namespace
}  // namespace veltrano::testing
