/*
 * Gives a figure canvas a row of actions that drag or zoom its axes, step through the views they
 * have had, and save the figure. The pan and zoom tools are registered on the canvas once and
 * switched by the toolbar's mode, so set_mode leaves at most one enabled. A press that starts a
 * drag first makes sure the history holds a starting view, and the release adds the view that came
 * out of it. Home, back and forward move an index over that history and reapply what is stored
 * there. Axes are held weakly in the history, which starts afresh once one of them is gone or has
 * left its figure.
 */
#include "plot/widgets/navigation_toolbar.h"

#include <QAction>
#include <QFileDialog>
#include <QIcon>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QStyle>
#include <algorithm>
#include <cmath>

#include "plot/export.h"

namespace veltrano::plot {

// ---------------------------------------------------------------- tools

namespace {

// A house in the text colour: the style's "home" icon is a folder in several styles (Fusion's
// among them), which reads as opening a file, not as going back to the original view.
QIcon home_icon(const QColor& c) {
  QIcon icon;
  for (const int n : {16, 22, 24, 32, 48}) {
    QPixmap pm(n, n);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing, true);
    // The shapes are written on a 16-unit grid and scaled by u: at n = 24, u is 1.5 and the tip of
    // the roof (8, 1.8) lands on (12, 2.7).
    const double u = n / 16.0;
    QPen pen(c, 1.4 * u);
    pen.setJoinStyle(Qt::MiterJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // Roof, then walls with a door.
    const QPointF roof[] = {{1.5 * u, 8 * u}, {8 * u, 1.8 * u}, {14.5 * u, 8 * u}};
    p.drawPolyline(roof, 3);
    const QPointF walls[] = {
        {3.5 * u, 6.8 * u}, {3.5 * u, 14.2 * u}, {12.5 * u, 14.2 * u}, {12.5 * u, 6.8 * u}};
    p.drawPolyline(walls, 4);
    p.fillRect(QRectF(6.7 * u, 9.5 * u, 2.6 * u, 4.7 * u), c);
    p.end();
    icon.addPixmap(pm);
  }
  return icon;
}

// The axes under a press with the view each had then: pan and zoom act on all of them, so a
// twin axes follows its host.
struct Grabbed {
  // Shared ownership keeps the axes alive for the whole drag even if the figure drops it
  // meanwhile; the tools therefore test figure() before touching its view.
  std::shared_ptr<Axes> axes;
  ViewState start;
};

// Those that allow the tool's action (Axes::can_pan, Axes::can_zoom).
std::vector<Grabbed> grab_axes(const Figure& fig, QPointF px, bool (Axes::*allows)() const) {
  std::vector<Grabbed> out;
  for (auto& ax : fig.axes_under(px))
    if (((*ax).*allows)()) out.push_back({ax, ax->view()});
  return out;
}

}  // namespace

// Drags the views of the axes under the pointer; each axes kind decides what a drag means.
class NavigationToolbar::PanTool : public CanvasTool {
 public:
  explicit PanTool(NavigationToolbar* tb) : tb_(tb) {}
  bool press(const CanvasEvent& e) override {
    if (!e.inaxes || !tb_->canvas_) return false;
    // The axes are gathered before start_drag, so a press that finds nothing to pan leaves the
    // history untouched.
    auto grabbed = grab_axes(tb_->canvas_->figure(), e.pixel, &Axes::can_pan);
    if (grabbed.empty()) return false;
    tb_->start_drag();
    axes_ = std::move(grabbed);
    from_ = e.pixel;
    dragging_ = true;
    return true;
  }
  void motion(const CanvasEvent& e) override {
    // Each motion pans from the view at the press over the whole distance since from_, so small
    // steps do not add up rounding errors.
    for (auto& g : axes_)
      if (g.axes->figure()) g.axes->pan(g.start, from_, e.pixel);
    tb_->canvas_->draw_idle();
  }
  void release(const CanvasEvent&) override {
    dragging_ = false;
    axes_.clear();
    tb_->push_current();
  }
  void abort() override {
    // Puts back the views of the press and pushes nothing, so an aborted drag leaves no entry of
    // its own in the history.
    dragging_ = false;
    for (auto& g : axes_)
      if (g.axes->figure()) g.axes->set_view(g.start);
    axes_.clear();
    if (tb_->canvas_) tb_->canvas_->draw_idle();
  }
  std::optional<Qt::CursorShape> cursor() const override {
    return dragging_ ? Qt::ClosedHandCursor : Qt::OpenHandCursor;
  }

