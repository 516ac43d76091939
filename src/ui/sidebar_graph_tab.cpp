// The "Gráfico" tab: the theoretical content, the shared range and annotation sections, and
// the folding mosaic section at its end.

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "ui/look.h"
#include "ui/sidebar_ui.h"

namespace veltrano {

namespace {

// Runs `fn` on a left click on any of the watched widgets.
class ClickFilter : public QObject {
 public:
  // The parent owns the filter, so it lives as long as that object. One filter can be installed on
  // several widgets, which then share the same action.
  ClickFilter(QObject* parent, std::function<void()> fn) : QObject(parent), fn_(std::move(fn)) {}
  // Returning true stops the press here. That matters when a watched label lies inside a watched
  // bar: a press the label doesn't accept would pass on to the bar, run the action a second time
  // and undo the toggle. Other events, and presses of other buttons, return false and go on as
  // usual. A double click acts once, as Qt sends its second press as a different event type.
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::MouseButtonPress &&
        static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton) {
      fn_();
      return true;
    }
    return false;
  }

 private:
  std::function<void()> fn_;
};

// A label that ends its text with "…" where the room is too small, instead of clipping it.
class ElidedLabel : public QLabel {
 public:
  using QLabel::QLabel;

 protected:
  // Replaces the painting of QLabel altogether, so it suits plain text only: no rich text, pixmap
  // or frame is drawn. The text is shortened anew at each paint, so it follows the width, while
  // text() still returns the whole string.
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    const QRect r = contentsRect();
    const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, r.width());
    style()->drawItemText(&p, r, alignment(), palette(), isEnabled(), shown, foregroundRole());
  }
};

}  // namespace

// Puts the content of the current environment first, then the sections common to both. env has to
// be set before this runs, since it decides which controls come into being.
void SidebarUI::_build_graph_tab() {
  QWidget* t = tab(QStringLiteral("Gráfico"));
  if (env == Environment::Theoretical)
    _build_graph_tab_theoretical(t);
  else
    _build_graph_tab_experimental(t);

  _section_header(t, QStringLiteral("Intervalo dos Eixos"), ACCENT, QStringLiteral("📏"));
  // Takes the two names, then the two placeholders, then the two starting values. The X call
  // registers xmin with "-10" and xmax with "10".
  auto axis_row = [&](const QString& name, const char* lo, const char* hi, const QString& plo,
                      const QString& phi, const QString& vlo, const QString& vhi) {
    auto* r = row(t, 12, 4);
    auto* l = look::label(t, name, look::ui_font(12, true), ACCENT);
    // A fixed caption width makes the fields of the X and Y rows line up.
    l->setFixedWidth(22);
    r->addWidget(l);
    r->addWidget(reg(lo, entry(t, plo, vlo, look::code_font(12), 90)));
    r->addWidget(reg(hi, entry(t, phi, vhi, look::code_font(12), 90)));
    r->addStretch(1);
  };
  axis_row(QStringLiteral("X:"), "xmin", "xmax", QStringLiteral("Xmin"), QStringLiteral("Xmax"),
           QStringLiteral("-10"), QStringLiteral("10"));
  axis_row(QStringLiteral("Y:"), "ymin", "ymax", QStringLiteral("Ymin"), QStringLiteral("Ymax"),
           QStringLiteral("-10"), QStringLiteral("10"));
  row(t, 12, 6)->addWidget(
      reg("fix_axis_window", check(t, QStringLiteral("Fixar janela dos eixos"), false)));
  // This checkbox exists only in the experimental environment, so code shared by both has to allow
  // for its absence.
  if (env == Environment::Experimental)
    row(t, 12, 4)->addWidget(
        reg("apply_limits_exp", check(t, QStringLiteral("Recortar dados ao intervalo X"), false)));

  _section_header(t, QStringLiteral("Anotações no Gráfico"), ORANGE, QStringLiteral("✏️"));
  row(t, 12)->addWidget(hint(t,
                             QStringLiteral("Texto: duplo-clique p/ editar | arrastar p/ mover\n"
                                            "Seta : Clique 1=origem  Clique 2=destino\n"
                                            "       arrastar p/ mover | duplo-clique p/ editar"),
                             look::ui_font(10)));
  auto* brow = row(t, 8, 4);
  auto* add_text = reg("add_textbox_btn",
                       button(t, QStringLiteral("+ Texto  (Ctrl+T)"), ACCENT, ACCENT_HOVER, 34));
  auto* add_arrow =
      reg("add_arrow_btn", button(t, QStringLiteral("↗ Seta  (Ctrl+R)"), PURPLE, PURPLE_HOVER, 34));
  brow->addWidget(add_text, 1);
  brow->addWidget(add_arrow, 1);

  // The folding section goes last, so opening it moves none of the sections above.
  _build_mosaic_section(t);
}

