// The "Arquivo" tab: project file, export, the keyboard-shortcut help and the way home.

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/look.h"
#include "ui/sidebar_ui.h"

namespace veltrano {

// Stacks the project buttons, the export buttons, a shortcut table and the return button in one
// column. The add_button lambda makes the coloured action buttons and registers them by name; no
// click is connected here. The key combinations are plain text in captions and in the table, so
// changing a shortcut means editing the texts as well as the place that binds it.
void SidebarUI::_build_file_tab() {
  QWidget* t = tab(QStringLiteral("Arquivo"));
  auto* col = column(t);
  auto add_button = [&](const char* name, const QString& text, const char* color,
                        const char* hover) {
    // With 3 before and 3 after each button, two neighbours stand 6 apart, besides the spacing of
    // the column itself.
    col->addSpacing(3);
    auto* r = new QHBoxLayout;
    r->setContentsMargins(8, 0, 8, 0);
    r->addWidget(reg(name, button(t, text, color, hover, 34)));
    // The row layout was made without a parent; adding it hands it over to the column.
    col->addLayout(r);
    col->addSpacing(3);
  };

  _section_header(t, QStringLiteral("Projeto .vlp"), "#27ae60", QStringLiteral("💾"));
  add_button("save_proj_btn", QStringLiteral("💾  Salvar Projeto Como…"), "#27ae60", "#2ecc71");
  add_button("quick_save_btn", QStringLiteral("⚡  Salvar Rápido  (Ctrl+S)"), "#16a085", "#1abc9c");
  add_button("load_proj_btn", QStringLiteral("📂  Abrir Projeto  (Ctrl+O)"), "#3498db", "#2471a3");
  // The loaded tables inside the project, so that it can be mailed without its data files.
  row(t, 12, 4)->addWidget(
      reg("include_data", check(t, QStringLiteral("Incluir dados no projeto"), false)));

  _section_header(t, QStringLiteral("Exportar"), "#e67e22", QStringLiteral("📤"));
  add_button("export_png", QStringLiteral("🖼  Exportar PNG (300 DPI)  (Ctrl+P)"), "#e67e22",
             "#d35400");
  add_button("export_pdf", QStringLiteral("📄  Exportar PDF Vetorial  (Ctrl+E)"), "#e74c3c",
             "#c0392b");

  _section_header(t, QStringLiteral("Atalhos do Teclado"), "#7f8c8d", QStringLiteral("⌨"));
  // The arrows are lined up with spaces, so the table needs a fixed-pitch font and new lines
  // padded to the same column.
  auto* help = look::label(t,
                           QStringLiteral("Ctrl+G   →  Gerar gráfico\n"
                                          "Ctrl+A   →  Adicionar curva (overlay)\n"
                                          "Ctrl+M   →  Mosaico (expandir/gerar)\n"
                                          "Ctrl+S   →  Salvar rápido\n"
                                          "Ctrl+O   →  Abrir projeto\n"
                                          "Ctrl+P   →  Exportar PNG\n"
                                          "Ctrl+E   →  Exportar PDF\n"
                                          "Ctrl+T   →  Caixa de texto\n"
                                          "Ctrl+R   →  Seta\n"
                                          "Ctrl+L   →  Limpar tela\n"
                                          "Esc      →  Menu principal\n"
                                          "2×clique na curva  →  Mover curva\n"
                                          "Arrastar seta      →  Mover seta"),
                           look::code_font(10));
  // The label isn't registered with the other controls; the object name is what a search through
  // the widget tree can find it by.
  help->setObjectName(QStringLiteral("shortcut_help"));
  // Top alignment keeps the text beside its heading if the label is given more height than it
  // needs.
  help->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  col->addSpacing(6);
  auto* hr = new QHBoxLayout;
  hr->setContentsMargins(14, 0, 0, 0);
  hr->addWidget(help);
  col->addLayout(hr);
  col->addSpacing(6);

  _sep(t);
  // Registered first and placed in its row further down, because the outline style is applied in
  // between.
  auto* back = reg("back_btn", new QPushButton(QStringLiteral("⬅  Voltar ao Menu Principal"), t));
  look::style_outline_button(back, GRAY_SEP, DARK_BG, 2, 6, 36, look::ui_font(11, true));
  col->addSpacing(10);
  auto* br = new QHBoxLayout;
  br->setContentsMargins(8, 0, 8, 0);
  br->addWidget(back);
  col->addLayout(br);
  col->addSpacing(4);
}

}  // namespace veltrano
