/*
 * Drives the program's main window from a test, with scripted dialogs in place of ones that a
 * person answers. SetUp shows the window, but open() must enter an environment before the panel's
 * controls, the workspace or the figure are used. key() and plot_click() run the event loop after
 * acting, so a test can check the figure straight away; set() only changes a control.
 */
#pragma once

// Opens the real window on the offscreen platform with scripted dialogs.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "plot/figure.h"
#include "plot/line.h"
#include "plot/text.h"
#include "support/scripted_dialogs.h"
#include "ui/batch/batch_controller.h"
#include "ui/experimental/experimental_controller.h"
#include "ui/menu_ui.h"
#include "ui/plot_ui.h"
#include "ui/sidebar_ui.h"
#include "ui/theoretical/theoretical_controller.h"
#include "ui/thermal_lens/thermal_lens_controller.h"

namespace veltrano::testing {

class UiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    win = std::make_unique<MainMenu>(dialogs);
    win->show();
  }
  void TearDown() override { win.reset(); }

  void open(const char* mode = "theoretical") {
    auto* b = win->findChild<QPushButton*>(QString::fromLatin1(
        std::string_view(mode) == "theoretical" ? "open_theoretical" : "open_experimental"));
    ASSERT_NE(b, nullptr);
    b->click();
    settle();
    ASSERT_NE(win->sidebar, nullptr);
    ASSERT_NE(win->workspace(), nullptr);
  }
  // Several passes, since handling one event can post others; timers that are not yet due are not
  // waited for.
  static void settle() {
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
  }

  SidebarUI* panel() const { return win->sidebar.data(); }
  PlotUI* ws() const { return win->workspace(); }
  Controls& c() const { return panel()->controls(); }
  plot::Figure& fig() const { return *ws()->figure; }

  // A key press as the user types it into a control of the panel.
  void key(int k, Qt::KeyboardModifiers mods = Qt::ControlModifier, const char* target = "xmin") {
    // Before open() there is no panel, so the key goes to the window itself, as it does when
    // target names no control.
    QWidget* w = panel() ? c().widget(target) : static_cast<QWidget*>(win.get());
    if (!w) w = win.get();
    QTest::keyClick(w, static_cast<Qt::Key>(k), mods);
    settle();
  }
  void plot_click() {
    c().get<QPushButton>("plot_button")->click();
    settle();
  }
  void set(const char* name, const QString& v) { ASSERT_TRUE(c().set(name, v)) << name; }

  std::vector<std::shared_ptr<plot::Line>> lines(std::size_t ax = 0) const {
    return fig().axes().at(ax)->lines();
  }
  static QString artifact(const QString& name) {
    QDir().mkpath(QStringLiteral(VELTRANO_ARTIFACT_DIR));
    return QStringLiteral(VELTRANO_ARTIFACT_DIR "/") + name;
  }
  // A fresh scratch directory for files a test writes.
  QString scratch() {
    const QString d = artifact(
        QStringLiteral("scratch/") +
        QString::fromStdString(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    // The directory is named after the test, so a second call in one test removes what was written
    // after the first.
    QDir(d).removeRecursively();
    QDir().mkpath(d);
    return d;
  }

  // Declared before win and so destroyed after it, as the window is built on these dialogs.
  ScriptedDialogs dialogs;
  std::unique_ptr<MainMenu> win;

 private:
  std::unique_ptr<QTemporaryDir> tmp_;
};

}  // namespace veltrano::testing
