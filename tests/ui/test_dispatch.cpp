// The draw dispatcher's redraws and the choice of axes for the next theoretical drawing.

#include "plot/widgets/figure_canvas.h"
#include "support/draw_count.h"
#include "ui_fixture.h"

namespace veltrano::testing {
namespace {

TEST_F(UiTest, ADrawRedrawsTheCanvasOnceAndAFailedOneNotAtAll) {
  open();
  const int start = test_support::draw_count(*ws()->canvas);
  plot_click();
  EXPECT_EQ(test_support::draw_count(*ws()->canvas), start + 1);
  set("expression_entry", QStringLiteral("sin("));
  plot_click();
  ASSERT_NE(dialogs.last_message(), nullptr);
  EXPECT_EQ(dialogs.last_message()->title, QStringLiteral("Erro na Plotagem"));
  EXPECT_EQ(test_support::draw_count(*ws()->canvas), start + 1);
  // The warnings of an empty figure draw nothing either.
  key(Qt::Key_L);
  EXPECT_EQ(test_support::draw_count(*ws()->canvas), start + 2);
  key(Qt::Key_T);
  key(Qt::Key_R);
  EXPECT_EQ(test_support::draw_count(*ws()->canvas), start + 2);
}

TEST_F(UiTest, AxesAreReusedOnlyInOverlayAndForTheSameKind) {
  open();
  auto first = ws()->_get_or_create_ax(false, false, true);  // empty figure: a new one
  ASSERT_EQ(fig().axes().size(), 1u);
  EXPECT_EQ(ws()->_get_or_create_ax(false, false, true), first);
  EXPECT_EQ(fig().axes().size(), 1u);
  // Without overlay every call adds a fresh axes over the whole figure.
  EXPECT_NE(ws()->_get_or_create_ax(false, false, false), first);
  EXPECT_EQ(fig().axes().size(), 2u);
  // Overlay with another kind keeps the old axes under the new one.
  for (const auto& [needs_3d, needs_polar] : {std::pair{true, false}, std::pair{false, true}}) {
    auto ax = ws()->_get_or_create_ax(needs_3d, needs_polar, true);
    EXPECT_NE(ax, first);
    EXPECT_EQ(fig().first_axes(), first);
  }
  EXPECT_EQ(fig().axes().size(), 4u);
}

// The buttons of both panels and the dialog each one opens on an empty figure.
TEST_F(UiTest, ButtonsOfBothPanelsRunTheirOperations) {
  struct Row {
    const char* button;
    ScriptedDialogs::Kind kind;
    const char* title;
  };
  using K = ScriptedDialogs::Kind;
  for (const char* mode : {"theoretical", "experimental"}) {
    win->show_home();
    open(mode);
    for (const Row& r :
         {Row{"export_png", K::SaveFile, "Exportar PNG"},
          Row{"export_pdf", K::SaveFile, "Exportar PDF"},
          Row{"save_proj_btn", K::SaveFile, "Salvar Projeto"},
          Row{"load_proj_btn", K::OpenFile, "Abrir Projeto"},
          Row{"quick_save_btn", K::SaveFile, "Salvar Projeto"},
          Row{"add_textbox_btn", K::Warning, "Aviso"}, Row{"add_arrow_btn", K::Warning, "Aviso"}}) {
      dialogs.clear();
      auto* b = c().get<QPushButton>(r.button);
      ASSERT_NE(b, nullptr) << mode << " " << r.button;
      b->click();
      settle();
      ASSERT_EQ(dialogs.shown.size(), 1u) << mode << " " << r.button;
      EXPECT_EQ(dialogs.shown[0].kind, r.kind) << mode << " " << r.button;
      EXPECT_EQ(dialogs.shown[0].title, QString::fromUtf8(r.title)) << mode << " " << r.button;
    }
  }
}

}  // namespace
}  // namespace veltrano::testing
