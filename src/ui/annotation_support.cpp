/*
 * Supports on-canvas annotations in three ways: it finds an annotation's axes again after a
 * redraw, paints dragged artists apart from the rest of the picture, and assembles editor dialogs.
 * A drag runs begin, then moved and paint as often as needed, then end; the non-null canvas
 * pointer marks it as active, and the artists stay hidden in between. The dialog helpers append to
 * one vertical layout, so the order of calls is the order on screen.
 */
#include "ui/annotation_support.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "plot/colors.h"
#include "plot/figure.h"
#include "plot/widgets/figure_canvas.h"
#include "plot/widgets/navigation_toolbar.h"
#include "ui/controls.h"
#include "ui/dialogs.h"
#include "ui/look.h"

namespace veltrano {

// Matches by pointer, so it must run while ax still belongs to fig. A null or unlisted ax leaves
// index at -1, which makes resolve use the fallback.
void AxesSlot::remember(const plot::Figure& fig, const plot::Axes* ax) {
  index = -1;
  kind.clear();
  if (!ax) return;
  const auto& all = fig.axes();
  for (std::size_t i = 0; i < all.size(); ++i)
    if (all[i].get() == ax) {
      index = static_cast<int>(i);
      kind = ax->name();
      return;
    }
}

std::shared_ptr<plot::Axes> AxesSlot::resolve(const plot::Figure& fig, plot::Axes* fallback) const {
  const auto& all = fig.axes();
  // Place and kind must both match. With index 1 remembered and a single axes after the redraw, 1
  // < 1 fails and the fallback is taken.
  if (index >= 0 && static_cast<std::size_t>(index) < all.size() && all[index]->name() == kind)
    return all[index];
  return fallback ? fig.shared_from(fallback) : nullptr;
}

void DragOverlay::begin(plot::FigureCanvas* canvas,
                        std::vector<std::shared_ptr<plot::Artist>> moving,
                        std::optional<QRectF> clip) {
  // Ends a drag still in progress first; otherwise its artists would be overwritten below while
  // hidden and never shown again.
  end();
  canvas_ = canvas;
  artists_ = std::move(moving);
  clip_ = clip;
  for (const auto& a : artists_)
    if (a) a->set_visible(false);
  // The picture without them, drawn once.
  canvas_->draw();
}

void DragOverlay::moved() const {
  if (!canvas_) return;
  // paint skips an artist that has no axes, so repainting the overlay alone would not bring the
  // picture up to date.
  for (const auto& a : artists_)
    if (a && !a->axes()) {
      canvas_->draw_idle();
      return;
    }
  canvas_->update_overlay();
}

void DragOverlay::paint(QPainter& p) const {
  if (!canvas_) return;
  const plot::Figure& fig = canvas_->figure();
  // Through an image, as the figure itself is drawn: dense lines take the raster path there.
  const double dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
  const QSizeF size = fig.pixel_sizef();
  // Size in device pixels: 640 x 480 at a ratio of 1.5 gives 960 x 720. The minimum of 1 keeps the
  // image from being null.
  const QSize px(std::max(1, int(std::lround(size.width() * dpr))),
                 std::max(1, int(std::lround(size.height() * dpr))));
  if (layer_.size() != px) layer_ = QImage(px, QImage::Format_ARGB32_Premultiplied);
  // Dots per inch to dots per metre: 100 dpi gives 3937.
  const int dpm = static_cast<int>(std::lround(fig.dpi() / 0.0254));
  layer_.setDotsPerMeterX(dpm);
  layer_.setDotsPerMeterY(dpm);
  // The previous paint left the ratio at dpr. Without this reset the painter would apply it on top
  // of the scale below, drawing at 4x instead of 2x on a ratio of 2.
  layer_.setDevicePixelRatio(1.0);
  layer_.fill(Qt::transparent);
  {
    // Scoped so that painting on the layer has finished before the layer is drawn itself.
    QPainter lp(&layer_);
    lp.scale(dpr, dpr);
    lp.setRenderHint(QPainter::Antialiasing, true);
    lp.setRenderHint(QPainter::TextAntialiasing, true);
    // Set after scaling, so the clip is read in figure pixels.
    if (clip_) lp.setClipRect(*clip_);
    plot::RenderContext ctx;
    ctx.painter = &lp;
    ctx.dpi = fig.dpi();
    ctx.device_rect = QRectF(QPointF(0, 0), size);
    for (const auto& a : artists_) {
      if (!a || !a->axes() || !a->axes()->figure()) continue;
      // Visible only for this drawing, so a full redraw during the drag still leaves the artist
      // out. prepare comes before draw because some artists, such as an arrow's label, compute
      // their position there; list order matters when one follows another.
      a->set_visible(true);
      a->prepare({.dpi = fig.dpi()});
      a->draw(ctx);
      a->set_visible(false);
    }
  }
  // With the ratio back, the image covers the figure's logical size instead of appearing dpr times
  // too large.
  layer_.setDevicePixelRatio(dpr);
  p.drawImage(QPointF(0, 0), layer_);
}

// Does nothing when no drag is active, so callers may call it freely. The clip is kept until the
// next begin replaces it.
void DragOverlay::end() {
  if (!canvas_) return;
  for (const auto& a : artists_)
    if (a) a->set_visible(true);
  artists_.clear();
  canvas_->draw_idle();
  canvas_ = nullptr;
}

bool navigation_takes(const plot::FigureCanvas* canvas, const plot::CanvasEvent& press) {
  const plot::NavigationToolbar* tb = canvas ? canvas->toolbar() : nullptr;
  if (!tb) return false;
  for (const plot::CanvasTool* t : {tb->pan_tool(), tb->zoom_tool()})
    if (t && t->accepts(press)) return true;
  return false;
}

QString hex_or(const std::string& color, const QString& fallback) {
  // A fully transparent colour also gives the fallback, as its hex form would show a colour nobody
  // sees.
  if (auto c = plot::try_parse_color(color); c && c->alpha() > 0)
    return QString::fromStdString(plot::to_hex(*c));
  return fallback;
}

bool choose_color_into(Dialogs& dialogs, QWidget* parent, const QString& title, std::string& color,
                       const QString& fallback) {
  auto c = dialogs.choose_color(parent, title, hex_or(color, fallback));
  // Cancelling returns before the assignment, so color keeps its old value.
  if (!c) return false;
  color = c->toStdString();
  return true;
}

EditorColumn::EditorColumn(QDialog* dlg, int side_margin) : parent_(dlg) {
  col_ = new QVBoxLayout(dlg);
  col_->setContentsMargins(side_margin, 0, side_margin, 0);
  // No spacing of its own, so the gaps come from add alone: two neighbours with the default 5
  // above and below stand 10 pixels apart.
  col_->setSpacing(0);
}

void EditorColumn::add(QWidget* w, int above, int below) {
  col_->addSpacing(above);
  col_->addWidget(w);
  col_->addSpacing(below);
}

void EditorColumn::add(QBoxLayout* row, int above, int below) {
  col_->addSpacing(above);
  col_->addLayout(row);
  col_->addSpacing(below);
}

QLabel* EditorColumn::caption(const QString& text, int size, bool bold, int above, int below) {
  QLabel* l = look::label(parent_, text, look::ui_font(size, bold));
  add(l, above, below);
  return l;
}

// Only creates the slider; the caller places it with add, as slider_row does.
StepSlider* EditorColumn::slider(const char* name, double from, double to, int steps,
                                 double value) {
  auto* s = new StepSlider(from, to, steps, parent_);
  s->setObjectName(QString::fromLatin1(name));
  s->set_value_f(value);
  return s;
}

StepSlider* EditorColumn::slider_row(const QString& text, const char* name, double from, double to,
                                     int steps, double value, std::function<QString(double)> shown,
                                     int slider_margin) {
  auto* row = new QHBoxLayout;
  row->addWidget(look::label(parent_, text, look::ui_font(12)));
  row->addStretch(1);
  QLabel* value_label =
      look::label(parent_, QString(), look::ui_font(12, true), QStringLiteral("#3498db"));
  value_label->setObjectName(QString::fromLatin1(name) + QStringLiteral("_value"));
  row->addWidget(value_label);
  add(row);
  // Starts at the lower end; the real value is set only once the label and its display function
  // are attached.
  StepSlider* s = slider(name, from, to, steps, from);
  s->set_value_label(value_label);
  s->set_display(
      [value_label, shown = std::move(shown)](double v) { value_label->setText(shown(v)); });
  s->set_value_f(value);
  add(s, slider_margin, slider_margin);
  return s;
}

QPushButton* EditorColumn::button(const QString& text, const char* name, const QString& color,
                                  const QString& hover) {
  auto* b = new QPushButton(text, parent_);
  b->setObjectName(QString::fromLatin1(name));
  look::style_button(b, color, hover, 6, 34, look::ui_font(13, true));
  return b;
}

// Only the cancel button is connected here; the caller connects the two returned ones. Call it
// last, since the stretch it appends pushes anything added later to the bottom.
std::pair<QPushButton*, QPushButton*> EditorColumn::actions(const QString& remove_text,
                                                            const char* remove_name, int above,
                                                            int below, int spacing) {
  auto* row = new QHBoxLayout;
  row->setSpacing(spacing);
  QPushButton* apply = button(QStringLiteral("✅  Aplicar"), "apply_btn", QStringLiteral("#27ae60"),
                              QStringLiteral("#2ecc71"));
  QPushButton* remove =
      button(remove_text, remove_name, QStringLiteral("#e74c3c"), QStringLiteral("#c0392b"));
  // Closing without a change, as Esc does.
  QPushButton* cancel = button(QStringLiteral("Cancelar"), "cancel_btn", QStringLiteral("#7f8c8d"),
                               QStringLiteral("#95a5a6"));
  if (auto* dlg = qobject_cast<QDialog*>(parent_))
    QObject::connect(cancel, &QPushButton::clicked, dlg, &QDialog::reject);
  row->addWidget(apply, 1);
  row->addWidget(remove, 1);
  row->addWidget(cancel, 1);
  add(row, above, below);
  col_->addStretch(1);
  return {apply, remove};
}

}  // namespace veltrano
