// The experimental content of the "Gráfico" tab: data file, columns, and the look of the data
// curve. The buttons get their commands from the workspace.

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <cmath>

#include "ui/dialogs.h"
#include "ui/look.h"
#include "ui/menu_ui.h"
#include "ui/sidebar_ui.h"

namespace veltrano {

// The glyphs are part of the item text, so code that compares the current text must allow for
// them. `combo` starts on the first entry, the solid line.
const std::vector<std::string> SidebarUI::LINE_STYLES = {"Contínua   ────", "Tracejada  ─ ─ ─",
                                                         "Pontilhada ·····", "Traço-Ponto ─·─·",
                                                         "Sem linha (pontos)"};

// The first entry, no marker, is the starting choice. The two triangles differ in their glyph
// alone, so the word before it isn't enough to tell them apart.
const std::vector<std::string> SidebarUI::MARKERS = {
    "Nenhum",     "Círculo  ●", "Quadrado ■", "Triângulo ▲", "Triângulo ▼",
    "Diamante ◆", "Cruz     +", "X        ✕", "Estrela  ★",  "Ponto    •"};

namespace {

// A width of 0 leaves the box free to fill its row. The first item becomes current; with an empty
// list there is no item to select and the index stays at -1.
QComboBox* combo(QWidget* parent, const std::vector<std::string>& items, int size, int width = 0) {
  auto* c = new QComboBox(parent);
  c->setEditable(true);
  c->setFont(look::ui_font(size));
  for (const auto& i : items) c->addItem(QString::fromStdString(i));
  c->setCurrentIndex(0);
  if (width > 0) c->setFixedWidth(width);
  return c;
}

}  // namespace

// Rows follow the order of the calls. Apart from the colour picker, no button is connected here.
void SidebarUI::_build_graph_tab_experimental(QWidget* t) {
  _section_header(t, QStringLiteral("Arquivo de Dados"), ACCENT, QStringLiteral("📂"));
  auto* file = reg("file_label", look::label(t, QStringLiteral("Nenhum arquivo carregado"),
                                             look::ui_font(10), QStringLiteral("gray")));
  file->setWordWrap(true);
  // Together with the wrapping this caps the label, so a long file name grows downwards instead of
  // widening the page.
  file->setMaximumWidth(270);
  file->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  row(t, 12)->addWidget(file);
  row(t, 8, 4)->addWidget(
      reg("load_data_btn",
          button(t, QStringLiteral("📂  Abrir Arquivo de Dados"), ACCENT, ACCENT_HOVER, 34)));

  _section_header(t, QStringLiteral("Colunas"), GREEN, QStringLiteral("🗂"));
  auto* cols = row(t, 12);
  // Both selectors start with "--" as their single choice, and no column names are filled in here.
  for (const auto& [name, attr] :
       {std::pair{"X:", "col_x_selector"}, std::pair{"Y:", "col_y_selector"}}) {
    auto* l = look::label(t, QString::fromLatin1(name), look::ui_font(12, true), ACCENT);
    l->setFixedWidth(22);
    cols->addWidget(l);
    cols->addWidget(reg(attr, combo(t, {"--"}, 11, 120)));
  }
  cols->addStretch(1);
  row(t, 12, 4)->addWidget(look::label(t, QStringLiteral("Rótulo da curva:"), look::ui_font(11)));
  row(t, 12, 2)->addWidget(reg("legend_label", entry(t, QStringLiteral("Ex: Amostra 1"),
                                                     QStringLiteral("Dados"), look::ui_font(11))));

  _section_header(t, QStringLiteral("Formato da Curva"), ORANGE, QStringLiteral("🎨"));
  row(t, 12)->addWidget(look::label(t, QStringLiteral("Estilo de linha:"), look::ui_font(11)));
  row(t, 12, 2)->addWidget(reg("exp_line_style", combo(t, LINE_STYLES, 11)));
  row(t, 12, 4)->addWidget(look::label(t, QStringLiteral("Marcador:"), look::ui_font(11)));
  row(t, 12, 2)->addWidget(reg("exp_marker", combo(t, MARKERS, 11)));
  // From 2 to 20 in 18 steps makes 1 pt a step. The formatter cuts the fraction off rather than
  // rounding, so 6.9 would show as "6 pt". The unit argument stays empty because it counts only
  // when no formatter is given.
  reg("exp_marker_size",
      _slider_row(t, QStringLiteral("Tamanho do marcador"), 2, 20, 18, 6, {}, [](double v) {
        return QString::number(static_cast<long long>(std::trunc(v))) + QStringLiteral(" pt");
      }).first);
  row(t, 12, 4)->addWidget(
      look::label(t, QStringLiteral("Cor da curva (nome ou #hex):"), look::ui_font(11)));
  auto* cr = row(t, 12, 2);
  cr->addWidget(reg("exp_color_entry", entry(t, QStringLiteral("auto (paleta)"), QString(),
                                             look::code_font(11), 170)));
  auto* pick = new QPushButton(QStringLiteral("🎨"), t);
  look::style_button(pick, DARK_BG, GRAY_SEP, 6, 30, look::ui_font(11));
  pick->setFixedWidth(40);
  reg("exp_color_btn", pick);
  connect(pick, &QPushButton::clicked, this, [this] { _pick_exp_color(); });
  cr->addWidget(pick);
  cr->addStretch(1);

  _section_header(t, QStringLiteral("Cálculos Rápidos"), PURPLE, QStringLiteral("⚡"));
  row(t, 8)->addWidget(
      reg("calc_integral_btn_graph",
          button(t, QStringLiteral("∫  Calcular Área Total"), PURPLE, PURPLE_HOVER, 32)));
}

// The dialog gets the entry's current text as its starting colour. An empty result leaves the
// entry as it was; a chosen colour replaces the whole text. Without a main menu there is no dialog
// to ask, so the call does nothing.
void SidebarUI::_pick_exp_color() {
  if (!app_) return;
  const auto c = app_->dialogs().choose_color(this, QStringLiteral("Cor da Curva Experimental"),
                                              controls_.qtext("exp_color_entry"));
  if (c) controls_.set("exp_color_entry", *c);
}

}  // namespace veltrano
