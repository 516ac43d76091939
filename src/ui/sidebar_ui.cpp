/*
 * Assembles the scrollable settings column and registers its controls by name for other code to
 * reach. The constructor fixes the width and the scroll bars, then calls _build, which lays out
 * the banner, tabs, plot button and overlay switch and installs the finished body. Only after that
 * can the constructor search the body for combo boxes and sliders and send their wheel events to
 * the scroll bar. Section headers, slider rows and separators append to a page's single vertical
 * layout, so call order is screen order. Choosing a mosaic type opens the mosaic section and
 * copies its grid into two controls.
 */
#include "ui/sidebar_ui.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionTabWidgetFrame>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "core/user_error.h"
#include "ui/look.h"
#include "ui/menu_ui.h"

namespace veltrano {

namespace {

// A tab view as tall as the page it shows, so that the plot button below it follows the shown
// page instead of the tallest one.
class PageTabs : public QTabWidget {
 public:
  using QTabWidget::QTabWidget;
  QSize sizeHint() const override { return fit(QTabWidget::sizeHint(), &QWidget::sizeHint); }
  QSize minimumSizeHint() const override {
    return fit(QTabWidget::minimumSizeHint(), &QWidget::minimumSizeHint);
  }
  // Pages with wrapping texts are sized by width; the shown page alone counts here too.
  int heightForWidth(int width) const override {
    // Without a page there is nothing to measure, so the toolkit's own answer stands.
    QWidget* shown = currentWidget();
    if (!shown) return QTabWidget::heightForWidth(width);
    QStyleOptionTabWidgetFrame opt;
    initStyleOption(&opt);
    opt.state = QStyle::State_None;
    // Asking the style for the size around empty contents gives the frame alone, which is then
    // taken off the width the page can use.
    const QSize frame = style()->sizeFromContents(QStyle::CT_TabWidget, &opt, QSize(0, 0), this);
    // A page whose height does not depend on its width answers with a negative number; its
    // ordinary size hint is used in that case.
    const int need = shown->heightForWidth(width - frame.width());
    const int hint = shown->sizeHint().height();
    // Since sizeHint() already counts the shown page only, subtracting that page's hint leaves the
    // tab bar and frame. With a view hint of 240 and a page hint of 200, 40 remain; a page needing
    // 260 at this width makes the view 300 tall.
    return sizeHint().height() - hint + (need < 0 ? hint : need);
  }

 private:
  // The toolkit sizes the view for its largest page; the difference is given back.
  QSize fit(QSize s, QSize (QWidget::*hint)() const) const {
    // The hint is passed as a member pointer so that one calculation serves both the preferred and
    // the minimum size. If the toolkit answers 640 for a largest page of 600 and the shown page
    // wants 200, the result is 640 - 600 + 200 = 240. With no pages both terms are zero and the
    // height is unchanged.
    int largest = 0;
    for (int i = 0; i < count(); ++i) largest = std::max(largest, (widget(i)->*hint)().height());
    const int shown = currentWidget() ? (currentWidget()->*hint)().height() : 0;
    s.setHeight(std::max(0, s.height() - largest + shown));
    return s;
  }
};

// Turning the wheel over a combo box or a slider scrolls the panel; it never changes the value
// under the pointer.
class WheelToPanel : public QObject {
 public:
  // The panel is also the QObject parent, so the filter is deleted with it and panel_ needs no
  // separate cleanup.
  WheelToPanel(QScrollArea* panel) : QObject(panel), panel_(panel) {}
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() != QEvent::Wheel) return false;
    // The event is delivered to the scroll bar at once, while it is still valid; returning true
    // afterwards keeps it from the control under the pointer.
    QCoreApplication::sendEvent(panel_->verticalScrollBar(), e);
    return true;
  }

 private:
  QScrollArea* panel_;
};

}  // namespace

