// The control panel as a user handles it: typing into its combo boxes, scrolling over it,
// picking mosaic grid types, and where the plot button stands.

#include <QAbstractButton>
#include <QLabel>
#include <QScrollBar>
#include <QTabWidget>
#include <QWheelEvent>

#include "ui_fixture.h"

namespace veltrano::testing {
namespace {

// A wheel turn over a widget, as the mouse sends it.
void wheel(QWidget* w, int delta) {
  const QPointF local(w->width() / 2.0, w->height() / 2.0);
  QWheelEvent e(local, w->mapToGlobal(local), QPoint(), QPoint(0, delta), Qt::NoButton,
                Qt::NoModifier, Qt::NoScrollPhase, false);
  // sendEvent returns only after delivery, so callers can read the scroll bar at once. Qt passes a
  // wheel event that a widget ignores on to its parent, which is how a turn over a combo box can
  // reach the panel's scroll area.
  QApplication::sendEvent(w, &e);
}

TEST_F(UiTest, TypedTextInAComboBoxNeverJoinsItsChoices) {
  open();
  for (const char* name : {"graph_type", "axis_3d_style", "mosaic_rows"}) {
    auto* cb = c().get<QComboBox>(name);
    ASSERT_NE(cb, nullptr) << name;
    const int before = cb->count();
    // The selection makes the first key replace the present text; without it "abc" would be added
    // to the old entry and the final comparison would fail.
    cb->lineEdit()->selectAll();
    QTest::keyClicks(cb->lineEdit(), QStringLiteral("abc"));
    // Return is the key on which an editable QComboBox by default inserts the typed text as a new
    // item, which would raise the count by one.
    QTest::keyClick(cb->lineEdit(), Qt::Key_Return);
    EXPECT_EQ(cb->count(), before) << name;
    EXPECT_EQ(c().text(name), "abc") << name;
  }
  EXPECT_FALSE(panel()->_mosaic_expanded);
}

TEST_F(UiTest, WheelOverComboOrSliderScrollsThePanelAndKeepsTheValue) {
  open();
  win->resize(win->minimumSize());
  // The graph tab with its mosaic section unfolded is taller than the window.
  panel()->_toggle_mosaic();
  settle();
  QScrollBar* bar = panel()->verticalScrollBar();
  // With no scroll range the bar would stay at 0 whatever the wheel did, so the test stops here
  // instead of blaming the wheel handling.
  ASSERT_GT(bar->maximum(), 0);
  bar->setValue(0);
  // A negative delta turns the wheel towards the user: a combo box that took it would step to its
  // next entry, while the panel scrolls down and the bar's value grows.
  wheel(c().widget("graph_type"), -120);
  EXPECT_EQ(c().text("graph_type"), "2D");
  EXPECT_GT(bar->value(), 0);

  panel()->tabs->setCurrentWidget(panel()->tab(QStringLiteral("Estilo")));
  settle();
  bar->setValue(0);
  wheel(c().widget("font_size_slider"), -120);
  EXPECT_EQ(c().get<StepSlider>("font_size_slider")->value_label()->text(),
            QStringLiteral("14 pt"));
  EXPECT_GT(bar->value(), 0);
}

TEST_F(UiTest, MosaicPickSetsRowsAndColumnsOnlyFromATwoPartGrid) {
  open();
  struct Case {
    QString text;
    std::string rows, cols;
  };
  // Three numbers or none leave the 2 and 2 set below, while a tab, several blanks, a plain "x"
  // and trailing words are accepted: "Mosaico  1x5 extra" gives 1 and 5.
  for (const Case& k :
       {Case{QStringLiteral("Mosaico 2×3×4"), "2", "2"}, Case{QStringLiteral("Mosaico"), "2", "2"},
        Case{QStringLiteral("Mosaico\t3×1"), "3", "1"},
        Case{QStringLiteral("Mosaico  1x5 extra"), "1", "5"}}) {
    // Each pass starts from 2 × 2, so a value left by the previous pick cannot pass for this
    // one's.
    c().set("mosaic_rows", QStringLiteral("2"));
    c().set("mosaic_cols", QStringLiteral("2"));
    // Folding first proves that the pick itself unfolds the section, even when its text holds no
    // usable grid.
    if (panel()->_mosaic_expanded) panel()->_toggle_mosaic();
    panel()->_on_graph_type_changed(k.text);
    EXPECT_TRUE(panel()->_mosaic_expanded) << k.text.toStdString();
    EXPECT_EQ(c().text("mosaic_rows"), k.rows) << k.text.toStdString();
    EXPECT_EQ(c().text("mosaic_cols"), k.cols) << k.text.toStdString();
  }
}

TEST_F(UiTest, PlotButtonStandsBelowTheShownTabsContent) {
  auto bottom_of_button = [this] {
    // Measured in the scrolled content's coordinates, so the result does not depend on the scroll
    // position.
    return panel()->plot_button->mapTo(panel()->widget(), QPoint(0, 0)).y() +
           panel()->plot_button->height();
  };
  open();
  settle();
  // On the graph tab the button is in view at the window's start size.
  EXPECT_LE(bottom_of_button(), panel()->viewport()->height());
  const int graph = bottom_of_button();
  panel()->tabs->setCurrentWidget(panel()->tab(QStringLiteral("Estilo")));
  settle();
  const int style = bottom_of_button();
  EXPECT_GT(style, graph);
  panel()->tabs->setCurrentWidget(panel()->tab(QStringLiteral("Gráfico")));
  settle();
  // The height follows the current tab, so the taller style tab must leave no gap behind.
  EXPECT_EQ(bottom_of_button(), graph);
  // Unfolding the mosaic section makes room for it.
  panel()->_toggle_mosaic();
  settle();
  EXPECT_GT(bottom_of_button(), graph);
  auto* box = panel()->findChild<QWidget*>(QStringLiteral("_mosaic_container"));
  // The container's bottom edge may touch the button's top edge but not pass it.
  EXPECT_LE(box->mapTo(panel()->widget(), QPoint(0, box->height())).y(),
            panel()->plot_button->mapTo(panel()->widget(), QPoint(0, 0)).y());
}

TEST_F(UiTest, PanelColumnIs330WideOnEveryTabWithNothingCut) {
  for (const char* mode : {"theoretical", "experimental"}) {
    win->show_home();
    open(mode);
    for (int i = 0; i < panel()->tabs->count(); ++i) {
      panel()->tabs->setCurrentIndex(i);
      settle();
      EXPECT_EQ(panel()->viewport()->width(), 330) << mode << " " << i;
      EXPECT_LE(panel()->widget()->width(), panel()->viewport()->width()) << mode << " " << i;
    }
  }
}

// Every text of the panel is shown whole: a label, check box or button narrower than its text
// would cut it.
TEST_F(UiTest, NoTextOfThePanelIsCut) {
  for (const char* mode : {"theoretical", "experimental"}) {
    win->show_home();
    open(mode);
    panel()->_toggle_mosaic();
    // The panel's tabs and the analysis tab's own sub-tabs.
    const QList<QTabWidget*> views = panel()->widget()->findChildren<QTabWidget*>();
    for (QTabWidget* view : views)
      for (int i = 0; i < view->count(); ++i) {
        view->setCurrentIndex(i);
        settle();
        for (QWidget* w : view->widget(i)->findChildren<QWidget*>()) {
          // Hidden widgets are skipped because a page's layout is dependable only while it is
          // shown.
          if (!w->isVisible() || w->objectName() == QStringLiteral("mosaic_hint")) continue;
          QStringList texts;
          int room = 0;
          if (auto* l = qobject_cast<QLabel*>(w); l && !l->wordWrap()) {
            // A label with line breaks needs room only for its longest line, so each line is
            // measured alone.
            texts = l->text().split(QLatin1Char('\n'));
            room = l->contentsRect().width();
          } else if (auto* b = qobject_cast<QAbstractButton*>(w)) {
            texts = {b->text()};
            room = b->width() - (qobject_cast<QCheckBox*>(w) ? 24 : 8);
          } else if (auto* cb = qobject_cast<QComboBox*>(w)) {
            // All choices are measured, not just the current one, since any may be picked later.
            for (int j = 0; j < cb->count(); ++j) texts << cb->itemText(j);
            room = cb->lineEdit() ? cb->lineEdit()->width() - 4 : cb->width() - 30;
          } else {
            continue;
          }
          for (const QString& t : texts)
            EXPECT_LE(w->fontMetrics().horizontalAdvance(t), room)
                << mode << " / " << view->tabText(i).toStdString() << ": " << t.toStdString();
        }
      }
  }
}

TEST_F(UiTest, CheckBoxSetFromTextFollowsTheReadersForm) {
  open();
  for (const auto& [text, ticked] :
       std::vector<std::pair<QString, bool>>{{QStringLiteral("1"), true},
                                             {QStringLiteral("0"), false},
                                             {QString(), false},
                                             {QStringLiteral("true"), true}}) {
    ASSERT_TRUE(c().set("fix_axis_window", text));
    // The second argument is the opposite of the expected state, so a reader that merely handed it
    // back would fail.
    EXPECT_EQ(c().checked("fix_axis_window", !ticked), ticked) << text.toStdString();
  }
}

}  // namespace
}  // namespace veltrano::testing
