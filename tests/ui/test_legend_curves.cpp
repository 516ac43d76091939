// The legend editor opened from the legend, and curves shifted up and down with the mouse.

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>

#include "annot_fixture.h"
#include "plot/colors.h"
#include "plot/legend.h"
#include "ui/legend_editor.h"

namespace veltrano::testing {
namespace {

class LegendTest : public AnnotTest {
 protected:
  // Two curves with the legend at the upper right.
  void two_curves() {
    open();
    set("expression_entry", QStringLiteral("sin(x); cos(x)"));
    set("legend_position", QStringLiteral("upper right"));
    plot_click();
  }
  plot::Legend& legend() const { return *fig().first_axes()->get_legend(); }
  QPointF on_legend() const { return legend().frame_rect().center(); }
};

TEST_F(LegendTest, OpensOnADoubleClickOrRightClickWithTheLegendsValues) {
  open();
  set("expression_entry", QStringLiteral("sin(x); cos(x)"));
  c().set("dark_mode", true);
  plot_click();
  // A single left click on the legend opens nothing.
  click(on_legend());
  EXPECT_EQ(dialogs.count(ScriptedDialogs::Kind::Editor), 0u);
  answer([&](QDialog& d) {
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Editar Legenda — VELTRANO"));
    EXPECT_EQ(d.size(), QSize(480, 620));
    EXPECT_EQ(find<QPlainTextEdit>(d, "entries_text")->toPlainText(),
              QStringLiteral("sin(x)\ncos(x)"));
    auto* font = find<StepSlider>(d, "fontsize_slider");
    EXPECT_EQ(font->steps(), 26);
    EXPECT_EQ(font->value_label()->text(), QString::number(int(legend().fontsize())));
    auto& ed = dynamic_cast<LegendEditor&>(d);
    EXPECT_EQ(ed._font_color, QStringLiteral("#ffffff"));
    EXPECT_EQ(ed._bg_color, QStringLiteral("#1a1a2e"));
    EXPECT_EQ(find<QComboBox>(d, "position_combo")->currentText(), QStringLiteral("best"));
    EXPECT_EQ(find<QComboBox>(d, "position_combo")->count(), 11);
    EXPECT_TRUE(find<QCheckBox>(d, "show_legend_cb")->isChecked());
  });
  double_click(on_legend());
  EXPECT_EQ(editors_shown("Editar Legenda — VELTRANO"), 1u);
  answer([](QDialog&) {});
  click(on_legend(), 3);
  EXPECT_EQ(editors_shown("Editar Legenda — VELTRANO"), 2u);
}

TEST_F(LegendTest, ApplyRenamesMovesRecoloursAndHidesAndTheNextDrawBuildsItAgain) {
  two_curves();
  dialogs.color_answers = {QStringLiteral("#aa0000"), QStringLiteral("#eeeeff")};
  answer([&](QDialog& d) {
    find<QPlainTextEdit>(d, "entries_text")->setPlainText(QStringLiteral("  seno  "));
    set_slider(d, "fontsize_slider", 16);
    press_button(d, "font_color_btn");
    press_button(d, "bg_color_btn");
    EXPECT_TRUE(find<QLabel>(d, "font_color_preview")->styleSheet().contains("#aa0000"));
    find<QComboBox>(d, "position_combo")->setCurrentText(QStringLiteral("center"));
    press_button(d, "apply_btn");
  });
  double_click(on_legend());
  EXPECT_EQ(legend().texts(), (std::vector<std::string>{"seno", ""}));
  EXPECT_EQ(legend().fontsize(), 16);
  EXPECT_EQ(plot::to_hex(legend().entries()[0].text_color), "#aa0000");
  EXPECT_EQ(plot::to_hex(legend().facecolor()), "#eeeeff");
  EXPECT_EQ(plot::to_hex(legend().edgecolor()), "#aa0000");
  EXPECT_EQ(legend().loc_name(), "center");
  EXPECT_TRUE(legend().pickable());
  // "center" is the middle of the axes.
  EXPECT_NEAR(legend().frame_rect().center().x(), fig().first_axes()->rect_pixels().center().x(),
              1.0);
  EXPECT_NEAR(legend().frame_rect().center().y(), fig().first_axes()->rect_pixels().center().y(),
              1.0);
  // The curves keep their own labels.
  EXPECT_EQ(lines()[1]->label(), "cos(x)");
  snap("annot_legend_edited.png");

  // Three lines for two curves: the third is ignored; then hidden.
  answer([&](QDialog& d) {
    find<QPlainTextEdit>(d, "entries_text")->setPlainText(QStringLiteral("a\n b \nc"));
    find<QCheckBox>(d, "show_legend_cb")->setChecked(false);
    press_button(d, "apply_btn");
  });
  double_click(on_legend());
  EXPECT_EQ(legend().texts(), (std::vector<std::string>{"a", "b"}));
  EXPECT_FALSE(legend().visible());
  key(Qt::Key_G);
  EXPECT_TRUE(legend().visible());
  EXPECT_EQ(legend().texts(), (std::vector<std::string>{"sin(x)", "cos(x)"}));
  EXPECT_EQ(legend().loc_name(), "upper right");

  // An emptied text area: two entries with empty labels.
  answer([&](QDialog& d) {
    find<QPlainTextEdit>(d, "entries_text")->setPlainText(QString());
    press_button(d, "apply_btn");
  });
  click(on_legend(), 3);
  EXPECT_EQ(legend().texts(), (std::vector<std::string>{"", ""}));
}

TEST_F(LegendTest, RemoveTakesTheLegendAwayAndOnAnAxesWithoutOneOnlyCloses) {
  two_curves();
  answer([&](QDialog& d) { press_button(d, "remove_btn"); });
  click(on_legend(), 3);
  auto ax = fig().first_axes();
  EXPECT_EQ(ax->get_legend(), nullptr);
  // The editor on an axes without a legend: the curves' labels, the defaults, and remove closes.
  LegendEditor ed(ax.get(), canvas(), dialogs);
  EXPECT_EQ(ed._font_color, QStringLiteral("black"));
  EXPECT_EQ(ed._bg_color, QStringLiteral("white"));
  EXPECT_EQ(find<QPlainTextEdit>(ed, "entries_text")->toPlainText(),
            QStringLiteral("sin(x)\ncos(x)"));
  EXPECT_EQ(find<StepSlider>(ed, "fontsize_slider")->value_f(), 11);
  EXPECT_FALSE(find<QCheckBox>(ed, "show_legend_cb")->isChecked());
  answer([&](QDialog& d) { press_button(d, "remove_btn"); });
  ed.run();
  EXPECT_EQ(ax->get_legend(), nullptr);
}

// ---------------------------------------------------------------- curves

class CurveTest : public AnnotTest {
 protected:
  void straight_line() {
    open();
    set("expression_entry", QStringLiteral("0.5*x"));
    plot_click();
  }
  double offset() const { return lines()[0]->ydata()[50] - 0.5 * lines()[0]->xdata()[50]; }
};

TEST_F(CurveTest, ADoubleClickPicksTheCurveUpItFollowsThePointerAndAClickPutsItDown) {
  straight_line();
  double_click(px(2, 1));
  ASSERT_TRUE(curves().active());
  EXPECT_EQ(canvas()->cursor().shape(), Qt::SizeAllCursor);
  move(px(2, 3));
  EXPECT_NEAR(offset(), 2, 1e-9);
  EXPECT_EQ(lines()[0]->xdata()[0], -10);  // x never changes
  // A right click doesn't put it down.
  click(px(2, 3), 3);
  EXPECT_TRUE(curves().active());
  // Out of the axes and back: it goes on from the pointer's new height.
  move(QPointF(2, 2));
  EXPECT_NEAR(offset(), 2, 1e-9);
  move(px(0, 1.5));
  EXPECT_NEAR(offset(), 0.5, 1e-9);
  snap("annot_curve_dragged.png");
  click(px(0, 1.5));
  EXPECT_FALSE(curves().active());
  EXPECT_EQ(canvas()->cursor().shape(), Qt::ArrowCursor);
  move(px(0, 4));
  EXPECT_NEAR(offset(), 0.5, 1e-9);
  // The next drawing shows the computed curve.
  key(Qt::Key_G);
  EXPECT_NEAR(offset(), 0, 1e-12);
}

TEST_F(CurveTest, TheToleranceIsEightPointsAndTheDataValuesAreUntouched) {
  straight_line();
  const QPointF on = px(2, 1);
  const double pt = fig().dpi() / 72.0;
  // Straight down from the line: the distance to it is the vertical gap times cos(atan(slope)).
  const auto ax = fig().first_axes();
  const QPointF a = px(0, 0), b = px(4, 2);
  const double cosang = std::abs(b.x() - a.x()) / std::hypot(b.x() - a.x(), b.y() - a.y());
  double_click(on + QPointF(0, 10 * pt / cosang));
  EXPECT_FALSE(curves().active());
  double_click(on + QPointF(0, 6 * pt / cosang));
  EXPECT_TRUE(curves().active());
  // Esc puts a held curve down and keeps the environment.
  key(Qt::Key_Escape, Qt::NoModifier);
  EXPECT_FALSE(curves().active());
  EXPECT_NE(win->workspace(), nullptr);
}

// A figure with a text box over a curve: the double-click opens the box, not the curve.
TEST_F(CurveTest, ABoxOverACurveTakesTheDoubleClick) {
  straight_line();
  key(Qt::Key_T);
  answer([](QDialog&) {});
  double_click(frac_px(0.5, 0.5));
  EXPECT_EQ(editors_shown("Editar Caixa de Texto"), 1u);
  EXPECT_FALSE(curves().active());
}

}  // namespace
}  // namespace veltrano::testing