// The mosaic entries are also parsed: _on_graph_type_changed expects the word "Mosaico", a space,
// then rows×columns. The separator entry begins with dashes, so that handler ignores it.
const std::vector<std::string> SidebarUI::GRAPH_TYPES = {"2D",
                                                         "Múltiplas Curvas 2D",
                                                         "Polar",
                                                         "Paramétrico",
                                                         "Campo Vetorial",
                                                         "Streamplot",
                                                         "3D Superfície",
                                                         "Contour",
                                                         "Contourf",
                                                         "Imshow",
                                                         "── Mosaico ──────────",
                                                         "Mosaico 1×2",
                                                         "Mosaico 1×3",
                                                         "Mosaico 2×2",
                                                         "Mosaico 2×3",
                                                         "Mosaico 3×2",
                                                         "Mosaico 3×3",
                                                         "Mosaico 2×4",
                                                         "Mosaico 3×4"};

// Members are initialised in declaration order, so mode is filled before env is derived from it.
// environment_named therefore reads the member and not the moved-from argument; keep mode declared
// ahead of env.
SidebarUI::SidebarUI(MainMenu* parent, std::string mode_)
    : QScrollArea(parent), mode(std::move(mode_)), env(environment_named(mode)), app_(parent) {
  setObjectName(QStringLiteral("sidebar"));
  // The column is 330 pixels wide beside its scroll bar, which always shows, so a tall tab
  // never narrows the column and cuts its right edge.
  constexpr int bar_width = 12;
  setFixedWidth(330 + bar_width);
  setFrameShape(QFrame::NoFrame);
  // The body follows the viewport's width and is given new room when its size hint changes, which
  // the tabs rely on when pages of different heights are switched.
  setWidgetResizable(true);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // The first arg call fills %1 and %2 with the colours; the second fills the remaining marker,
  // %3, with the same width that was added to the column.
  verticalScrollBar()->setStyleSheet(
      QStringLiteral("QScrollBar:vertical { width: %3px; background: rgba(127, 127, 127, 40); }"
                     "QScrollBar::handle:vertical { background: %1; border-radius: 5px;"
                     " min-height: 30px; }"
                     "QScrollBar::handle:vertical:hover { background: %2; }"
                     "QScrollBar::add-line, QScrollBar::sub-line { height: 0; }")
          .arg(ACCENT, ACCENT_HOVER)
          .arg(bar_width));
  _mosaic_expanded = false;
  _build();
  // Typed text stays in the entry and never joins a combo box's choices.
  auto* wheel = new WheelToPanel(this);
  // The search needs the body that _build installs at its end, since widget() is null before that.
  // Combo boxes and sliders created later are not covered and would need the filter installed
  // separately.
  for (auto* cb : widget()->findChildren<QComboBox*>()) {
    cb->setInsertPolicy(QComboBox::NoInsert);
    cb->installEventFilter(wheel);
  }
  for (auto* sl : widget()->findChildren<StepSlider*>()) sl->installEventFilter(wheel);
}

QVBoxLayout* SidebarUI::column(QWidget* page) {
  // Repeated calls answer the same layout, so margins set once on a page are kept. The page must
  // have no layout or a vertical one: a QWidget takes only one layout, and a different kind would
  // keep the new one from being installed.
  if (auto* l = qobject_cast<QVBoxLayout*>(page->layout())) return l;
  auto* l = new QVBoxLayout(page);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(0);
  return l;
}

QHBoxLayout* SidebarUI::row(QWidget* page, int side, int top) {
  auto* col = column(page);
  if (top) col->addSpacing(top);
  auto* r = new QHBoxLayout;
  r->setContentsMargins(side, 0, side, 0);
  // The column takes ownership of the row here, before it is filled, so widgets the caller adds to
  // it become children of the page.
  col->addLayout(r);
  return r;
}

QWidget* SidebarUI::tab(const QString& title) const {
  // The visible title serves as the key and the match is exact, so renaming a tab also means
  // changing the callers that look it up.
  for (int i = 0; i < tabs->count(); ++i)
    if (tabs->tabText(i) == title) return tabs->widget(i);
  return nullptr;
}