 private:
  NavigationToolbar* tb_;
  std::vector<Grabbed> axes_;
  QPointF from_;
  bool dragging_ = false;
};

// Draws a rubber band inside the axes under the pointer and zooms every one of them onto it.
class NavigationToolbar::ZoomTool : public CanvasTool {
 public:
  explicit ZoomTool(NavigationToolbar* tb) : tb_(tb) {}
  bool press(const CanvasEvent& e) override {
    if (!e.inaxes || !tb_->canvas_) return false;
    tb_->start_drag();
    // The drag stays with zoom mode; over axes that cannot zoom it draws no band.
    axes_ = grab_axes(tb_->canvas_->figure(), e.pixel, &Axes::can_zoom);
    // The axes under the pointer gives the frame for the band, also when several axes are grabbed.
    frame_ = e.inaxes->rect_pixels();
    from_ = e.pixel;
    return true;
  }
  void motion(const CanvasEvent& e) override {
    if (axes_.empty()) return;
    band_ = box_to(e.pixel);
    tb_->canvas_->update_overlay();
  }
  void release(const CanvasEvent& e) override {
    // The grabbed axes are taken out and the tool's state is reset before any view changes, so the
    // band is already gone when the canvas is redrawn.
    auto grabbed = std::move(axes_);
    axes_.clear();
    band_.reset();
    bool changed = false;
    for (auto& g : grabbed) {
      if (!g.axes->figure()) continue;
      // From the view at the press: a direction shared with an axes zoomed before is mapped
      // through the same limits again, not through the zoomed ones.
      if (!(g.axes->view() == g.start)) g.axes->set_view(g.start);
      g.axes->zoom_to_rect(box_to(e.pixel));
      // Compared with the view at the press, so a rectangle that changes no view adds nothing to
      // the history.
      changed = changed || !(g.axes->view() == g.start);
    }
    if (changed) tb_->push_current();
    tb_->canvas_->draw_idle();
  }
  void abort() override {
    axes_.clear();
    band_.reset();
    if (tb_->canvas_) tb_->canvas_->update_overlay();
  }
  std::optional<Qt::CursorShape> cursor() const override { return Qt::CrossCursor; }
  void paint_overlay(QPainter& p) const override {
    if (!band_) return;
    QPen pen(Qt::black);
    pen.setStyle(Qt::DashLine);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawRect(*band_);
  }

