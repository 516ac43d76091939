// The "Lente Térmica" page of the analysis tab: averaging of several thermal-lens files and of
// the cycles inside the open file. Controls only; the workspace wires the buttons.

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "ui/look.h"
#include "ui/sidebar_ui.h"

namespace veltrano {

// `initial` must be one of the four listed texts: "1" selects index 1, while any other finds index
// -1 and leaves the box without a choice. The box is editable, so a column beyond 3 can still be
// typed.
QComboBox* SidebarUI::_column_choice(QWidget* parent, const QString& initial) {
  auto* c = new QComboBox(parent);
  c->setEditable(true);
  c->setFont(look::ui_font(11));
  for (const char* v : {"0", "1", "2", "3"}) c->addItem(QString::fromLatin1(v));
  c->setCurrentIndex(c->findText(initial));
  c->setFixedWidth(55);
  return c;
}

// Puts both choices in one row and registers each under the name it is given, so several pages can
// use this with different names. X starts at "0" and Y at "1", two different columns.
void SidebarUI::_column_pair(QWidget* page, const std::string& x_name, const std::string& y_name) {
  auto* r = row(page, 12, 4);
  r->addWidget(look::label(page, QStringLiteral("Col X:"), look::ui_font(11)));
  r->addWidget(reg(x_name, _column_choice(page, QStringLiteral("0"))));
  r->addSpacing(10);
  r->addWidget(look::label(page, QStringLiteral("Col Y:"), look::ui_font(11)));
  r->addWidget(reg(y_name, _column_choice(page, QStringLiteral("1"))));
  r->addStretch(1);
}

// Returns the button unregistered and unplaced; the caller picks its name and its row.
QPushButton* SidebarUI::_clear_button(QWidget* page) {
  auto* b = new QPushButton(QStringLiteral("🗑  Limpar"), page);
  look::style_button(b, QStringLiteral("#5d6d7e"), QStringLiteral("#717d8a"), 6, 32,
                     look::ui_font(10));
  return b;
}

// The first section registers its own column pair, while the second, as its hint says, works with
// the columns chosen in the graph tab and so has no selectors here. Nothing on the page is
// connected in this method.
void SidebarUI::_build_thermal_lens_page(QWidget* p) {
  _section_header(p, QStringLiteral("Média — Lente Térmica"), TEAL, QStringLiteral("📊"));
  row(p, 12)->addWidget(hint(p,
                             QStringLiteral("Carregue vários arquivos TL e calcule a\n"
                                            "média ponto a ponto antes do ajuste."),
                             look::ui_font(10)));
  _column_pair(p, "tl_col_x", "tl_col_y");
  row(p, 8, 6)->addWidget(reg(
      "tl_add_file_btn",
      button(p, QStringLiteral("➕  Adicionar Arquivo TL"), TEAL, QStringLiteral("#1abc9c"), 32)));
  // The label starts with the text for no files; nothing here counts them, so whoever adds or
  // clears files has to rewrite it.
  row(p, 12, 4)->addWidget(
      reg("tl_files_label",
          look::label(p, QStringLiteral("0 arquivos carregados"), look::ui_font(10, true), TEAL)));
  row(p, 12, 4)->addWidget(
      reg("tl_show_std", check(p, QStringLiteral("Mostrar banda de incerteza (±σ)"), true)));
  auto* br = row(p, 8, 6);
  br->addWidget(
      reg("tl_average_btn", button(p, QStringLiteral("📊  Média e Plotar"), GREEN, GREEN_HOVER, 32)),
      1);
  br->addWidget(reg("tl_clear_btn", _clear_button(p)), 1);

  _section_header(p, QStringLiteral("Média Intra-Arquivo (ciclos)"), PURPLE, QStringLiteral("🔁"));
  row(p, 12)->addWidget(
      hint(p,
           QStringLiteral("Calcula a média dos ciclos periódicos\n"
                          "dentro do arquivo carregado (col X/Y da aba Gráfico)."),
           look::ui_font(10)));
  auto* nr = row(p, 12, 4);
  nr->addWidget(look::label(p, QStringLiteral("Nº de ciclos (vazio=auto):"), look::ui_font(11)));
  nr->addStretch(1);
  // Left empty on purpose: by the caption an empty entry means an automatic count. "auto" is just
  // the placeholder, so reading the text gives an empty string and not that word.
  nr->addWidget(
      reg("tl_n_cycles", entry(p, QStringLiteral("auto"), QString(), look::ui_font(11), 70)));
  row(p, 12, 4)->addWidget(reg(
      "tl_intra_normalize", check(p, QStringLiteral("Normalizar cada ciclo para [0, 1]"), true)));
  row(p, 8, 6)->addWidget(
      reg("tl_intra_btn",
          button(p, QStringLiteral("🔁  Média Intra-Arquivo (ciclos)"), PURPLE, PURPLE_HOVER, 34)));
}

}  // namespace veltrano
