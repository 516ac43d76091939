// The "Análise" tab of the experimental environment: fit model, pre-processing chain, Raman
// deconvolution and manual baseline, with room for the thermal-lens and batch sub-tabs. The
// controls hold no logic; the drawing reads them and the workspace wires the buttons.

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QVBoxLayout>
#include <cmath>

#include "core/experimental/models.h"
#include "ui/look.h"
#include "ui/sidebar_ui.h"

namespace veltrano {

namespace {

// Builds a nested tab widget of five scrolling pages and lays captions, fields and buttons into
// them row by row. The page lambda makes each page and hands back its body; the sections then
// append rows to that body, and reg() files the controls under string names, through which they
// can later be set and read. Three bodies are filled here, the other two by
// _build_thermal_lens_page and _build_batch_page. The closing loop measures the bodies, so
// whatever adds rows has to run before it. The combo helper makes the drop-downs for these pages.
QComboBox* combo(QWidget* parent, const std::vector<std::string>& items, int width = 0) {
  auto* c = new QComboBox(parent);
  // An editable box also takes typed text, so its current text need not be one of the items.
  c->setEditable(true);
  c->setFont(look::ui_font(11));
  for (const auto& i : items) c->addItem(QString::fromStdString(i));
  c->setCurrentIndex(0);
  // A width of 0 leaves the size to the layout.
  if (width > 0) c->setFixedWidth(width);
  return c;
}

}  // namespace

void SidebarUI::_build_analysis_tab() {
  QWidget* t = tab(QStringLiteral("Análise"));
  auto* sub = reg("analysis_subtabs", new QTabWidget(t));
  sub->setDocumentMode(true);
  sub->setContentsMargins(2, 2, 2, 2);
  column(t)->addWidget(sub);
  // Returns the body rather than the scroll area, since the sections add their rows to the body.
  auto page = [&](const QString& title) {
    auto* scroll = new QScrollArea(sub);
    scroll->setFrameShape(QFrame::NoFrame);
    // The body follows the width of the viewport. With the horizontal bar switched off, anything
    // that can't shrink to that width is cut at the edge.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* body = new QWidget;
    // Called for its effect alone: a scroll area needs the layout of its widget to be in place
    // before setWidget().
    column(body);
    // The body was made without a parent; from here the scroll area owns it and its viewport is
    // the parent, which the loop at the end relies on.
    scroll->setWidget(body);
    sub->addTab(scroll, title);
    return body;
  };
  // The order of these five calls is the order of the sub-tabs. The order in which the pages are
  // filled further down has no effect on it.
  QWidget* fit = page(QStringLiteral("Ajuste"));
  QWidget* pre = page(QStringLiteral("Pré-proc"));
  QWidget* tl = page(QStringLiteral("Lente Térmica"));
  QWidget* raman = page(QStringLiteral("Raman"));
  QWidget* batch = page(QStringLiteral("Lote"));

  // Ajuste.
  _section_header(fit, QStringLiteral("Ajuste Matemático (Fit)"), ACCENT, QStringLiteral("📈"));
  row(fit, 12)->addWidget(look::label(fit, QStringLiteral("Modelo de ajuste:"), look::ui_font(11)));
  row(fit, 12, 2)->addWidget(reg("fit_type", combo(fit, FIT_MODELS, 290)));
  // How the searches choose, the result box's uncertainties, the residuals, the ranking.
  auto* cr = row(fit, 12, 6);
  cr->addWidget(look::label(fit, QStringLiteral("Critério de escolha:"), look::ui_font(11)));
  auto* crit = reg("fit_criterion", combo(fit, {"R²", "AICc"}, 90));
  // Undoes what combo() set, so that only the two listed texts can be chosen; R², the first, stays
  // selected.
  crit->setEditable(false);
  crit->setToolTip(
      QStringLiteral("Como \"Automático\" e \"Ajuste Inteligente (IA)\" escolhem o modelo:\n"
                     "R² — o maior R²; AICc — o menor AICc, que cobra cada parâmetro a mais."));
  cr->addWidget(crit);
  cr->addStretch(1);
  row(fit, 12, 4)
      ->addWidget(
          reg("show_uncertainties", check(fit, QStringLiteral("Mostrar incertezas"), true)));
  row(fit, 12, 2)
      ->addWidget(reg("show_residuals", check(fit, QStringLiteral("Mostrar resíduos"), false)));
  auto* rank = new QPushButton(QStringLiteral("Ver ranking"), fit);
  look::style_button(rank, QStringLiteral("#2c3e50"), QStringLiteral("#34495e"), 6, 30,
                     look::ui_font(10, true));
  row(fit, 8, 4)->addWidget(reg("show_ranking_btn", rank));
  _section_header(fit, QStringLiteral("Parâmetros e Anotações"), "#7f8c8d", QStringLiteral("🔧"));
  // The theoretical graph page registers its own box under this same name and with the same
  // starting text, so a rename has to be made in both places.
  auto* params = reg("params_box", new QPlainTextEdit(QStringLiteral("BOX="), fit));
  params->setFixedHeight(70);
  params->setFont(look::code_font(11));
  row(fit, 12)->addWidget(params);

  // Pré-proc.
  _section_header(pre, QStringLiteral("Normalização"), GREEN, QStringLiteral("⚖"));
  row(pre, 12)->addWidget(
      reg("norm_type", combo(pre, {"Nenhuma", "Pico  (÷ Máximo)", "Área  (÷ Integral)",
                                   "Min-Max  ([0, 1])", "Z-Score  (μ=0, σ=1)"})));
  _section_header(pre, QStringLiteral("Suavização (Smooth)"), ORANGE, QStringLiteral("〰"));
  row(pre, 12)->addWidget(
      reg("apply_smooth", check(pre, QStringLiteral("Ativar Savitzky-Golay Filter"), false)));
  // From 3 to 51 in 24 steps is 2 a step, which keeps the window odd: 3, 5, 7 … 51, with the start
  // value 11 on the grid. A Savitzky-Golay window is centred on a point, so changing a bound or
  // the step count should keep that parity.
  reg("smooth_window",
      _slider_row(pre, QStringLiteral("Intensidade (janela)"), 3, 51, 24, 11, {}, [](double v) {
        // The fraction is cut, not rounded: 11.0 reads "11 pts", and 10.9 would read "10 pts".
        return QString::number(static_cast<long long>(std::trunc(v))) + QStringLiteral(" pts");
      }).first);
  _section_header(pre, QStringLiteral("Cálculos sobre o Sinal"), PURPLE, QStringLiteral("∫"));
  row(pre, 12)->addWidget(
      reg("show_derivative", check(pre, QStringLiteral("Mostrar Derivada  d/dx"), false)));
  row(pre, 12, 2)
      ->addWidget(
          reg("show_integral", check(pre, QStringLiteral("Mostrar Integral Acumulada"), false)));
  row(pre, 8, 4)->addWidget(
      reg("calc_integral_btn",
          button(pre, QStringLiteral("∫  Calcular Área Total"), PURPLE, PURPLE_HOVER, 32)));
  _section_header(pre, QStringLiteral("Correção de Baseline"), RED, QStringLiteral("📉"));
  row(pre, 12)->addWidget(
      reg("apply_baseline", check(pre, QStringLiteral("Ativar Correção de Baseline"), false)));
  row(pre, 12, 2)
      ->addWidget(
          reg("baseline_method", combo(pre, {"Linear  (ponto a ponto)", "Polinomial Grau 3",
                                             "ALS  (Asymmetric Least Squares)", "Mínimo Local"})));
  row(pre, 12, 4)
      ->addWidget(hint(pre, QStringLiteral("Lambda ALS (padrão: 1e5):"), look::ui_font(10)));
  // The default is both placeholder and starting text. Clearing the field still shows 100000 in
  // the background, but its text is then empty.
  row(pre, 12, 2)
      ->addWidget(reg("baseline_lambda", entry(pre, QStringLiteral("100000"),
                                               QStringLiteral("100000"), look::code_font(11))));

  // Raman.
  _section_header(raman, QStringLiteral("Deconvolução Raman"), PURPLE, QStringLiteral("🔬"));
  row(raman, 12)->addWidget(
      hint(raman,
           QStringLiteral("Ajusta automaticamente N picos sobre o espectro.\n"
                          "Posições iniciais detectadas por proeminência (find_peaks)."),
           look::ui_font(10)));
  auto* rr = row(raman, 12, 4);
  rr->addWidget(look::label(raman, QStringLiteral("Nº picos:"), look::ui_font(11)));
  rr->addWidget(reg("raman_n_peaks", combo(raman, {"1", "2", "3", "4", "5", "6", "7", "8"}, 65)));
  rr->addWidget(look::label(raman, QStringLiteral("Forma:"), look::ui_font(11)));
  rr->addWidget(
      reg("raman_peak_type", combo(raman, {"Lorentziano", "Gaussiano", "Pseudo-Voigt"}, 130)));
  rr->addStretch(1);
  // combo() has selected "1", the first item; this moves the start to two peaks. It works by name,
  // so it has to come after the reg() call.
  controls_.set("raman_n_peaks", QStringLiteral("2"));
  row(raman, 8, 4)
      ->addWidget(reg("raman_deconv_btn", button(raman, QStringLiteral("🔬  Deconvolver Picos"),
                                                 PURPLE, PURPLE_HOVER, 32)));
  // The last deconvolution's peak table as files.
  auto* pr = row(raman, 8, 4);
  // std::pair deduces const char* for both members, so literals of different lengths still give
  // one element type, as the braced list requires.
  for (const auto& [name, text] : {std::pair{"raman_export_csv_btn", "Exportar Picos (CSV)"},
                                   std::pair{"raman_export_latex_btn", "Exportar Picos (LaTeX)"}}) {
    auto* b = new QPushButton(QString::fromUtf8(text), raman);
    look::style_button(b, QStringLiteral("#2c3e50"), QStringLiteral("#34495e"), 6, 30,
                       look::ui_font(10, true));
    // Equal stretch factors make the two buttons share the width of the row.
    pr->addWidget(reg(name, b), 1);
  }
  _section_header(raman, QStringLiteral("Baseline Manual"), RED, QStringLiteral("✏️"));
  row(raman, 12)->addWidget(hint(raman,
                                 QStringLiteral("Clique no gráfico para marcar pontos do\n"
                                                "background → Aplicar subtrai a spline."),
                                 look::ui_font(10)));
  row(raman, 12, 4)
      ->addWidget(
          reg("manual_baseline_label", look::label(raman, QStringLiteral("0 pontos marcados"),
                                                   look::ui_font(10, true), ORANGE)));
  auto* br = row(raman, 8, 4);
  br->addWidget(reg("manual_baseline_btn",
                    button(raman, QStringLiteral("✏️  Modo Marcar"), RED, "#c0392b", 32)),
                1);
  br->addWidget(reg("manual_baseline_apply_btn",
                    button(raman, QStringLiteral("✅  Aplicar"), GREEN, GREEN_HOVER, 32)),
                1);
  auto* clear = new QPushButton(QStringLiteral("🗑  Limpar Pontos"), raman);
  look::style_button(clear, "#5d6d7e", "#717d8a", 6, 28, look::ui_font(10));
  row(raman, 8, 4)->addWidget(reg("manual_baseline_clear_btn", clear));

  // Both calls only add rows to bodies that already sit in their sub-tabs. They come before the
  // loop because it takes the size hint of each body.
  _build_thermal_lens_page(tl);
  _build_batch_page(batch);

  for (QWidget* p : {fit, pre, tl, raman, batch}) {
    // The stretch takes up spare height below the last row, keeping the rows together at the top.
    // A row appended to the column after it would land at the bottom of the page.
    column(p)->addStretch(1);
    // The panel scrolls as a whole: each page shows all of its content.
    p->parentWidget()->parentWidget()->setMinimumHeight(p->sizeHint().height() + 4);
  }
}

}  // namespace veltrano
