// The workspace's keys and a text field's own: in a field, select all, copy, paste and undo are
// the field's; elsewhere (and for every other key) the program's shortcuts act.

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "ui_fixture.h"

namespace veltrano::testing {
namespace {

TEST_F(UiTest, InATextFieldItsOwnEditingKeysWinOverTheShortcuts) {
  open();
  set("expression_entry", QStringLiteral("sin(x)"));
  plot_click();
  ASSERT_EQ(lines().size(), 1u);
  auto* field = qobject_cast<QLineEdit*>(c().widget("expression_entry"));
  ASSERT_NE(field, nullptr);
  field->setFocus();
  field->setCursorPosition(field->text().size());
  // Ctrl+A selects the text: no overlay, no drawing, and typing replaces it.
  key(Qt::Key_A, Qt::ControlModifier, "expression_entry");
  EXPECT_FALSE(panel()->overlay_mode->isChecked());
  EXPECT_EQ(lines().size(), 1u);
  EXPECT_EQ(field->selectedText(), QStringLiteral("sin(x)"));
  QTest::keyClicks(field, QStringLiteral("cos(x)"));
  EXPECT_EQ(field->text(), QStringLiteral("cos(x)"));
  // Ctrl+Z undoes in the field; Ctrl+C and Ctrl+V copy and paste there.
  key(Qt::Key_Z, Qt::ControlModifier, "expression_entry");
  EXPECT_EQ(field->text(), QStringLiteral("sin(x)"));
  key(Qt::Key_A, Qt::ControlModifier, "expression_entry");
  key(Qt::Key_C, Qt::ControlModifier, "expression_entry");
  EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("sin(x)"));
  field->setCursorPosition(field->text().size());
  key(Qt::Key_V, Qt::ControlModifier, "expression_entry");
  EXPECT_EQ(field->text(), QStringLiteral("sin(x)sin(x)"));
  EXPECT_EQ(lines().size(), 1u);
  // The program's other keys still act from the field.
  set("expression_entry", QStringLiteral("x"));
  key(Qt::Key_G, Qt::ControlModifier, "expression_entry");
  EXPECT_EQ(lines().size(), 1u);
  EXPECT_EQ(lines()[0]->label(), "x");
  // From a button, Ctrl+A is the overlay's key.
  auto* button = c().get<QPushButton>("plot_button");
  button->setFocus();
  QTest::keyClick(button, Qt::Key_A, Qt::ControlModifier);
  settle();
  EXPECT_TRUE(panel()->overlay_mode->isChecked());
  EXPECT_EQ(lines().size(), 2u);
}

}  // namespace
}  // namespace veltrano::testing
