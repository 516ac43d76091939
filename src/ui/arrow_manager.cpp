#include "ui/arrow_manager.h"

#include <QAction>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>
#include <cmath>

#include "plot/axes3d.h"
#include "plot/figure.h"
#include "plot/patches.h"
#include "plot/text.h"
#include "plot/widgets/figure_canvas.h"
#include "plot/widgets/navigation_toolbar.h"
#include "ui/controls.h"
#include "ui/dialogs.h"
#include "ui/look.h"

namespace veltrano {

namespace {

constexpr double kArrowZ = 300;
constexpr double kLabelZ = 301;
// How far from the drawn shaft or head a press still hits an arrow, in points.
constexpr double kHitPoints = 4;

// std::clamp hands NaN back unchanged, so callers check for finite values before relying on the
// range.
double clamp01(double v) { return std::clamp(v, 0.0, 1.0); }

// An arrow over 3D axes between two points of the floor plane, in fractions of the axes box, so
// it turns with the view: its ends are placed from the view when it is added and when a drawing
// is prepared, and hit tests answer for the picture last drawn.
class FloorArrow : public plot::Arrow {
 public:
  FloorArrow(QPointF a, QPointF b, const plot::ArrowProps& props)
      : plot::Arrow(a, b, props), a_(a), b_(b) {}
  void set_ends(QPointF a, QPointF b) {
    a_ = a;
    b_ = b;
    place();
  }
  void prepare(const plot::PrepareContext&) override { place(); }

 protected:
  void attached() override { place(); }

 private:
  void place() {
    if (!axes()) return;
    set_positions(_axes_frac_3d(*axes(), a_.x(), a_.y()), _axes_frac_3d(*axes(), b_.x(), b_.y()));
  }
  QPointF a_, b_;
};

// The arrow's text: its lower left corner on the midpoint of the arrow as drawn (on polar and 3D
// axes the midpoint of the data is not the middle of the arrow on screen). Prepared after the
// arrow, whose z order is lower.
class ArrowLabel : public plot::Text {
 public:
  ArrowLabel(std::shared_ptr<const plot::Arrow> arrow, std::string text,
             const plot::TextProps& props)
      : plot::Text(QPointF(), std::move(text), props), arrow_(arrow) {}
  void prepare(const plot::PrepareContext&) override { place(); }

 protected:
  void attached() override { place(); }