void SidebarUI::_build() {
  // The body has no parent until setWidget at the end hands it to the scroll area, which then owns
  // it.
  auto* body = new QWidget;
  body->setObjectName(QStringLiteral("sidebar_body"));
  auto* col = column(body);

  // Banner.
  auto* banner = new QFrame(body);
  banner->setObjectName(QStringLiteral("banner"));
  // The rule is bound to the object name because QLabel is itself a QFrame; a plain QFrame rule
  // would reach the labels inside the banner too.
  banner->setStyleSheet(QStringLiteral("QFrame#banner { background-color: %1; }").arg(DARK_BG));
  auto* bl = new QVBoxLayout(banner);
  bl->setContentsMargins(10, 8, 10, 8);
  bl->addWidget(look::label(banner, QStringLiteral("⚛  VELTRANO  v5.4"), look::ui_font(14, true),
                            QStringLiteral("#ecf0f1")));
  // Every environment other than Theoretical gets the experimental banner and the additional
  // analysis tab.
  const bool theo = env == Environment::Theoretical;
  bl->addWidget(look::label(
      banner, theo ? QStringLiteral("📐  Física Teórica") : QStringLiteral("🔬  Física Experimental"),
      look::ui_font(11, true), theo ? GREEN : PURPLE));
  col->addWidget(banner);
  col->addSpacing(4);

  // Tabs.
  tabs = new PageTabs(body);
  tabs->setObjectName(QStringLiteral("tabs"));
  // With the 4 pixel margins at both sides this takes 326 of the column's 330 pixels.
  tabs->setFixedWidth(318);
  tabs->setDocumentMode(true);
  // All five tabs of the experimental panel fit the column without scroll arrows.
  tabs->tabBar()->setFont(look::ui_font(12));
  tabs->setStyleSheet(
      QStringLiteral("QTabBar::tab { padding: 5px 6px; margin-right: 1px; border: none;"
                     " border-radius: 5px; background: palette(button); }"
                     "QTabBar::tab:selected { background: %1; color: white; }"
                     "QTabBar::tab:hover:!selected { background: %2; color: white; }")
          .arg(ACCENT, ACCENT_HOVER));
  QStringList names = {QStringLiteral("Gráfico"), QStringLiteral("Estilo"),
                       QStringLiteral("Avançado"), QStringLiteral("Arquivo")};
  if (!theo) names << QStringLiteral("Análise");
  for (const auto& n : names) {
    auto* page = new QWidget;
    // This creates the page's layout; later column() calls return it with the 6 pixel bottom
    // margin intact.
    column(page)->setContentsMargins(0, 0, 0, 6);
    tabs->addTab(page, n);
  }
  auto* tabs_row = new QHBoxLayout;
  tabs_row->setContentsMargins(4, 0, 4, 0);
  tabs_row->addWidget(tabs);
  col->addLayout(tabs_row);
  reg("tabs", tabs);

  // The pages exist by now, so tab() can find them from inside these builders.
  _build_graph_tab();
  _build_style_tab();
  _build_advanced_tab();
  _build_file_tab();
  if (!theo) _build_analysis_tab();
  // The stretch is added after the builders have run, so that whatever they append stays above it
  // and is packed at the top of the page.
  for (const auto& n : names) column(tab(n))->addStretch(1);
  // PageTabs bases its size on the current page, so a switch changes its hint. Without this notice
  // the surrounding layout could keep the height of the previous page.
  connect(tabs, &QTabWidget::currentChanged, tabs, [t = tabs] { t->updateGeometry(); });

  // Plot button and overlay switch.
  plot_button =
      reg("plot_button", new QPushButton(QStringLiteral("▶  GERAR GRÁFICO  (Ctrl+G)"), body));
  look::style_button(plot_button, GREEN, GREEN_HOVER, 8, 48, look::ui_font(14, true));
  auto* pr = new QHBoxLayout;
  pr->setContentsMargins(8, 8, 8, 4);
  pr->addWidget(plot_button);
  col->addLayout(pr);

  overlay_mode = reg("overlay_mode",
                     new QCheckBox(QStringLiteral("Sobreposição (Ctrl+A = nova curva)"), body));
  overlay_mode->setFont(look::ui_font(11));
  overlay_mode->setStyleSheet(
      QStringLiteral("QCheckBox::indicator { width: 18px; height: 18px; }"));
  auto* orow = new QHBoxLayout;
  orow->setContentsMargins(10, 0, 8, 8);
  orow->addWidget(overlay_mode);
  col->addLayout(orow);
  // When the contents are shorter than the panel, the spare height gathers here below the overlay
  // switch.
  col->addStretch(1);

  // Installed last, once the layout is complete; the constructor's search through widget() depends
  // on this call.
  setWidget(body);
}