// Adds the graph type, the expression and its parameters, and the integral button to the given
// tab.
void SidebarUI::_build_graph_tab_theoretical(QWidget* t) {
  _section_header(t, QStringLiteral("Tipo e Expressão"), GREEN, QStringLiteral("📐"));
  row(t, 12)->addWidget(look::label(t, QStringLiteral("Tipo de Gráfico:"), look::ui_font(11)));

  auto* gt = reg("graph_type", new QComboBox(t));
  gt->setEditable(true);
  gt->setFont(look::ui_font(12));
  for (const auto& g : GRAPH_TYPES) gt->addItem(QString::fromStdString(g));
  // The first type is selected before the handler is connected, so _on_graph_type_changed doesn't
  // run for it. The page as built therefore has to suit that first type already.
  gt->setCurrentIndex(0);
  // Only a user's pick reacts; values set from code don't.
  connect(gt, &QComboBox::activated, this,
          [this, gt](int i) { _on_graph_type_changed(gt->itemText(i)); });
  row(t, 12, 2)->addWidget(gt);

  row(t, 12, 4)->addWidget(
      reg("polar_degrees", check(t, QStringLiteral("Polar em graus (0–360°)"), false, 10)));
  row(t, 12, 6)->addWidget(
      hint(t, QStringLiteral("Expressão  (';' = múltiplas curvas  |  mosaic() = grade):"),
           look::ui_font(10)));
  auto* syntax =
      hint(t,
           QStringLiteral("  mosaic(L, C, expr1|Titulo, tipo:expr2, expr3|T|params, ...)\n"
                          "  Ex: mosaic(2,2, sin(x)|Seno, cos(x), Contourf:sin(x)*cos(y), "
                          "Polar:1+cos(x))"),
           look::code_font(8));
  // The example is wider than the column; it wraps rather than being cut.
  syntax->setWordWrap(true);
  row(t, 12)->addWidget(syntax);
  // The placeholder shows two curves, but the field starts with "sin(x)", so there is an
  // expression from the outset.
  row(t, 12, 2)->addWidget(reg(
      "expression_entry",
      entry(t, QStringLiteral("sin(x); cos(x)"), QStringLiteral("sin(x)"), look::code_font(12))));

  row(t, 12, 6)->addWidget(
      look::label(t, QStringLiteral("Parâmetros e Variáveis:"), look::ui_font(11)));
  row(t, 12)->addWidget(
      hint(t, QStringLiteral("sigma=9\nA=sigma**2\nb=x*A  (usa variável x)\nBOX=Texto no gráfico"),
           look::code_font(10)));
  // Shares its name with the parameter box of the analysis tab, so a lookup by name is written the
  // same way for either.
  auto* params = reg("params_box", new QPlainTextEdit(QStringLiteral("BOX="), t));
  params->setFixedHeight(90);
  params->setFont(look::code_font(12));
  row(t, 12, 2)->addWidget(params);

  _sep(t);
  row(t, 8)->addWidget(
      reg("theo_calc_integral_btn",
          button(t, QStringLiteral("∫  Integral Teórica"), PURPLE, PURPLE_HOVER, 32)));
}

