// Text boxes on the canvas: adding, dragging, editing and deleting, and their place after a
// redraw (also on a colour bar and on the panels of a grid).

#include <QLabel>
#include <QPlainTextEdit>

#include "annot_fixture.h"
#include "plot/colorbar.h"
#include "plot/colormap.h"
#include "plot/colors.h"

namespace veltrano::testing {
namespace {

using Kind = ScriptedDialogs::Kind;

TEST_F(AnnotTest, CtrlTOnAnEmptyFigureWarnsAndANewBoxStandsInTheMiddleOfTheLastAxes) {
  open();
  key(Qt::Key_T);
  ASSERT_NE(dialogs.last_message(), nullptr);
  EXPECT_EQ(dialogs.last_message()->kind, Kind::Warning);
  EXPECT_EQ(dialogs.last_message()->title, QStringLiteral("Aviso"));
  EXPECT_EQ(dialogs.last_message()->text, QStringLiteral("Gere um gráfico primeiro."));
  EXPECT_TRUE(texts().boxes.empty());

  plot_click();
  dialogs.clear();
  c().get<QPushButton>("add_textbox_btn")->click();
  EXPECT_TRUE(dialogs.shown.empty());
  ASSERT_EQ(texts().boxes.size(), 1u);
  const TextBoxData& b = *texts().boxes[0];
  EXPECT_EQ(b.content, "Anotação");
  EXPECT_EQ(b.x, 0.5);
  EXPECT_EQ(b.y, 0.5);
  ASSERT_NE(b.artist, nullptr);
  const plot::Text& t = *b.artist;
  EXPECT_EQ(t.axes(), fig().last_axes().get());
  EXPECT_EQ(t.coords(), plot::Coords::AxesFraction);
  EXPECT_EQ(t.text(), "Anotação");
  EXPECT_EQ(t.fontsize(), 12);
  EXPECT_EQ(plot::to_hex(t.color()), "#000000");
  EXPECT_EQ(t.ha(), plot::HAlign::Center);
  EXPECT_EQ(t.va(), plot::VAlign::Center);
  EXPECT_EQ(t.zorder(), 200);
  ASSERT_TRUE(t.bbox());
  EXPECT_TRUE(t.bbox()->rounded);
  EXPECT_EQ(t.bbox()->pad, 0.5);
  EXPECT_EQ(t.bbox()->facecolor, "white");
  EXPECT_EQ(t.bbox()->edgecolor, "gray");
  EXPECT_EQ(t.bbox()->linewidth, 1.5);
  EXPECT_EQ(t.bbox()->alpha, 0.7);
  // Centred on the middle of the plotting area.
  const QRectF r = fig().last_axes()->rect_pixels();
  const auto ext = t.extent();
  ASSERT_TRUE(ext);
  EXPECT_NEAR(ext->center().x(), r.center().x(), 1.0);
  EXPECT_NEAR(ext->center().y(), r.center().y(), 1.0);
  EXPECT_TRUE(canvas()->draw_pending());
  snap("annot_text_box_new.png");
}

TEST_F(AnnotTest, DraggingMovesTheCentreToThePointerAndTheLaterOfTwoBoxesIsHit) {
  open();
  plot_click();
  key(Qt::Key_T);
  key(Qt::Key_T);
  auto first = texts().boxes[0], second = texts().boxes[1];
  second->artist->set_position(QPointF(0.52, 0.5));
  second->x = 0.52;
  // Pressed near a corner of the top box: at the first motion its centre jumps to the pointer.
  const QRectF box = *second->artist->extent();
  const QPointF corner = box.topLeft() + QPointF(3, 3);
  press(corner);
  EXPECT_EQ(canvas()->grabber(), &texts());
  EXPECT_EQ(canvas()->cursor().shape(), Qt::SizeAllCursor);
  move(corner, 1);
  const QPointF f = fig().first_axes()->from_pixels(corner, plot::Coords::AxesFraction);
  EXPECT_NEAR(second->x, f.x(), 1e-9);
  EXPECT_NEAR(second->y, f.y(), 1e-9);
  move(frac_px(0.2, 0.3), 1);
  release(frac_px(0.2, 0.3));
  EXPECT_NEAR(second->x, 0.2, 1e-9);
  EXPECT_NEAR(second->y, 0.3, 1e-9);
  EXPECT_EQ(second->artist->position(), QPointF(second->x, second->y));
  EXPECT_EQ(first->x, 0.5);
  EXPECT_EQ(canvas()->grabber(), nullptr);
  // Motion after the release moves nothing.
  move(frac_px(0.9, 0.9));
  EXPECT_NEAR(second->x, 0.2, 1e-9);
  // A drag leaving the axes leaves the box at its last place; Esc during a drag puts it back.
  press(frac_px(0.2, 0.3));
  move(QPointF(2, 2), 1);
  EXPECT_NEAR(second->x, 0.2, 1e-9);
  move(frac_px(0.7, 0.7), 1);
  EXPECT_NEAR(second->x, 0.7, 1e-9);
  key(Qt::Key_Escape, Qt::NoModifier);
  EXPECT_NEAR(second->x, 0.2, 1e-9);
  EXPECT_NE(win->workspace(), nullptr);  // Esc ended the drag, not the environment
  snap("annot_text_box_dragged.png");
}

TEST_F(AnnotTest, TheEditorAppliesItsFieldsAndColoursReachTheRecordAtOnce) {
  open();
  plot_click();
  key(Qt::Key_T);
  auto box = texts().boxes[0];
  const QPointF centre = frac_px(0.5, 0.5);

  // A right double-click does nothing; the left one opens the editor.
  double_click(centre, 3);
  EXPECT_EQ(dialogs.count(Kind::Editor), 0u);

  dialogs.color_answers = {QStringLiteral("#123456"), std::nullopt};
  answer([&](QDialog& d) {
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Editar Caixa de Texto"));
    EXPECT_EQ(d.size(), QSize(480, 600));
    EXPECT_TRUE(d.isModal());
    auto* text = find<QPlainTextEdit>(d, "content_text");
    EXPECT_EQ(text->toPlainText(), QStringLiteral("Anotação"));
    auto* font = find<StepSlider>(d, "fontsize_slider");
    EXPECT_EQ(font->from(), 6);
    EXPECT_EQ(font->to(), 40);
    EXPECT_EQ(font->steps(), 34);
    EXPECT_EQ(font->value_label()->text(), QStringLiteral("12"));
    EXPECT_EQ(find<StepSlider>(d, "rotation_slider")->steps(), 360);
    EXPECT_EQ(find<StepSlider>(d, "bg_alpha_slider")->steps(), 20);
    EXPECT_EQ(find<StepSlider>(d, "bg_alpha_slider")->value_f(), 0.7);
    EXPECT_NEAR(find<StepSlider>(d, "border_alpha_slider")->value_f(), 0.9, 1e-12);
    text->setPlainText(QStringLiteral("\n  E = mc²\n  segunda linha \n"));
    set_slider(d, "fontsize_slider", 20);
    EXPECT_EQ(font->value_label()->text(), QStringLiteral("20"));
    set_slider(d, "rotation_slider", 45);
    set_slider(d, "bg_alpha_slider", 0.5);
    set_slider(d, "border_alpha_slider", 0.05);
    press_button(d, "text_color_btn");    // chosen
    press_button(d, "border_color_btn");  // cancelled
    EXPECT_EQ(box->text_color, "#123456");
    press_button(d, "apply_btn");
  });
  double_click(centre);
  EXPECT_EQ(editors_shown("Editar Caixa de Texto"), 1u);
  ASSERT_EQ(dialogs.count(Kind::Color), 2u);
  EXPECT_EQ(dialogs.shown[dialogs.shown.size() - 3].kind, Kind::Editor);
  EXPECT_EQ(dialogs.shown[dialogs.shown.size() - 2].title, QStringLiteral("Cor do Texto"));
  EXPECT_EQ(dialogs.shown[dialogs.shown.size() - 2].text, QStringLiteral("#000000"));
  EXPECT_EQ(dialogs.shown.back().title, QStringLiteral("Cor da Borda"));
  EXPECT_EQ(dialogs.shown.back().text, QStringLiteral("#808080"));
  EXPECT_EQ(box->content, "E = mc²\n  segunda linha");
  EXPECT_EQ(box->fontsize, 20);
  EXPECT_EQ(box->rotation, 45);
  EXPECT_EQ(box->bg_alpha, 0.5);
  EXPECT_EQ(box->border_alpha, 0.05);
  EXPECT_EQ(box->border_color, "gray");
  // The drawn box changed in place.
  const plot::Text& t = *box->artist;
  EXPECT_EQ(t.text(), box->content);
  EXPECT_EQ(t.fontsize(), 20);
  EXPECT_EQ(t.rotation(), 45);
  EXPECT_EQ(plot::to_hex(t.color()), "#123456");
  EXPECT_EQ(t.bbox()->alpha, 0.5);
  EXPECT_EQ(t.bbox()->edgecolor, "none");
  EXPECT_EQ(t.bbox()->linewidth, 0);
  EXPECT_EQ(box->x, 0.5);  // the double-click's own presses moved nothing
  snap("annot_text_box_edited.png");

  // Closing by the frame keeps a chosen colour in the record but applies nothing else.
  dialogs.color_answers = {QStringLiteral("#00aa00")};
  answer([&](QDialog& d) {
    find<QPlainTextEdit>(d, "content_text")->setPlainText(QStringLiteral("ignorado"));
    press_button(d, "border_color_btn");
  });
  double_click(centre);
  EXPECT_EQ(box->content, "E = mc²\n  segunda linha");
  EXPECT_EQ(box->border_color, "#00aa00");
}

// The border switch and the opacity of the whole box.
struct BorderCase {
  double border_alpha, bg_alpha;
  bool border;
};
class BorderSwitch : public AnnotTest, public ::testing::WithParamInterface<BorderCase> {};

TEST_P(BorderSwitch, BorderAboveFiveHundredthsAndOpacityOfTheWholeBox) {
  open();
  plot_click();
  key(Qt::Key_T);
  auto box = texts().boxes[0];
  answer([&](QDialog& d) {
    set_slider(d, "border_alpha_slider", GetParam().border_alpha);
    set_slider(d, "bg_alpha_slider", GetParam().bg_alpha);
    press_button(d, "apply_btn");
  });
  double_click(frac_px(0.5, 0.5));
  const auto bb = *box->artist->bbox();  // a copy: the redraw below replaces the artist
  EXPECT_EQ(bb.edgecolor, GetParam().border ? "gray" : "none");
  EXPECT_EQ(bb.linewidth, GetParam().border ? 1.5 : 0);
  EXPECT_EQ(bb.alpha, GetParam().bg_alpha);
  // Drawn again from the record, the box looks the same.
  key(Qt::Key_G);
  EXPECT_EQ(box->artist->bbox()->edgecolor, bb.edgecolor);
  EXPECT_EQ(box->artist->bbox()->alpha, GetParam().bg_alpha);
}

INSTANTIATE_TEST_SUITE_P(
    Boxes, BorderSwitch,
    ::testing::Values(BorderCase{0, 0.7, false}, BorderCase{0.05, 0.7, false},
                      BorderCase{0.1, 0.7, true}, BorderCase{0.5, 1.0, true},
                      BorderCase{1.0, 1.0, true}, BorderCase{1.0, 0, true}),
    [](const auto& info) {
      return "border" +
             std::to_string(static_cast<int>(std::lround(info.param.border_alpha * 100))) + "_bg" +
             std::to_string(static_cast<int>(std::lround(info.param.bg_alpha * 100)));
    });

TEST_F(AnnotTest, BoxesKeepTheirPlaceAcrossRedrawsAndADeletedOneStaysGone) {
  open();
  plot_click();
  key(Qt::Key_T);
  key(Qt::Key_T);
  auto keep = texts().boxes[0], gone = texts().boxes[1];
  press(frac_px(0.5, 0.5));
  move(frac_px(0.25, 0.75), 1);
  release(frac_px(0.25, 0.75));
  ASSERT_NEAR(gone->x, 0.25, 1e-9);

  // New limits: the boxes stay at the same place of the plotting area.
  set("xmin", QStringLiteral("-50"));
  set("xmax", QStringLiteral("3"));
  key(Qt::Key_G);
  ASSERT_EQ(texts().boxes.size(), 2u);
  EXPECT_EQ(keep->artist->axes(), fig().first_axes().get());
  EXPECT_EQ(gone->artist->axes(), fig().first_axes().get());
  EXPECT_EQ(gone->artist->position(), QPointF(gone->x, gone->y));
  const QRectF ext = *gone->artist->extent();
  EXPECT_NEAR(ext.center().x(), frac_px(0.25, 0.75).x(), 1.0);

  // An empty text is a box with an empty text; delete takes it out for good.
  answer([&](QDialog& d) {
    find<QPlainTextEdit>(d, "content_text")->setPlainText(QStringLiteral("   \n"));
    press_button(d, "apply_btn");
  });
  double_click(frac_px(0.25, 0.75));
  EXPECT_EQ(gone->content, "");
  answer([&](QDialog& d) { press_button(d, "delete_btn"); });
  double_click(frac_px(0.5, 0.5));
  ASSERT_EQ(texts().boxes.size(), 1u);
  EXPECT_EQ(texts().boxes[0], gone);
  EXPECT_EQ(keep->artist->axes(), nullptr);
  key(Qt::Key_G);
  EXPECT_EQ(texts().boxes.size(), 1u);
  EXPECT_EQ(fig().first_axes()->texts().size(), 1u);

  // Ctrl+L forgets every box.
  key(Qt::Key_L);
  EXPECT_TRUE(texts().boxes.empty());
  key(Qt::Key_G);
  EXPECT_TRUE(fig().first_axes()->texts().empty());
}

TEST_F(AnnotTest, ABoxOnAColourBarOrAGridPanelStaysThereAfterARedraw) {
  open();
  // A figure of two panels, the second with a colour bar: the last axes is the colour bar.
  auto build = [&] {
    fig().clear();
    auto panels = fig().subplots(1, 2);
    plot::plot(*panels[0], Eigen::ArrayXd::LinSpaced(5, 0, 4), Eigen::ArrayXd::LinSpaced(5, 0, 4));
    plot::colorbar(*panels[1], plot::make_mapping(nullptr, "viridis", 0.0, 1.0, nullptr, 0));
    return panels;
  };
  auto panels = build();
  ASSERT_EQ(fig().axes().size(), 3u);
  key(Qt::Key_T);
  auto on_bar = texts().boxes[0];
  EXPECT_EQ(on_bar->artist->axes()->name(), "colorbar");
  // A second box dragged onto the second panel goes onto that panel.
  key(Qt::Key_T);
  auto on_panel = texts().boxes[1];
  on_panel->artist->set_position(QPointF(0.5, 0.9));
  on_panel->y = 0.9;
  const QPointF target = frac_px(0.3, 0.4, panels[1].get());
  press(frac_px(0.5, 0.9, fig().axes()[2].get()));
  move(target, 1);
  release(target);
  EXPECT_EQ(on_panel->artist->axes(), panels[1].get());
  EXPECT_NEAR(on_panel->x, 0.3, 1e-9);
  EXPECT_NEAR(on_panel->y, 0.4, 1e-9);

  panels = build();
  ws()->_render_annotations(fig().first_axes().get());
  EXPECT_EQ(on_bar->artist->axes(), fig().axes()[2].get());
  EXPECT_EQ(on_panel->artist->axes(), panels[1].get());
  snap("annot_text_box_colorbar_panel.png");
  // Drawn on a figure without those axes, the boxes go to the styled axes.
  key(Qt::Key_G);
  EXPECT_EQ(on_bar->artist->axes(), fig().first_axes().get());
  EXPECT_EQ(on_panel->artist->axes(), fig().first_axes().get());
}

TEST_F(AnnotTest, TheToolbarsPanKeepsItsClickOverABox) {
  open();
  plot_click();
  key(Qt::Key_T);
  ws()->toolbar->pan();
  const auto before = fig().first_axes()->get_xlim();
  press(frac_px(0.5, 0.5));
  EXPECT_EQ(canvas()->grabber(), ws()->toolbar->pan_tool());
  move(frac_px(0.3, 0.5), 1);
  release(frac_px(0.3, 0.5));
  EXPECT_EQ(texts().boxes[0]->x, 0.5);
  EXPECT_NE(fig().first_axes()->get_xlim(), before);
}

}  // namespace
}  // namespace veltrano::testing
