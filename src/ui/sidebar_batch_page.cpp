// The "Lote" page of the analysis tab: the batch of samples, its fit and parameter table (with
// its exports), the calibration line and the stacked spectra. Controls only; the workspace
// wires the buttons.

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <tuple>

#include "ui/look.h"
#include "ui/sidebar_ui.h"

namespace veltrano {

// Lays out the batch page from top to bottom in the body it is given: samples, table options, fit
// and exports, then the calibration curve and the spectra comparison. Three local lambdas cover
// the repeated shapes (captioned field, captioned choice, centred heading), and the other rows are
// written out. The fields are registered by name and connected to nothing here, so the names are
// the contract with the code that reads them. The caller adds the closing stretch and sets the
// page height afterwards, so new rows belong inside this method.
void SidebarUI::_build_batch_page(QWidget* p) {
  const QFont caption = look::ui_font(10);
  // Puts the caption on one row and the field on the next. The field starts empty: the example is
  // only a placeholder, so an untouched field yields an empty text and not the example.
  const auto captioned_entry = [&](const QString& text, const std::string& name,
                                   const QString& placeholder) {
    row(p, 12, 6)->addWidget(look::label(p, text, caption));
    row(p, 12, 2)->addWidget(reg(name, entry(p, placeholder, QString(), look::code_font(11))));
  };
  const auto choice = [&](const QString& text, const std::string& name, const QStringList& items) {
    auto* r = row(p, 12, 4);
    r->addWidget(look::label(p, text, look::ui_font(11)));
    // A plain, non-editable box: its text is one of the given items, and the first one added
    // becomes the selection at start.
    auto* box = new QComboBox(p);
    box->setFont(look::ui_font(10));
    box->addItems(items);
    r->addWidget(reg(name, box), 1);
  };
  const auto centred = [&](const QString& text, const QString& color) {
    auto* l = look::label(p, text, look::ui_font(10, true), color);
    l->setAlignment(Qt::AlignCenter);
    row(p, 12, 10)->addWidget(l);
  };

  _sep(p);
  _section_header(p, QStringLiteral("Resultados Complexos (Lote)"), ORANGE, QStringLiteral("🧪"));
  row(p, 12)->addWidget(hint(p,
                             QStringLiteral("Carregue VÁRIAS amostras, ajuste todas de uma vez\n"
                                            "e gere: tabela de parâmetros, curva de calibração\n"
                                            "e comparação de espectros (estilo artigo)."),
                             look::ui_font(10)));
  _column_pair(p, "batch_col_x", "batch_col_y");
  auto* ar = row(p, 8, 6);
  ar->addWidget(reg("batch_add_btn", button(p, QStringLiteral("➕  Adicionar Amostra(s)"), ORANGE,
                                            QStringLiteral("#d35400"), 32)),
                1);
  ar->addWidget(reg("batch_clear_btn", _clear_button(p)), 1);
  row(p, 12, 4)->addWidget(
      reg("batch_files_label",
          look::label(p, QStringLiteral("0 amostra(s) no lote"), look::ui_font(10, true), ORANGE)));

  captioned_entry(QStringLiteral("Parâmetros na tabela (ex.: θ,tc — vazio=todos):"),
                  "batch_param_keys", QStringLiteral("θ, tc"));
  captioned_entry(QStringLiteral("Escala de exibição (ex.: θ:10):"), "batch_param_scale",
                  QStringLiteral("θ:10"));
  captioned_entry(QStringLiteral("Raio do feixe wₑ [m] p/ Difusividade (opcional):"),
                  "batch_beam_radius", QStringLiteral("ex.: 35e-6"));
  row(p, 12, 6)->addWidget(reg(
      "batch_avg_cycles", check(p, QStringLiteral("Média das quedas (ciclos do chopper)"), false)));
  auto* nr = row(p, 12, 4);
  nr->addWidget(look::label(p, QStringLiteral("Nº de quedas (vazio=todas):"), caption));
  nr->addStretch(1);
  // "auto" is a placeholder too. The field starts empty, which its caption defines as all the
  // drops.
  nr->addWidget(
      reg("batch_n_cycles", entry(p, QStringLiteral("auto"), QString(), look::code_font(11), 70)));

  row(p, 12, 6)->addWidget(
      look::label(p, QStringLiteral("Geometria Shen Completo  (m, M, V):"), caption));
  auto* gr = row(p, 12, 2);
  // Each tuple gives the starting text before the placeholder, while entry() takes them the other
  // way round, hence the swap in the call below. For M the text is empty and "=m" shows as the
  // placeholder; m and V start with 1.0 and 1.5 and no placeholder. The names batch_geo_m and
  // batch_geo_M differ only in case, so the case has to be kept.
  for (const auto& [cap, name, text, placeholder] :
       {std::tuple{"m", "batch_geo_m", "1.0", ""}, std::tuple{"M", "batch_geo_M", "", "=m"},
        std::tuple{"V", "batch_geo_V", "1.5", ""}}) {
    gr->addWidget(look::label(p, QString::fromLatin1(cap), look::ui_font(11)));
    gr->addWidget(reg(name, entry(p, QString::fromUtf8(placeholder), QString::fromUtf8(text),
                                  look::code_font(11), 55)));
    gr->addSpacing(4);
  }
  // Keeps the three narrow fields together at the left.
  gr->addStretch(1);
  row(p, 12, 6)->addWidget(
      reg("batch_square", check(p, QStringLiteral("Painel quadrado (proporção 1:1)"), false)));
  row(p, 8, 6)->addWidget(reg("batch_fit_btn", button(p, QStringLiteral("📊  Ajustar Lote + Tabela"),
                                                      GREEN, GREEN_HOVER, 34)));
  // The table's numbers with their standard errors, as files.
  auto* er = row(p, 8, 4);
  // The two exports differ only in name and caption, so one loop gives them the same look and
  // equal widths.
  for (const auto& [name, text] :
       {std::pair{"batch_export_csv_btn", "Exportar Tabela (CSV)"},
        std::pair{"batch_export_latex_btn", "Exportar Tabela (LaTeX)"}}) {
    auto* b = new QPushButton(QString::fromUtf8(text), p);
    look::style_button(b, QStringLiteral("#2c3e50"), QStringLiteral("#34495e"), 6, 30,
                       look::ui_font(10, true));
    er->addWidget(reg(name, b), 1);
  }
  // Every CSV export of the environment (table, peaks, ranking) follows it.
  choice(QStringLiteral("Formato:"), "csv_format",
         {QStringLiteral("internacional (, e .)"), QStringLiteral("brasileiro (; e ,)")});

  centred(QStringLiteral("── Curva de Calibração ──"), ACCENT);
  auto* kr = row(p, 12, 4);
  kr->addWidget(look::label(p, QStringLiteral("Parâm.:"), look::ui_font(11)));
  // Unlike the captioned fields, this one and the factor beside it hold real starting text, so an
  // untouched page already reads as θ × 10.
  kr->addWidget(reg("batch_calib_key",
                    entry(p, QStringLiteral("θ"), QStringLiteral("θ"), look::code_font(11), 70)));
  kr->addSpacing(6);
  kr->addWidget(look::label(p, QStringLiteral("×"), look::ui_font(11)));
  kr->addWidget(reg("batch_calib_scale",
                    entry(p, QStringLiteral("10"), QStringLiteral("10"), look::code_font(11), 70)));
  kr->addStretch(1);
  captioned_entry(QStringLiteral("Rótulos do eixo X (ex.: 1:0,1:2,1:1,2:1,0:1):"),
                  "batch_calib_cats", QStringLiteral("1:0, 1:2, 1:1, 2:1, 0:1"));
  // "ordem" is selected at start. The field for typed values below is shown whichever item is
  // chosen.
  choice(QStringLiteral("Eixo X:"), "batch_calib_xaxis",
         {QStringLiteral("ordem"), QStringLiteral("valores dos rótulos"),
          QStringLiteral("valores digitados")});
  captioned_entry(QStringLiteral("Valores de X digitados, um por amostra (ex.: 0.1, 0.2, 0.5):"),
                  "batch_calib_xvalues", QStringLiteral("0.1, 0.2, 0.5"));
  row(p, 8, 6)->addWidget(
      reg("batch_calib_btn",
          button(p, QStringLiteral("📈  Gerar Curva de Calibração"), ACCENT, ACCENT_HOVER, 32)));

  centred(QStringLiteral("── Comparar Espectros ──"), PURPLE);
  row(p, 12, 4)->addWidget(
      reg("batch_normalize", check(p, QStringLiteral("Normalizar cada espectro [0,1]"), true)));
  // From 0 to 2 in 20 steps is 0.1 a step, and 0.6 is the sixth of them.
  reg("batch_offset",
      _slider_row(p, QStringLiteral("Deslocamento vertical"), 0.0, 2.0, 20, 0.6, {}, [](double v) {
        // Two fixed decimals keep the reading the same width and hide binary rounding: 0.6 shows
        // as "0.60".
        return QString::number(v, 'f', 2);
      }).first);
  row(p, 8, 6)->addWidget(
      reg("batch_spectra_btn",
          button(p, QStringLiteral("📑  Empilhar e Comparar Espectros"), PURPLE, PURPLE_HOVER, 32)));
}

}  // namespace veltrano