// Makes a clickable bar and, under it, the container that folds. Both the toggle label and the
// container are kept in members, so that they can be reached after this method returns.
void SidebarUI::_build_mosaic_section(QWidget* t) {
  auto* col = column(t);
  _sep(t);
  auto* bar = new QFrame(t);
  bar->setObjectName(QStringLiteral("mosaic_header"));
  // The selector names this one frame. QLabel derives from QFrame, so a bare QFrame rule would
  // also give the labels inside the bar the dark background and the round corners.
  bar->setStyleSheet(QStringLiteral("QFrame#mosaic_header { background-color: %1;"
                                    " border-radius: 6px; }")
                         .arg(DARK_BG));
  bar->setCursor(Qt::PointingHandCursor);
  auto* bl = new QHBoxLayout(bar);
  bl->setContentsMargins(10, 6, 10, 6);
  _mosaic_toggle_lbl = look::label(bar, QStringLiteral("▶  Mosaico de Gráficos  (Ctrl+M)"),
                                   look::ui_font(12, true), ORANGE);
  _mosaic_toggle_lbl->setCursor(Qt::PointingHandCursor);
  reg("_mosaic_toggle_lbl", _mosaic_toggle_lbl);
  bl->addWidget(_mosaic_toggle_lbl);
  // The hint gives way to the toggle label when the bar is narrow.
  auto* hint_lbl = new ElidedLabel(QStringLiteral("clique para expandir"), bar);
  hint_lbl->setObjectName(QStringLiteral("mosaic_hint"));
  hint_lbl->setFont(look::ui_font(9));
  hint_lbl->setStyleSheet(QStringLiteral("color: gray;"));
  // With Ignored the hint's own width doesn't count: it gets what the toggle label leaves, and
  // ElidedLabel shortens the text to fit.
  hint_lbl->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  hint_lbl->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  // Minimum holds the toggle label at no less than its full text, which makes the hint the one
  // that shrinks.
  _mosaic_toggle_lbl->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Preferred);
  bl->addWidget(hint_lbl, 1);
  // The bar and its toggle label share one filter. The hint isn't watched; a press on it passes up
  // to the bar and toggles there.
  auto* clicks = new ClickFilter(this, [this] { _toggle_mosaic(); });
  bar->installEventFilter(clicks);
  _mosaic_toggle_lbl->installEventFilter(clicks);
  row(t, 6)->addWidget(bar);

  _mosaic_container = new QWidget(t);
  _mosaic_container->setObjectName(QStringLiteral("_mosaic_container"));
  column(_mosaic_container);
  // The controls are made and registered now, not when the section is first opened, so they can be
  // read while it is folded.
  _fill_mosaic_container(_mosaic_container);
  // Starts folded. A hidden widget takes no room in the layout, and an explicit hide() lasts when
  // the tab itself is shown.
  _mosaic_container->hide();
  col->addWidget(_mosaic_container);
}