// ---- layout functions ---------------------------------------------------------------------

QFrame* SidebarUI::_section_header(QWidget* parent, const QString& text, const QString& color,
                                   const QString& icon) {
  auto* frame = new QFrame(parent);
  frame->setObjectName(QStringLiteral("section_header"));
  // Selecting by object name keeps the dark rounded background off the label inside, which is a
  // QFrame as well.
  frame->setStyleSheet(QStringLiteral("QFrame#section_header { background-color: %1;"
                                      " border-radius: 6px; }")
                           .arg(DARK_BG));
  auto* l = new QHBoxLayout(frame);
  l->setContentsMargins(10, 5, 10, 5);
  const QString shown = icon.isEmpty() ? text : icon + QStringLiteral("  ") + text;
  auto* lbl = look::label(frame, shown, look::ui_font(12, true), color);
  lbl->setObjectName(QStringLiteral("section_header_label"));
  l->addWidget(lbl);
  l->addStretch(1);
  auto* col = column(parent);
  col->addSpacing(12);
  auto* row = new QHBoxLayout;
  row->setContentsMargins(6, 0, 6, 0);
  row->addWidget(frame);
  col->addLayout(row);
  col->addSpacing(4);
  return frame;
}

std::pair<StepSlider*, QLabel*> SidebarUI::_slider_row(QWidget* parent, const QString& label,
                                                       double from, double to, int steps,
                                                       double initial, const QString& unit,
                                                       std::function<QString(double)> formatter) {
  auto* col = column(parent);
  col->addSpacing(4);
  auto* row = new QHBoxLayout;
  row->setContentsMargins(12, 0, 12, 0);
  row->addWidget(look::label(parent, label, look::ui_font(11)));
  row->addStretch(1);
  auto* value = look::label(parent, QStringLiteral("--"), look::ui_font(11, true), ACCENT);
  // A fixed width with right alignment keeps the number in place as its digits change while the
  // slider moves.
  value->setFixedWidth(62);
  value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  row->addWidget(value);
  col->addLayout(row);

  auto* slider = new StepSlider(from, to, steps, parent);
  slider->set_value_label(value);
  // An empty formatter selects one decimal and the unit after a space: 2 with the unit "pt" reads
  // "2.0 pt", and without a unit "2.0".
  if (!formatter)
    formatter = [unit](double v) {
      const QString n = QString::number(v, 'f', 1);
      return unit.isEmpty() ? n : n + QLatin1Char(' ') + unit;
    };
  // The display function is set before the initial value, so the label's format is ready by then.
  // It holds a plain pointer to the label, which has the same parent as the slider.
  slider->set_display([value, formatter](double v) { value->setText(formatter(v)); });
  auto* srow = new QHBoxLayout;
  srow->setContentsMargins(12, 2, 12, 2);
  srow->addWidget(slider);
  col->addLayout(srow);
  slider->set_value_f(initial);
  // The value label shows the initial value itself, even one outside the slider's range.
  slider->refresh_display(initial);
  return {slider, value};
}