 private:
  void place() {
    auto a = arrow_.lock();
    if (!a || !a->axes()) return;
    set_position((a->to_pixels(a->tail()) + a->to_pixels(a->head())) / 2);
  }
  std::weak_ptr<const plot::Arrow> arrow_;
};

bool finite(QPointF p) { return std::isfinite(p.x()) && std::isfinite(p.y()); }

}  // namespace

bool _is_3d(const plot::Axes* ax) { return dynamic_cast<const plot::Axes3D*>(ax) != nullptr; }

QPointF _axes_frac_3d(const plot::Axes& ax, double x, double y) {
  if (auto* a3 = dynamic_cast<const plot::Axes3D*>(&ax)) {
    const Eigen::Matrix4d m = a3->view_projection();
    const Eigen::Vector4d c = m * Eigen::Vector4d(x, y, a3->get_zlim().first, 1);
    const double u = c[0] / c[3], v = c[1] / c[3];
    // Not clamped: near corners of a perspective view lie beyond the box, and a clamped end
    // would jump and bend the arrow as the view turns (the axes clip what lies outside).
    if (m.allFinite() && c[3] > 1e-12 && std::isfinite(u) && std::isfinite(v))
      return {(u + 1) / 2, (v + 1) / 2};
  }
  // No projection: linear within the limits.
  auto lin = [](double v, std::pair<double, double> lim) {
    const double span = lim.second - lim.first;
    if (span == 0 || !std::isfinite(span)) return 0.5;
    const double f = (v - lim.first) / span;
    return std::isfinite(f) ? clamp01(f) : 0.5;
  };
  return {lin(x, ax.get_xlim()), lin(y, ax.get_ylim())};
}

ArrowManager::ArrowManager(plot::FigureCanvas* canvas_, plot::Figure* figure_, Dialogs& dialogs)
    : canvas(canvas_), figure(figure_), dialogs_(dialogs) {
  canvas->add_tool(this);
  // Switching pan or zoom on gives up a waiting arrow: one click never does both.
  if (plot::NavigationToolbar* tb = canvas->toolbar())
    for (QAction* a : {tb->action_pan(), tb->action_zoom()})
      QObject::connect(a, &QAction::toggled, &guard_, [this](bool on) {
        if (on) cancel_drawing();
      });
}

ArrowManager::~ArrowManager() = default;

// Values of state: 0 idle, 1 waits for the tail, 2 has the tail and waits for the tip. The canvas
// is told because cursor() depends on it.
void ArrowManager::set_state(int s) {
  state = s;
  canvas->tool_changed(this);
}

void ArrowManager::start_drawing() {
  if (plot::NavigationToolbar* tb = canvas->toolbar()) {
    // pan() and zoom() are toggles, so each is called only when its mode is on; otherwise the call
    // would switch it on.
    if (tb->mode() == plot::NavigationToolbar::Mode::Pan) tb->pan();
    if (tb->mode() == plot::NavigationToolbar::Mode::Zoom) tb->zoom();
  }
  current_arrow.reset();
  // Offered the clicks before every other tool while it waits.
  canvas->add_tool(this);
  set_state(1);
}

// Returns whether an arrow was waiting. A half-placed arrow is already in the list, so it has to
// be taken out again and not just forgotten.
bool ArrowManager::cancel_drawing() {
  if (state == 0) return false;
  if (canvas->grabber() == this) canvas->abort_grab();
  if (current_arrow) remove_arrow(current_arrow.get());
  current_arrow.reset();
  overlay_.end();
  set_state(0);
  canvas->draw_idle();
  return true;
}

// Works on missing artists and clears both pointers, so calling it twice does no harm.
void ArrowManager::_remove_artists(ArrowData& a) {
  if (a.artist) a.artist->remove();
  if (a.text_artist) a.text_artist->remove();
  a.artist.reset();
  a.text_artist.reset();
}

void ArrowManager::_render_one(ArrowData& a, plot::Axes& ax) {
  _remove_artists(a);
  plot::ArrowProps p;
  p.arrowstyle = a.arrowstyle;
  p.mutation_scale = a.mutation;
  p.color = a.color;
  p.linewidth = a.linewidth;
  p.zorder = kArrowZ;
  // Inside the axes only, whatever a zoom or a pan leaves of it.
  p.clip_on = true;
  // Pickable, so that the 3D rotation lets a press on an arrow go.
  p.picker = kHitPoints;
  std::shared_ptr<plot::Arrow> arrow;
  const QPointF e1(a.x1, a.y1), e2(a.x2, a.y2);
  if (_is_3d(&ax)) {
    p.coords = plot::Coords::AxesFraction;
    arrow = std::make_shared<FloorArrow>(e1, e2, p);
  } else {
    p.coords = plot::Coords::Data;
    arrow = std::make_shared<plot::Arrow>(e1, e2, p);
  }
  ax.add_artist(arrow);
  a.artist = arrow;
  if (!a.label.empty()) {
    plot::TextProps t;
    t.fontsize = a.label_size;
    t.color = a.color;
    t.ha = "left";
    t.va = "bottom";
    t.zorder = kLabelZ;
    t.coords = plot::Coords::Pixels;
    auto label = std::make_shared<ArrowLabel>(arrow, a.label, t);
    ax.add_artist(label);
    a.text_artist = label;
  }
  a.ax = figure->shared_from(&ax);
  a.slot.remember(*figure, &ax);
  a.axes_kind = ax.name();
}

void ArrowManager::_refresh(ArrowData& a) {
  const QPointF e1(a.x1, a.y1), e2(a.x2, a.y2);
  // FloorArrow is tested first because it is an Arrow too: the second branch would write floor
  // coordinates where box fractions are expected.
  if (auto* f = dynamic_cast<FloorArrow*>(a.artist.get()))
    f->set_ends(e1, e2);
  else if (auto* arr = dynamic_cast<plot::Arrow*>(a.artist.get()))
    arr->set_positions(e1, e2);
  // The text follows the arrow by itself.
}

void ArrowManager::render_all(plot::Axes* ax) {
  for (auto& a : arrows) {
    _remove_artists(*a);
    a->ax.reset();
    // Its ends mean nothing on axes of another kind (a plain arrow on the next polar plot): it
    // waits, undrawn, for axes of its own kind.
    if (auto target = a->slot.resolve(*figure, ax))
      if (a->axes_kind.empty() || target->name() == a->axes_kind) _render_one(*a, *target);
  }
}

void ArrowManager::clear() {
  // The grab and the overlay are ended while the arrows still exist, since both refer to them.
  if (canvas->grabber() == this) canvas->abort_grab();
  overlay_.end();
  for (auto& a : arrows) _remove_artists(*a);
  arrows.clear();
  current_arrow.reset();
  _drag_arr.reset();
  edit_.reset();
}

void ArrowManager::remove_arrow(const ArrowData* arrow) {
  auto it = std::find_if(arrows.begin(), arrows.end(),
                         [arrow](const auto& a) { return a.get() == arrow; });
  // Compares addresses only, so a pointer to an arrow no longer in the list is ignored.
  if (it == arrows.end()) return;
  if (_drag_arr.get() == arrow) {
    if (canvas->grabber() == this) canvas->abort_grab();
    _drag_arr.reset();
  }
  if (current_arrow.get() == arrow) current_arrow.reset();
  _remove_artists(**it);
  arrows.erase(it);
}

std::shared_ptr<ArrowData> ArrowManager::_arrow_under(QPointF px) const {
  // Points to pixels: 4 points at 100 dpi are about 5.6 pixels.
  const double tol = kHitPoints * figure->dpi() / 72.0;
  // Searched from the newest arrow back, so where arrows overlap the one added last wins.
  for (auto it = arrows.rbegin(); it != arrows.rend(); ++it) {
    const auto& art = (*it)->artist;
    if (!art || !art->axes() || !art->axes()->figure()) continue;
    if (art->contains(px, tol)) return *it;
  }
  return nullptr;
}

bool ArrowManager::press(const plot::CanvasEvent& e) {
  if (!e.inaxes) return false;
  if (state == 1 || state == 2) {
    // Other buttons do nothing while an arrow waits, and no other tool takes them either.
    if (e.button != 1) return true;
    // A click without data coordinates is swallowed and the arrow goes on waiting.
    if (!e.xdata || !e.ydata) return true;
    if (state == 1) {
      auto a = std::make_shared<ArrowData>();
      // Both ends start at the click, so the arrow has no length until the pointer moves.
      a->x1 = a->x2 = *e.xdata;
      a->y1 = a->y2 = *e.ydata;
      arrows.push_back(a);
      current_arrow = a;
      // Has to come before overlay_.begin, which takes the artist pointers as they are now. From
      // then on only _refresh may be used, because a new rendering would leave the overlay holding
      // the old artists.
      _render_one(*a, *e.inaxes);
      // The tip follows the pointer over the picture without the arrow.
      overlay_.begin(canvas, {a->artist, a->text_artist});
      set_state(2);
    } else {
      // Takes the tip from this click itself, in case no motion was reported at this exact point.
      follow(e);
      current_arrow.reset();
      overlay_.end();
      set_state(0);
    }
    return true;
  }
  if (navigation_takes(canvas, e)) return false;
  auto a = _arrow_under(e.pixel);
  if (!a) return false;
  if (e.dblclick || e.button == 3) {
    // The arrow is only noted here; release opens the editor, so the modal dialog does not start
    // with the mouse button still down.
    edit_ = a;
    return true;
  }
  auto ax = a->ax.lock();
  if (!ax) return false;
  _drag_arr = a;
  drag_from_ = e.pixel;
  // The ends are kept in pixels so that drag_to can shift both equally; the arrow then keeps its
  // shape on screen even where the data scale is not linear.
  end1_px_ = ax->to_pixels(QPointF(a->x1, a->y1), plot::Coords::Data);
  end2_px_ = ax->to_pixels(QPointF(a->x2, a->y2), plot::Coords::Data);
  if (_is_3d(ax.get())) {
    // Where the ends are seen: their box fractions.
    const QRectF r = ax->rect_pixels();
    auto px = [&](QPointF f) {
      // Fractions count up from the bottom and pixels down from the top: with the bottom at 450
      // and a height of 400, 0.25 lies at 350.
      return QPointF(r.left() + f.x() * r.width(), r.bottom() - f.y() * r.height());
    };
    end1_px_ = px(_axes_frac_3d(*ax, a->x1, a->y1));
    end2_px_ = px(_axes_frac_3d(*ax, a->x2, a->y2));
  }
  // Kept for abort(), which writes these values back.
  orig_[0] = a->x1;
  orig_[1] = a->y1;
  orig_[2] = a->x2;
  orig_[3] = a->y2;
  overlay_.begin(canvas, {a->artist, a->text_artist});
  canvas->tool_changed(this);
  return true;
}

void ArrowManager::follow(const plot::CanvasEvent& e) {
  if (!current_arrow || !e.inaxes || !e.xdata || !e.ydata) return;
  auto ax = current_arrow->ax.lock();
  if (!ax || !ax->figure()) return;
  // The pointer in the arrow's own axes (it may have moved onto another one).
  const QPointF d = ax.get() == e.inaxes.get() ? QPointF(*e.xdata, *e.ydata)
                                               : ax->from_pixels(e.pixel, plot::Coords::Data);
  // A position that has no data value leaves the tip where it was.
  if (!finite(d)) return;
  current_arrow->x2 = d.x();
  current_arrow->y2 = d.y();
  _refresh(*current_arrow);
  overlay_.moved();
}

void ArrowManager::drag_to(QPointF px) {
  auto ax = _drag_arr->ax.lock();
  if (!ax || !ax->figure()) return;
  // The shift is measured from the press. With a press at (120, 180) and the pointer at (150, 170)
  // it is (30, -10), so an end at (100, 200) goes to (130, 190).
  const QPointF shift = px - drag_from_;
  const QPointF d1 = ax->from_pixels(end1_px_ + shift, plot::Coords::Data);
  const QPointF d2 = ax->from_pixels(end2_px_ + shift, plot::Coords::Data);
  // Both ends are checked before either is stored, so the arrow moves as a whole or not at all.
  if (!finite(d1) || !finite(d2)) return;
  _drag_arr->x1 = d1.x();
  _drag_arr->y1 = d1.y();
  _drag_arr->x2 = d2.x();
  _drag_arr->y2 = d2.y();
  _refresh(*_drag_arr);
  overlay_.moved();
}

void ArrowManager::motion(const plot::CanvasEvent& e) {
  if (!e.inaxes || !e.xdata || !e.ydata) return;
  if (state == 2) {
    follow(e);
  } else if (_drag_arr) {
    drag_to(e.pixel);
  }
}

// Together with motion(), this lets the tip follow whether the pointer's movement arrives as a
// hover or as a drag.
void ArrowManager::hover(const plot::CanvasEvent& e) {
  if (state == 2) follow(e);
}

void ArrowManager::release(const plot::CanvasEvent&) {
  if (_drag_arr) {
    _drag_arr.reset();
    overlay_.end();
    canvas->tool_changed(this);
  }
  // Taken out of edit_ before the dialog runs, because its event loop can bring new presses that
  // set edit_ again.
  if (auto a = std::move(edit_)) {
    edit_.reset();
    // The arrow may have been removed between press and release; then no editor opens.
    if (std::find(arrows.begin(), arrows.end(), a) == arrows.end()) return;
    ArrowEditor ed(a, *this);
    ed.run();
  }
}

void ArrowManager::abort() {
  edit_.reset();
  if (_drag_arr) {
    _drag_arr->x1 = orig_[0];
    _drag_arr->y1 = orig_[1];
    _drag_arr->x2 = orig_[2];
    _drag_arr->y2 = orig_[3];
    // Put back before the overlay ends, so the full redraw already shows the old position.
    _refresh(*_drag_arr);
    _drag_arr.reset();
    overlay_.end();
  } else if (state != 0) {
    // Esc while the button of a placing click is still down.
    cancel_drawing();
    // cancel_drawing has already told the canvas through set_state.
    return;
  }
  canvas->tool_changed(this);
}

std::optional<Qt::CursorShape> ArrowManager::cursor() const {
  if (state != 0) return Qt::CrossCursor;
  if (_drag_arr) return Qt::SizeAllCursor;
  return std::nullopt;
}

// ---------------------------------------------------------------- editor

namespace {
// Suggestions only: the combo box is editable, so _apply has to check whatever was typed.
const QStringList& arrow_styles() {
  static const QStringList s{QStringLiteral("->"),     QStringLiteral("<-"),
                             QStringLiteral("<->"),    QStringLiteral("-|>"),
                             QStringLiteral("<|-|>"),  QStringLiteral("]-"),
                             QStringLiteral("]-["),    QStringLiteral("fancy"),
                             QStringLiteral("simple"), QStringLiteral("wedge")};
  return s;
}
}  // namespace

ArrowEditor::ArrowEditor(std::shared_ptr<ArrowData> arrow, ArrowManager& manager)
    : QDialog(manager.canvas ? manager.canvas->window() : nullptr),
      arrow_(std::move(arrow)),
      manager_(manager) {
  setWindowTitle(QStringLiteral("Editor de Seta — VELTRANO"));
  setObjectName(QStringLiteral("ArrowEditor"));
  setFixedSize(420, 580);
  setModal(true);
  setWindowFlag(Qt::WindowStaysOnTopHint, true);

  EditorColumn col(this, 20);
  col.caption(QStringLiteral("↗  Personalizar Seta"), 18, true, 15, 15);
  col.caption(QStringLiteral("Texto Adicional:"), 12, true);
  label_ = new QLineEdit(this);
  label_->setObjectName(QStringLiteral("label_entry"));
  label_->setFixedWidth(340);
  label_->setText(QString::fromStdString(arrow_->label));
  col.add(label_);
  // Thirty steps over 0.5 to 8.0 are 0.25 each, so the one-decimal label shows a rounded value.
  width_ = col.slider_row(QStringLiteral("Espessura:"), "linewidth_slider", 0.5, 8.0, 30,
                          arrow_->linewidth, [](double v) { return QString::number(v, 'f', 1); });
  // Fifty-five steps over 5 to 60 are 1 each; the label cuts off decimals, so a stored 15.9 would
  // read 15.
  head_ = col.slider_row(QStringLiteral("Tamanho da Ponta:"), "mutation_slider", 5, 60, 55,
                         arrow_->mutation,
                         [](double v) { return QString::number(static_cast<int>(std::trunc(v))); });
  col.caption(QStringLiteral("Estilo da Seta:"), 12);
  style_ = new QComboBox(this);
  style_->setObjectName(QStringLiteral("arrowstyle_combo"));
  style_->setEditable(true);
  style_->addItems(arrow_styles());
  style_->setCurrentText(QString::fromStdString(arrow_->arrowstyle));
  col.add(style_);
  auto* color = new QPushButton(QStringLiteral("🎨  Mudar Cor"), this);
  color->setObjectName(QStringLiteral("color_btn"));
  color->setFont(look::ui_font(12));
  col.add(color, 12, 12);

  const auto [apply, del] = col.actions(QStringLiteral("🗑️  Excluir"), "delete_btn", 10, 10);

  connect(color, &QPushButton::clicked, this, [this] { _pick_color(); });
  connect(apply, &QPushButton::clicked, this, [this] { _apply(); });
  connect(del, &QPushButton::clicked, this, [this] { _delete(); });
}

void ArrowEditor::run() { manager_.dialogs().exec(*this); }

// The choice goes straight into the arrow's data, not into a field of the dialog, and shows once
// the arrow is rendered again.
void ArrowEditor::_pick_color() {
  choose_color_into(manager_.dialogs(), this, QStringLiteral("Cor da Seta"), arrow_->color,
                    QStringLiteral("#8b0000"));
}

void ArrowEditor::_apply() {
  const QString style = style_->currentText().trimmed();
  // A style the arrows don't know keeps the previous one.
  bool known = true;
  try {
    // Called only to see whether it throws. The check comes before any field is written, so a
    // refused style leaves the arrow as it was and the dialog open.
    plot::parse_arrowstyle(style.toStdString());
  } catch (const std::exception&) {
    known = false;
  }
  if (!known) {
    manager_.dialogs().warning(
        this, QStringLiteral("Aviso"),
        QStringLiteral("Estilo de seta desconhecido: '%1'. O estilo anterior foi mantido.")
            .arg(style));
    style_->setCurrentText(QString::fromStdString(arrow_->arrowstyle));
    return;
  }
  arrow_->label = label_->text().trimmed().toStdString();
  arrow_->linewidth = width_->value_f();
  arrow_->mutation = head_->value_f();
  arrow_->arrowstyle = style.toStdString();
  // A full rendering, since _refresh moves only the ends and not style, width or text. If the axes
  // are gone, the values are still stored and render_all uses them later.
  if (auto ax = arrow_->ax.lock(); ax && ax->figure()) manager_._render_one(*arrow_, *ax);
  manager_.canvas->draw_idle();
  accept();
}

void ArrowEditor::_delete() {
  manager_.remove_arrow(arrow_.get());
  // remove_arrow does nothing for an arrow already out of the list, so its artists are cleared
  // here as well; after a normal removal this call finds none.
  manager_._remove_artists(*arrow_);
  manager_.canvas->draw_idle();
  accept();
}

}  // namespace veltrano