 private:
  // Only the moving corner is clamped: with a frame from x = 100 to 500, a pointer at 620 gives
  // 500. normalized() lets the band be dragged in any direction.
  QRectF box_to(QPointF to) const {
    const QPointF p(std::clamp(to.x(), frame_.left(), frame_.right()),
                    std::clamp(to.y(), frame_.top(), frame_.bottom()));
    return QRectF(from_, p).normalized();
  }
  NavigationToolbar* tb_;
  std::vector<Grabbed> axes_;
  QRectF frame_;
  QPointF from_;
  std::optional<QRectF> band_;
};

NavigationToolbar::NavigationToolbar(FigureCanvas* canvas, QWidget* parent)
    : QToolBar(parent), canvas_(canvas) {
  setMovable(false);
  QStyle* st = style();
  a_home_ =
      addAction(home_icon(palette().color(QPalette::WindowText)), QString::fromUtf8("Início"));
  a_home_->setToolTip(QString::fromUtf8("Voltar à vista original"));
  a_back_ = addAction(st->standardIcon(QStyle::SP_ArrowBack), "Voltar");
  a_back_->setToolTip(QString::fromUtf8("Vista anterior"));
  a_forward_ = addAction(st->standardIcon(QStyle::SP_ArrowForward), QString::fromUtf8("Avançar"));
  a_forward_->setToolTip(QString::fromUtf8("Próxima vista"));
  addSeparator();
  a_pan_ = addAction(QString::fromUtf8("✥ Mover"));
  a_pan_->setCheckable(true);
  a_pan_->setToolTip(QString::fromUtf8("Arrastar para mover os eixos"));
  a_zoom_ = addAction(QString::fromUtf8("⬚ Zoom"));
  a_zoom_->setCheckable(true);
  a_zoom_->setToolTip(QString::fromUtf8("Arrastar um retângulo para ampliar"));
  addSeparator();
  a_save_ = addAction(st->standardIcon(QStyle::SP_DialogSaveButton), "Salvar");
  a_save_->setToolTip(QString::fromUtf8("Salvar a figura"));
  QObject::connect(a_home_, &QAction::triggered, this, [this] { home(); });
  QObject::connect(a_back_, &QAction::triggered, this, [this] { back(); });
  QObject::connect(a_forward_, &QAction::triggered, this, [this] { forward(); });
  QObject::connect(a_pan_, &QAction::triggered, this, [this] { pan(); });
  QObject::connect(a_zoom_, &QAction::triggered, this, [this] { zoom(); });
  QObject::connect(a_save_, &QAction::triggered, this, [this] { save_figure(); });
  pan_tool_ = std::make_unique<PanTool>(this);
  zoom_tool_ = std::make_unique<ZoomTool>(this);
  // Both tools start disabled, matching mode_ = None; set_mode enables them later.
  pan_tool_->set_enabled(false);
  zoom_tool_->set_enabled(false);
  if (canvas_) {
    canvas_->set_toolbar(this);
    canvas_->add_tool(pan_tool_.get());
    canvas_->add_tool(zoom_tool_.get());
  }
}

NavigationToolbar::~NavigationToolbar() {
  // The tools leave the canvas as they go.
  pan_tool_.reset();
  zoom_tool_.reset();
  // The canvas may have been given another toolbar since, and that one must stay registered.
  // canvas_ reads as null once the canvas is destroyed.
  if (canvas_ && canvas_->toolbar() == this) canvas_->set_toolbar(nullptr);
}

CanvasTool* NavigationToolbar::pan_tool() const { return pan_tool_.get(); }
CanvasTool* NavigationToolbar::zoom_tool() const { return zoom_tool_.get(); }

NavigationToolbar::View NavigationToolbar::capture() const {
  View v;
  if (!canvas_) return v;
  for (const auto& ax : canvas_->figure().axes()) v.emplace_back(ax, ax->view());
  return v;
}

// Axes that have died or left their figure are skipped, so the rest of a stored view still
// applies.
void NavigationToolbar::apply(const View& v) {
  if (!canvas_) return;
  for (const auto& [w, view] : v) {
    if (auto ax = w.lock()) {
      if (ax->figure()) ax->set_view(view);
    }
  }
  canvas_->draw_idle();
}

// Keeps the rule that pos_ is -1 exactly when views_ is empty. The name hides QWidget::update for
// callers holding a NavigationToolbar, so this call clears the history instead of asking for a
// repaint.
void NavigationToolbar::update() {
  views_.clear();
  pos_ = -1;
}

void NavigationToolbar::push_current() {
  // A new drawing (axes made or removed) starts a fresh history.
  bool stale = false;
  for (const auto& view : views_)
    for (const auto& [w, lim] : view)
      if (w.expired() || !w.lock()->figure()) stale = true;
  if (stale) update();
  // Drops the views ahead of the current one: with four views and pos_ = 1, two are kept, the new
  // one becomes the third and pos_ becomes 2. After update() the size is 0.
  views_.resize(static_cast<size_t>(pos_ + 1));
  views_.push_back(capture());
  pos_ = static_cast<int>(views_.size()) - 1;
}

void NavigationToolbar::home() {
  if (views_.empty()) return;
  // The later views stay in the list, so forward() still works after going home.
  pos_ = 0;
  apply(views_[0]);
}

void NavigationToolbar::back() {
  if (pos_ <= 0) return;
  --pos_;
  apply(views_[pos_]);
}

void NavigationToolbar::forward() {
  // The size is cast to int because pos_ may be -1; an empty history gives 0 >= 0 and returns.
  if (pos_ + 1 >= static_cast<int>(views_.size())) return;
  ++pos_;
  apply(views_[pos_]);
}

void NavigationToolbar::set_mode(Mode m) {
  // A click has already toggled its own action, so both are set again from the mode. setChecked
  // does not emit triggered, and so does not come back here.
  mode_ = m;
  a_pan_->setChecked(m == Mode::Pan);
  a_zoom_->setChecked(m == Mode::Zoom);
  pan_tool_->set_enabled(m == Mode::Pan);
  zoom_tool_->set_enabled(m == Mode::Zoom);
}

void NavigationToolbar::pan() { set_mode(mode_ == Mode::Pan ? Mode::None : Mode::Pan); }
void NavigationToolbar::zoom() { set_mode(mode_ == Mode::Zoom ? Mode::None : Mode::Zoom); }

void NavigationToolbar::start_drag() {
  // Only the view at pos_ is checked here; push_current checks the whole history.
  bool stale = views_.empty() || pos_ < 0;
  if (!stale)
    for (const auto& [w, view] : views_[pos_])
      if (w.expired() || !w.lock()->figure()) stale = true;
  if (stale) {
    update();
    push_current();
  }
}

void NavigationToolbar::save_figure() {
  if (!canvas_) return;
  std::optional<QString> path;
  if (save_handler_) {
    path = save_handler_();
  } else {
    const QString p = QFileDialog::getSaveFileName(this, "Salvar figura", "figura.png",
                                                   "PNG (*.png);;PDF (*.pdf);;Todos (*.*)");
    if (!p.isEmpty()) path = p;
  }
  if (!path || path->isEmpty()) return;
  try {
    // The test ignores case, so "figura.PDF" becomes a PDF; any other ending, or none, goes to the
    // PNG writer.
    if (path->endsWith(".pdf", Qt::CaseInsensitive))
      save_pdf(canvas_->figure(), *path);
    else
      save_png(canvas_->figure(), *path);
  } catch (const std::exception& ex) {
    const QString msg = QString::fromUtf8(ex.what());
    if (error_handler_)
      error_handler_(msg);
    else
      QMessageBox::critical(this, "Erro ao salvar", msg);
  }
}

}  // namespace veltrano::plot
