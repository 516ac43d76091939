/*
 * Edits a drawn legend in a modal dialog and opens that dialog from the canvas. The constructor
 * copies the legend's state into widgets and two colour strings, and the colour pickers change
 * only those strings and their previews. The axes stay untouched until _apply or _remove, which
 * both ask the canvas to redraw and close the dialog. On the canvas side, press finds the legend
 * and remembers its axes weakly, and release builds the dialog and blocks until it closes.
 */
#include "ui/legend_editor.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <cmath>

#include "plot/colors.h"
#include "plot/figure.h"
#include "plot/legend.h"
#include "plot/widgets/figure_canvas.h"
#include "ui/annotation_support.h"
#include "ui/controls.h"
#include "ui/dialogs.h"
#include "ui/look.h"

namespace veltrano {

// The index in this list is the legend's location code; the constructor relies on that to turn
// loc() into a text.
const std::vector<std::string> LegendEditor::_POSITIONS = plot::legend_locations();

namespace {

void show_color(QLabel* preview, const QString& color) {
  preview->setStyleSheet(QStringLiteral("color: %1;").arg(color));
}

// Blank lines at both ends go, but one in the middle stays as an empty label so that later lines
// keep their place: "a\n\nb\n" gives "a", "", "b".
std::vector<std::string> lines_of(const QString& text) {
  std::vector<std::string> out;
  const QString t = text.trimmed();
  if (t.isEmpty()) return out;
  for (const QString& l : t.split(QLatin1Char('\n'))) out.push_back(l.trimmed().toStdString());
  return out;
}

}  // namespace

// Both pointers may be null: without a canvas the dialog has no parent, and without axes it shows
// the defaults and applying only closes it.
LegendEditor::LegendEditor(plot::Axes* ax_, plot::FigureCanvas* canvas_, Dialogs& dialogs)
    : QDialog(canvas_ ? canvas_->window() : nullptr), ax(ax_), canvas(canvas_), dialogs_(dialogs) {
  setWindowTitle(QStringLiteral("Editar Legenda — VELTRANO"));
  setObjectName(QStringLiteral("LegendEditor"));
  setFixedSize(480, 620);
  setModal(true);
  setWindowFlag(Qt::WindowStaysOnTopHint, true);

  // What the legend shows now; the defaults without one.
  const std::shared_ptr<plot::Legend> lg = ax ? ax->get_legend() : nullptr;
  QStringList texts;
  if (lg) {
    for (const auto& t : lg->texts()) texts << QString::fromStdString(t);
  } else if (ax) {
    // These are the handles _apply builds the legend from, so line and entry match in order.
    for (const auto& h : ax->legend_handles()) texts << QString::fromStdString(h->label());
  }
  int size = 11;
  _font_color = QStringLiteral("black");
  _bg_color = QStringLiteral("white");
  QString position = QStringLiteral("best");
  if (lg) {
    if (!lg->entries().empty()) {
      const auto& first = lg->entries().front();
      // The first entry stands for all of them. A size that is not finite cannot be converted to
      // int, so 11 is kept then; 10.8 becomes 10.
      if (std::isfinite(first.fontsize)) size = static_cast<int>(std::trunc(first.fontsize));
      if (first.text_color.isValid())
        _font_color = QString::fromStdString(plot::to_hex(first.text_color));
    }
    _bg_color = QString::fromStdString(plot::to_hex(lg->facecolor()));
    const int code = lg->loc();
    // A code outside the list leaves the position at "best".
    if (code >= 0 && static_cast<std::size_t>(code) < _POSITIONS.size())
      position = QString::fromStdString(_POSITIONS[code]);
  }

  EditorColumn col(this, 18);
  col.caption(QStringLiteral("📋  Editar Legenda"), 18, true, 16, 4);
  col.caption(QStringLiteral("Textos das entradas (um por linha):"), 12, true);
  text_ = new QPlainTextEdit(this);
  text_->setObjectName(QStringLiteral("entries_text"));
  text_->setFont(look::code_font(12));
  text_->setFixedHeight(110);
  text_->setPlainText(texts.join(QLatin1Char('\n')));
  col.add(text_);
  // The caption cuts the value just as _apply does, so the number shown is the size applied: 12.7
  // shows and gives 12.
  font_ = col.slider_row(
      QStringLiteral("Tamanho da Fonte:"), "fontsize_slider", 6, 32, 26, size,
      [](double v) { return QString::number(static_cast<int>(std::trunc(v))); }, 2);

  // Fills the preview member through the reference to its pointer and returns the button, which is
  // connected further down.
  auto color_row = [&](const QString& caption, const char* name, const QString& color,
                       QLabel*& preview) {
    auto* row = new QHBoxLayout;
    row->addWidget(look::label(this, caption, look::ui_font(12)));
    row->addStretch(1);
    preview = look::label(this, QStringLiteral("  ██  "), look::ui_font(14));
    preview->setObjectName(QString::fromLatin1(name) + QStringLiteral("_preview"));
    show_color(preview, color);
    row->addWidget(preview);
    auto* b = new QPushButton(QStringLiteral("🎨 Escolher"), this);
    b->setObjectName(QString::fromLatin1(name) + QStringLiteral("_btn"));
    b->setFixedSize(110, 28);
    row->addWidget(b);
    col.add(row);
    return b;
  };
  QPushButton* font_btn =
      color_row(QStringLiteral("Cor da Fonte:"), "font_color", _font_color, font_preview_);
  QPushButton* bg_btn =
      color_row(QStringLiteral("Cor do Fundo:"), "bg_color", _bg_color, bg_preview_);

  col.caption(QStringLiteral("Posição:"), 12);
  position_ = new QComboBox(this);
  position_->setObjectName(QStringLiteral("position_combo"));
  position_->setFont(look::ui_font(11));
  for (const auto& p : _POSITIONS) position_->addItem(QString::fromStdString(p));
  position_->setCurrentText(position);
  col.add(position_);

  visible_ = new QCheckBox(QStringLiteral("Mostrar legenda"), this);
  visible_->setObjectName(QStringLiteral("show_legend_cb"));
  visible_->setFont(look::ui_font(12));
  // Without a legend the box starts unticked, so applying it as it stands builds a hidden one.
  visible_->setChecked(lg && lg->visible());
  col.add(visible_, 8, 4);

  const auto [apply, remove] =
      col.actions(QStringLiteral("🗑️  Remover Legenda"), "remove_btn", 12, 6, 6);

  connect(font_btn, &QPushButton::clicked, this, [this] { _pick_font_color(); });
  connect(bg_btn, &QPushButton::clicked, this, [this] { _pick_bg_color(); });
  connect(apply, &QPushButton::clicked, this, [this] { _apply(); });
  connect(remove, &QPushButton::clicked, this, [this] { _remove(); });
}

void LegendEditor::run() { dialogs_.exec(*this); }

// The stored colour may still be a name such as "black" while the chooser works with "#rrggbb",
// hence hex_or. Cancelling leaves colour and preview as they were.
void LegendEditor::_pick_font_color() {
  if (auto c =
          dialogs_.choose_color(this, QStringLiteral("Cor da Fonte"),
                                hex_or(_font_color.toStdString(), QStringLiteral("#000000")))) {
    _font_color = *c;
    show_color(font_preview_, _font_color);
  }
}

void LegendEditor::_pick_bg_color() {
  if (auto c = dialogs_.choose_color(this, QStringLiteral("Cor do Fundo"),
                                     hex_or(_bg_color.toStdString(), QStringLiteral("#ffffff")))) {
    _bg_color = *c;
    show_color(bg_preview_, _bg_color);
  }
}

void LegendEditor::_apply() {
  if (ax) {
    const auto handles = ax->legend_handles();
    std::vector<std::string> labels = lines_of(text_->toPlainText());
    // There must be one label per handle: with three handles, two lines give a third, empty label,
    // and a fourth line would be dropped.
    labels.resize(handles.size());
    const bool show = visible_->isChecked();
    if (!handles.empty()) {
      plot::LegendProps lp;
      lp.loc = position_->currentText().toStdString();
      lp.fontsize = std::trunc(font_->value_f());
      lp.textcolor = _font_color.toStdString();
      lp.facecolor = _bg_color.toStdString();
      // The frame takes the font colour, as the dialog has no field for it.
      lp.edgecolor = _font_color.toStdString();
      lp.frameon = true;
      lp.shadow = false;
      // Pickable as the styled one, so the editor opens on it again.
      lp.picker = 5.0;
      // The visibility is set on the legend this call returns, since the properties do not carry
      // it.
      ax->legend(handles, std::move(labels), lp)->set_visible(show);
    } else if (auto lg = ax->get_legend()) {
      // With no handles to build from, only the visibility of the present legend changes; the
      // other fields are ignored.
      lg->set_visible(show);
    }
  }
  if (canvas) canvas->draw_idle();
  accept();
}

void LegendEditor::_remove() {
  if (ax) ax->remove_legend();
  if (canvas) canvas->draw_idle();
  accept();
}

// ---------------------------------------------------------------- opening

LegendEditTool::LegendEditTool(plot::FigureCanvas* canvas, Dialogs& dialogs) : dialogs_(dialogs) {
  // The canvas must not be null here, although later calls allow for its absence.
  canvas->add_tool(this);
}

plot::Axes* LegendEditTool::legend_axes_at(QPointF px) const {
  if (!canvas()) return nullptr;
  const plot::Figure& fig = canvas()->figure();
  const double dpi = fig.dpi();
  const auto& all = fig.axes();
  // Goes backwards through the axes, so that where legends overlap the one of the later axes wins.
  for (auto it = all.rbegin(); it != all.rend(); ++it) {
    const auto lg = (*it)->get_legend();
    if (!lg || !lg->visible() || !lg->pickable()) continue;
    // The picker radius is in points and the click in pixels: 5 points at 144 dpi reach 10 pixels.
    // The pickable test comes first because the radius is dereferenced here.
    if (!lg->contains(px, *lg->picker() * dpi / 72.0)) continue;
    // The legend's own axes; else the one that holds it.
    return lg->axes() ? lg->axes() : it->get();
  }
  return nullptr;
}

// Answering true claims the click; false leaves it to others. Navigation is asked before any
// legend is searched.
bool LegendEditTool::press(const plot::CanvasEvent& e) {
  if (!((e.button == 1 && e.dblclick) || e.button == 3)) return false;
  if (navigation_takes(canvas(), e)) return false;
  plot::Axes* ax = legend_axes_at(e.pixel);
  if (!ax) return false;
  target_ = canvas()->figure().shared_from(ax);
  return true;
}

void LegendEditTool::release(const plot::CanvasEvent&) {
  auto ax = target_.lock();
  // Cleared before the dialog runs, because its event loop can deliver further events to this
  // tool. The locked pointer keeps the axes alive meanwhile.
  target_.reset();
  // The axes may have been destroyed or taken off their figure since the press; then nothing
  // opens.
  if (!ax || !ax->figure() || !canvas()) return;
  LegendEditor ed(ax.get(), canvas(), dialogs_);
  ed.run();
}

}  // namespace veltrano