// Fills the container with the grid size, the panel texts, the shared options and the two action
// buttons. It only adds rows, so a second call on the same container would double them.
void SidebarUI::_fill_mosaic_container(QWidget* c) {
  row(c, 12, 4)->addWidget(hint(c,
                                QStringLiteral("Sintaxe por painel:\n"
                                               "  [tipo:]expr[;expr2][|Título][|params]\n"
                                               "Tipos: 2D  Polar  Paramétrico  Contourf\n"
                                               "       Contour  Imshow  3D Superfície\n"
                                               "       Campo Vetorial  Streamplot\n"
                                               "Ex: 2D:sin(x)|Seno\n"
                                               "    3D Superfície:sin(sqrt(x**2+y**2))\n"
                                               "    Campo Vetorial:y;-x|Rotação"),
                                look::code_font(9)));

  auto combo16 = [&](const char* name) {
    auto* cb = reg(name, new QComboBox(c));
    cb->setEditable(true);
    for (int i = 1; i <= 6; ++i) cb->addItem(QString::number(i));
    // On an editable box this changes the text alone: the current index stays on the first item,
    // "1". Read the text of these boxes, not the index. Typed text may also lie outside 1 to 6 or
    // not be a number.
    cb->setCurrentText(QStringLiteral("2"));
    cb->setFixedWidth(65);
    return cb;
  };
  auto* grid = row(c, 12, 4);
  grid->addWidget(look::label(c, QStringLiteral("Linhas:"), look::ui_font(11)));
  grid->addWidget(combo16("mosaic_rows"));
  grid->addSpacing(8);
  grid->addWidget(look::label(c, QStringLiteral("Colunas:"), look::ui_font(11)));
  grid->addWidget(combo16("mosaic_cols"));
  grid->addStretch(1);

  row(c, 12, 6)->addWidget(
      look::label(c, QStringLiteral("Painéis (um por linha):"), look::ui_font(11, true)));
  // The theoretical sample has four lines, one for each cell of the 2 by 2 grid selected above.
  // The experimental sample consists of three lines that each begin with #.
  const QString panels =
      env == Environment::Theoretical
          ? QStringLiteral(
                "2D:sin(x)|Seno\n2D:cos(x)|Cosseno\nContourf:sin(x)*cos(y)|Calor 2D\n"
                "3D Superfície:sin(sqrt(x**2+y**2))|Superfície 3D")
          : QStringLiteral(
                "# Modo experimental: use o formato\n# col_y|Título\n"
                "# ou deixe vazio para usar a coluna Y selecionada");
  // A fixed height keeps each area from growing with the column; longer text scrolls inside it.
  auto text_area = [&](const char* name, const QString& text, int h) {
    auto* a = reg(name, new QPlainTextEdit(text, c));
    a->setFixedHeight(h);
    a->setFont(look::code_font(10));
    row(c, 12, 2)->addWidget(a);
  };
  text_area("mosaic_expressions", panels, 130);
  row(c, 12, 4)->addWidget(
      hint(c, QStringLiteral("Títulos alternativos (opcional):"), look::ui_font(10)));
  text_area("mosaic_titles", QString(), 50);
  row(c, 12, 4)->addWidget(
      look::label(c, QStringLiteral("Parâmetros compartilhados:"), look::ui_font(11)));
  text_area("mosaic_params", QString(), 40);
  row(c, 12, 4)->addWidget(
      reg("mosaic_share_x", check(c, QStringLiteral("Compartilhar Eixo X"), false)));
  row(c, 12, 2)->addWidget(
      reg("mosaic_share_y", check(c, QStringLiteral("Compartilhar Eixo Y"), false)));
  auto* xr = row(c, 12, 4);
  xr->addWidget(look::label(c, QStringLiteral("X:"), look::ui_font(11)));
  // These limits have names of their own and are separate from xmin and xmax of the axis section,
  // though they start from the same -10 and 10.
  xr->addWidget(reg("mosaic_xmin", entry(c, QStringLiteral("Xmin"), QStringLiteral("-10"),
                                         look::code_font(11), 75)));
  xr->addWidget(reg("mosaic_xmax", entry(c, QStringLiteral("Xmax"), QStringLiteral("10"),
                                         look::code_font(11), 75)));
  xr->addStretch(1);

  auto* br = row(c, 8, 6);
  br->addWidget(
      reg("mosaic_button", button(c, QStringLiteral("▶  GERAR  (Ctrl+M)"), ORANGE, "#d35400", 36)),
      1);
  // Built by hand rather than with button() to give it the grey style; the equal stretch makes it
  // as wide as its neighbour.
  auto* clear = new QPushButton(QStringLiteral("🗑 Limpar"), c);
  look::style_button(clear, "#5d6d7e", "#717d8a", 6, 36, look::ui_font(11));
  br->addWidget(reg("mosaic_clear_btn", clear), 1);
}

}  // namespace veltrano
