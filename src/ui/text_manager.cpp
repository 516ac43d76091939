/*
 * Draws free text boxes on a figure and lets the user drag and edit them. The records in `boxes`
 * are the lasting state, and the artists on the axes are rebuilt from them. A press finds the
 * topmost box and starts a drag or marks the box for editing. Motion then writes the new place
 * into record and artist alike, and the release ends the drag before any editor opens. The editor
 * holds a share of the record, writes its controls back into it and restyles the existing artist.
 */
#include "ui/text_manager.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <algorithm>
#include <cmath>

#include "plot/figure.h"
#include "plot/text.h"
#include "plot/widgets/figure_canvas.h"
#include "ui/controls.h"
#include "ui/dialogs.h"
#include "ui/look.h"

namespace veltrano {

namespace {

// The border opacity acts as a switch: 0.3 and 0.9 give the same line of width 1.5, while 0.05 or
// less gives no edge. The background opacity is the one alpha passed on, for the box as a whole.
plot::BoxProps box_props(const TextBoxData& b) {
  plot::BoxProps p;
  p.rounded = true;
  p.pad = 0.5;
  p.facecolor = "white";
  const bool border = b.border_alpha > 0.05;
  p.edgecolor = border ? b.border_color : "none";
  p.linewidth = border ? 1.5 : 0;
  p.alpha = b.bg_alpha;
  return p;
}

}  // namespace

TextBoxManager::TextBoxManager(plot::FigureCanvas* canvas_, plot::Figure* figure_, Dialogs& dialogs)
    : canvas(canvas_), figure(figure_), dialogs_(dialogs) {
  canvas->add_tool(this);
}

TextBoxManager::~TextBoxManager() = default;

// The record joins the list even without an axes; it then has no artist until render_all finds it
// a place.
std::shared_ptr<TextBoxData> TextBoxManager::add_box(plot::Axes* ax) {
  auto box = std::make_shared<TextBoxData>();
  boxes.push_back(box);
  if (ax) {
    _render_one(*box, *ax);
    canvas->draw_idle();
  }
  return box;
}

// The old artist goes before the new place is looked up, so a box that finds no axes stays in the
// list undrawn, with an empty artist pointer, and gets another chance at the next call.
void TextBoxManager::render_all(plot::Axes* ax) {
  for (auto& box : boxes) {
    if (box->artist) box->artist->remove();
    box->artist.reset();
    if (auto target = box->slot.resolve(*figure, ax)) _render_one(*box, *target);
  }
}

void TextBoxManager::clear() {
  // The grab ends first, while the records and artists of the drag still exist.
  if (canvas->grabber() == this) canvas->abort_grab();
  overlay_.end();
  for (auto& box : boxes)
    if (box->artist) box->artist->remove();
  boxes.clear();
  _drag.reset();
  edit_.reset();
}

// The pointer serves for comparison alone, so an unknown box changes nothing. Erasing drops this
// list's share of the record; a caller that reads the record afterwards must hold its own share,
// as the editor does.
void TextBoxManager::remove_box(const TextBoxData* box) {
  auto it =
      std::find_if(boxes.begin(), boxes.end(), [box](const auto& b) { return b.get() == box; });
  if (it == boxes.end()) return;
  if (_drag.get() == box) {
    if (canvas->grabber() == this) canvas->abort_grab();
    _drag.reset();
  }
  if ((*it)->artist) (*it)->artist->remove();
  boxes.erase(it);
}

// Changes the artist in place, so it keeps its axes, position and stacking order. The position is
// left out because move_to handles it.
void TextBoxManager::_restyle(plot::Text& t, const TextBoxData& box) {
  t.set_text(box.content);
  t.set_fontsize(box.fontsize);
  t.set_rotation(box.rotation);
  t.set_color(box.text_color);
  t.set_bbox(box_props(box));
}

// Makes a new artist and overwrites the pointer to any earlier one, which render_all therefore
// removes beforehand. Remembering the slot is what lets a later render_all find the same axes
// again.
void TextBoxManager::_render_one(TextBoxData& box, plot::Axes& ax) {
  plot::TextProps props;
  props.fontsize = box.fontsize;
  props.color = box.text_color;
  props.rotation = box.rotation;
  props.ha = "center";
  props.va = "center";
  props.coords = plot::Coords::AxesFraction;
  // Above curves and maps, below arrows.
  props.zorder = 200;
  props.bbox = box_props(box);
  // Pickable, so that the 3D rotation lets a press on a box go.
  props.picker = 0.0;
  box.artist = plot::text(ax, box.x, box.y, box.content, props);
  box.slot.remember(*figure, &ax);
}

std::shared_ptr<TextBoxData> TextBoxManager::_box_at(QPointF px) const {
  // Backwards, because the box added last lies on top and must win where two overlap.
  for (auto it = boxes.rbegin(); it != boxes.rend(); ++it) {
    const auto& a = (*it)->artist;
    // A box whose figure was cleared is not on screen.
    if (!a || !a->axes() || !a->axes()->figure()) continue;
    if (a->contains(px, 0)) return *it;
  }
  return nullptr;
}

bool TextBoxManager::press(const plot::CanvasEvent& e) {
  if (navigation_takes(canvas, e)) return false;
  auto box = _box_at(e.pixel);
  if (!box) return false;
  if (e.dblclick) {
    // Only marked here; the release opens the editor, so the dialog does not start in the middle
    // of a press.
    edit_ = box;
    return true;
  }
  _drag = box;
  start_x_ = box->x;
  start_y_ = box->y;
  // Shared ownership keeps the starting axes alive during the drag, even if the figure drops it
  // meanwhile; abort then asks whether it still has a figure.
  start_ax_ = figure->shared_from(box->artist->axes());
  overlay_.begin(canvas, {box->artist});
  canvas->tool_changed(this);
  return true;
}

void TextBoxManager::move_to(TextBoxData& box, const std::shared_ptr<plot::Axes>& ax,
                             QPointF frac) {
  if (!box.artist || !ax) return;
  box.x = frac.x();
  box.y = frac.y();
  // Fractions of the axes under the pointer: the box goes onto that axes.
  if (box.artist->axes() != ax.get()) {
    ax->add_artist(box.artist);
    box.slot.remember(*figure, ax.get());
  }
  box.artist->set_position(frac);
}

void TextBoxManager::motion(const plot::CanvasEvent& e) {
  // Outside any axes the box simply stays at its last place, since there is nothing to take
  // fractions of.
  if (!_drag || !e.inaxes) return;
  const QPointF f = e.inaxes->from_pixels(e.pixel, plot::Coords::AxesFraction);
  if (!std::isfinite(f.x()) || !std::isfinite(f.y())) return;
  move_to(*_drag, e.inaxes, f);
  overlay_.moved();
}

// Also runs after a double-click, when no drag was going on. _drag is emptied before the canvas is
// told, so a cursor() call made from there no longer answers the drag cursor.
void TextBoxManager::end_drag() {
  overlay_.end();
  _drag.reset();
  start_ax_.reset();
  canvas->tool_changed(this);
}

void TextBoxManager::release(const plot::CanvasEvent&) {
  end_drag();
  // Taking the mark out before the dialog runs means that events arriving while it is open cannot
  // open a second editor for the same mark.
  if (auto box = std::move(edit_)) {
    edit_.reset();
    // Still on the figure: the double-click's own press may have been its last sight.
    if (std::find(boxes.begin(), boxes.end(), box) == boxes.end()) return;
    TextBoxEditor ed(box, *this);
    ed.run();
  }
}

void TextBoxManager::abort() {
  // The box must move back before end_drag, which forgets both the box and its starting axes.
  if (_drag && start_ax_ && start_ax_->figure())
    move_to(*_drag, start_ax_, QPointF(start_x_, start_y_));
  edit_.reset();
  end_drag();
}

std::optional<Qt::CursorShape> TextBoxManager::cursor() const {
  if (_drag) return Qt::SizeAllCursor;
  return std::nullopt;
}

// ---------------------------------------------------------------- editor

TextBoxEditor::TextBoxEditor(std::shared_ptr<TextBoxData> box, TextBoxManager& manager)
    : QDialog(manager.canvas ? manager.canvas->window() : nullptr),
      box_(std::move(box)),
      manager_(manager) {
  setWindowTitle(QStringLiteral("Editar Caixa de Texto"));
  setObjectName(QStringLiteral("TextBoxEditor"));
  setFixedSize(480, 600);
  setModal(true);
  setWindowFlag(Qt::WindowStaysOnTopHint, true);

  EditorColumn col(this, 20);
  col.caption(QStringLiteral("✏️  Editor de Caixa de Texto"), 18, true, 20, 10);
  col.caption(QStringLiteral("Conteúdo:"), 13, true);
  text_ = new QPlainTextEdit(this);
  text_->setObjectName(QStringLiteral("content_text"));
  text_->setFont(look::code_font(13));
  text_->setFixedHeight(80);
  text_->setPlainText(QString::fromStdString(box_->content));
  col.add(text_);

  // Cuts the decimals as _apply does for the font size, so label and stored size agree: 12.9 shows
  // and stores 12.
  auto whole = [](double v) { return QString::number(static_cast<int>(std::trunc(v))); };
  // 34 steps from 6 to 40 make one point each; the rotation's 360 steps make one degree, and the
  // opacities' 20 steps 0.05.
  font_ = col.slider_row(QStringLiteral("Tamanho da Fonte:"), "fontsize_slider", 6, 40, 34,
                         box_->fontsize, whole);
  rotation_ = col.slider_row(QStringLiteral("Rotação (°):"), "rotation_slider", 0, 360, 360,
                             box_->rotation, whole);
  col.caption(QStringLiteral("Opacidade do Fundo (0 = transparente):"), 12);
  bg_ = col.slider("bg_alpha_slider", 0, 1, 20, box_->bg_alpha);
  col.add(bg_);
  col.caption(QStringLiteral("Opacidade da Borda (0 = sem borda):"), 12);
  border_ = col.slider("border_alpha_slider", 0, 1, 20, box_->border_alpha);
  col.add(border_);

  auto* colors = new QHBoxLayout;
  colors->setSpacing(5);
  auto* text_color = new QPushButton(QStringLiteral("🎨  Cor do Texto"), this);
  text_color->setObjectName(QStringLiteral("text_color_btn"));
  auto* border_color = new QPushButton(QStringLiteral("🖊️  Cor da Borda"), this);
  border_color->setObjectName(QStringLiteral("border_color_btn"));
  for (QPushButton* b : {text_color, border_color}) {
    b->setFixedWidth(200);
    b->setFont(look::ui_font(12));
  }
  colors->addStretch(1);
  colors->addWidget(text_color);
  colors->addWidget(border_color);
  colors->addStretch(1);
  col.add(colors, 10, 10);

  const auto [apply, del] =
      col.actions(QStringLiteral("🗑️  Excluir Caixa"), "delete_btn", 20, 20);

  connect(text_color, &QPushButton::clicked, this, [this] { _pick_text_color(); });
  connect(border_color, &QPushButton::clicked, this, [this] { _pick_border_color(); });
  connect(apply, &QPushButton::clicked, this, [this] { _apply(); });
  connect(del, &QPushButton::clicked, this, [this] { _delete(); });
}

void TextBoxEditor::run() { manager_.dialogs().exec(*this); }

void TextBoxEditor::_pick_text_color() {
  choose_color_into(manager_.dialogs(), this, QStringLiteral("Cor do Texto"), box_->text_color,
                    QStringLiteral("#000000"));
}

void TextBoxEditor::_pick_border_color() {
  choose_color_into(manager_.dialogs(), this, QStringLiteral("Cor da Borda"), box_->border_color,
                    QStringLiteral("#808080"));
}

// Writes the record first and then the drawing, so a box without an artist still keeps its edits
// for the next render_all. Blanks around the text are cut, and a text of blanks alone becomes
// empty. The colours are not read here, as they have no field in the dialog; _restyle takes them
// from the record.
void TextBoxEditor::_apply() {
  box_->content = text_->toPlainText().trimmed().toStdString();
  box_->fontsize = static_cast<int>(std::trunc(font_->value_f()));
  box_->rotation = rotation_->value_f();
  box_->bg_alpha = bg_->value_f();
  box_->border_alpha = border_->value_f();
  if (box_->artist) {
    TextBoxManager::_restyle(*box_->artist, *box_);
    manager_.canvas->draw_idle();
  }
  accept();
}

void TextBoxEditor::_delete() {
  // box_ keeps the record alive after the list has let it go, so the lines below can still read
  // it. The redraw is requested here because remove_box does not ask for one.
  manager_.remove_box(box_.get());
  if (box_->artist) box_->artist->remove();
  manager_.canvas->draw_idle();
  accept();
}

}  // namespace veltrano