void SidebarUI::_sep(QWidget* parent) {
  auto* line = new QFrame(parent);
  line->setFixedHeight(1);
  line->setStyleSheet(QStringLiteral("background-color: %1; border: none;").arg(GRAY_SEP));
  auto* col = column(parent);
  // Spacing of 6 above and below the 1 pixel line makes a separator 13 pixels tall in a column
  // without spacing of its own.
  col->addSpacing(6);
  auto* row = new QHBoxLayout;
  row->setContentsMargins(8, 0, 8, 0);
  row->addWidget(line);
  col->addLayout(row);
  col->addSpacing(6);
}

// ---- small builders -------------------------------------------------------------------------

QLineEdit* SidebarUI::entry(QWidget* parent, const QString& placeholder, const QString& text,
                            const QFont& font, int width) {
  // Like check, hint and button, this only creates the widget; the caller has to place it in a
  // layout.
  auto* e = new QLineEdit(text, parent);
  e->setPlaceholderText(placeholder);
  e->setFont(font);
  // A width of zero, the default, leaves the size to the layout.
  if (width > 0) e->setFixedWidth(width);
  return e;
}

QCheckBox* SidebarUI::check(QWidget* parent, const QString& text, bool ticked, int size) {
  auto* c = new QCheckBox(text, parent);
  c->setFont(look::ui_font(size));
  c->setChecked(ticked);
  return c;
}

QLabel* SidebarUI::hint(QWidget* parent, const QString& text, const QFont& font) {
  auto* l = look::label(parent, text, font, QStringLiteral("gray"));
  l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  return l;
}

QPushButton* SidebarUI::button(QWidget* parent, const QString& text, const QString& color,
                               const QString& hover, int height, int radius) {
  auto* b = new QPushButton(text, parent);
  look::style_button(b, color, hover, radius, height, look::ui_font(11, true));
  return b;
}

// ---- graph-type change and mosaic section ---------------------------------------------------

void SidebarUI::_on_graph_type_changed(const QString& text) {
  // Other graph types leave the section as it is: this handler opens it for a mosaic but does not
  // close it again.
  if (!text.startsWith(QStringLiteral("Mosaico"))) return;
  if (!_mosaic_expanded) _toggle_mosaic();
  // "Mosaico 2×3" splits into "Mosaico" and "2×3"; the second word becomes "2x3" and then "2" and
  // "3", giving two rows and three columns. A bare "Mosaico" opens the section and stops at the
  // next check.
  const QStringList words =
      text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
  if (words.size() < 2) return;
  QString grid = words[1];
  // The multiplication sign is turned into the letter x so that both spellings split the same way.
  grid.replace(QStringLiteral("×"), QStringLiteral("x"));
  // Rows and columns, nothing more: any other grid text leaves the section's counts alone.
  const QStringList rc = grid.split(QLatin1Char('x'));
  if (rc.size() != 2) return;
  controls_.set("mosaic_rows", rc[0].trimmed());
  controls_.set("mosaic_cols", rc[1].trimmed());
}

void SidebarUI::_toggle_mosaic() {
  // Until the mosaic section has been built there is nothing to toggle, and the flag stays
  // unchanged.
  if (!_mosaic_container) return;
  // The flag decides, not the container's visibility, because Qt reports a widget as not visible
  // while its tab is in the background. Flag, arrow and container must therefore change together
  // in both branches.
  if (_mosaic_expanded) {
    _mosaic_container->hide();
    _mosaic_toggle_lbl->setText(QStringLiteral("▶  Mosaico de Gráficos  (Ctrl+M)"));
    _mosaic_expanded = false;
  } else {
    _mosaic_container->show();
    _mosaic_toggle_lbl->setText(QStringLiteral("▼  Mosaico de Gráficos  (Ctrl+M)"));
    _mosaic_expanded = true;
  }
}

}  // namespace veltrano
