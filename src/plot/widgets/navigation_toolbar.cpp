#include "plot/widgets/navigation_toolbar.h"

#include <QAction>
#include <QFileDialog>
#include <QMessageBox>
#include <QStyle>
#include <cmath>

#include "plot/export.h"

namespace veltrano::plot {

NavigationToolbar::NavigationToolbar(FigureCanvas* canvas, QWidget* parent)
    : QToolBar(parent), canvas_(canvas) {
  setMovable(false);
  QStyle* st = style();
  a_home_ = addAction(st->standardIcon(QStyle::SP_DirHomeIcon), QString::fromUtf8("Início"));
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
  if (canvas_) {
    canvas_->set_toolbar(this);
    ids_[0] =
        canvas_->connect(EventType::ButtonPress, [this](const CanvasEvent& e) { on_press(e); });
    ids_[1] =
        canvas_->connect(EventType::MotionNotify, [this](const CanvasEvent& e) { on_motion(e); });
    ids_[2] =
        canvas_->connect(EventType::ButtonRelease, [this](const CanvasEvent& e) { on_release(e); });
  }
}

NavigationToolbar::~NavigationToolbar() {
  if (canvas_) {
    for (int id : ids_) canvas_->disconnect(id);
    if (canvas_->toolbar() == this) canvas_->set_toolbar(nullptr);
  }
}

NavigationToolbar::View NavigationToolbar::capture() const {
  View v;
  if (!canvas_) return v;
  for (const auto& ax : canvas_->figure().axes()) {
    const auto [x0, x1] = ax->get_xlim();
    const auto [y0, y1] = ax->get_ylim();
    v.emplace_back(ax, Lim{x0, x1, y0, y1});
  }
  return v;
}

void NavigationToolbar::apply(const View& v) {
  if (!canvas_) return;
  for (const auto& [w, lim] : v) {
    if (auto ax = w.lock()) {
      if (!ax->figure()) continue;
      ax->set_xlim(lim.x0, lim.x1);
      ax->set_ylim(lim.y0, lim.y1);
    }
  }
  canvas_->draw_idle();
}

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
  views_.resize(static_cast<size_t>(pos_ + 1));
  views_.push_back(capture());
  pos_ = static_cast<int>(views_.size()) - 1;
}

void NavigationToolbar::home() {
  if (views_.empty()) return;
  pos_ = 0;
  apply(views_[0]);
}

void NavigationToolbar::back() {
  if (pos_ <= 0) return;
  --pos_;
  apply(views_[pos_]);
}

void NavigationToolbar::forward() {
  if (pos_ + 1 >= static_cast<int>(views_.size())) return;
  ++pos_;
  apply(views_[pos_]);
}

void NavigationToolbar::set_mode(Mode m) {
  mode_ = m;
  a_pan_->setChecked(m == Mode::Pan);
  a_zoom_->setChecked(m == Mode::Zoom);
  if (canvas_)
    canvas_->set_cursor(m == Mode::None  ? Qt::ArrowCursor
                        : m == Mode::Pan ? Qt::OpenHandCursor
                                         : Qt::CrossCursor);
}

void NavigationToolbar::pan() { set_mode(mode_ == Mode::Pan ? Mode::None : Mode::Pan); }
void NavigationToolbar::zoom() { set_mode(mode_ == Mode::Zoom ? Mode::None : Mode::Zoom); }

void NavigationToolbar::on_press(const CanvasEvent& e) {
  if (mode_ == Mode::None || e.button != 1 || !e.inaxes) return;
  if (views_.empty() || pos_ < 0)
    push_current();
  else {
    // Make sure the history starts from what is on screen now.
    bool stale = false;
    for (const auto& [w, lim] : views_[pos_])
      if (w.expired() || !w.lock()->figure()) stale = true;
    if (stale) {
      update();
      push_current();
    }
  }
  drag_axes_ = e.inaxes;
  drag_start_ = e.pixel;
  const auto [x0, x1] = drag_axes_->get_xlim();
  const auto [y0, y1] = drag_axes_->get_ylim();
  drag_lim_ = {x0, x1, y0, y1};
  if (mode_ == Mode::Pan) canvas_->set_cursor(Qt::ClosedHandCursor);
}

void NavigationToolbar::on_motion(const CanvasEvent& e) {
  if (!drag_axes_) return;
  if (mode_ == Mode::Pan) {
    const QRectF r = drag_axes_->rect_pixels();
    // Shifted in half spans; a direction whose shift leaves the doubles stays where it is.
    const auto shifted = [](double lo, double hi, double frac, auto set) {
      const double d = 2 * frac * (0.5 * hi - 0.5 * lo);
      if (std::isfinite(lo + d) && std::isfinite(hi + d)) set(lo + d, hi + d);
    };
    shifted(drag_lim_.x0, drag_lim_.x1, -(e.pixel.x() - drag_start_.x()) / r.width(),
            [&](double a, double b) { drag_axes_->set_xlim(a, b); });
    shifted(drag_lim_.y0, drag_lim_.y1, (e.pixel.y() - drag_start_.y()) / r.height(),
            [&](double a, double b) { drag_axes_->set_ylim(a, b); });
    canvas_->draw_idle();
  } else if (mode_ == Mode::Zoom) {
    const QRectF r = drag_axes_->rect_pixels();
    QPointF p(std::clamp(e.pixel.x(), r.left(), r.right()),
              std::clamp(e.pixel.y(), r.top(), r.bottom()));
    rubber_ = QRectF(drag_start_, p).normalized();
    canvas_->update();
  }
}

void NavigationToolbar::on_release(const CanvasEvent& e) {
  if (!drag_axes_ || e.button != 1) return;
  auto ax = drag_axes_;
  drag_axes_.reset();
  if (mode_ == Mode::Zoom) {
    const QRectF r = ax->rect_pixels();
    QPointF p(std::clamp(e.pixel.x(), r.left(), r.right()),
              std::clamp(e.pixel.y(), r.top(), r.bottom()));
    const QRectF box = QRectF(drag_start_, p).normalized();
    rubber_.reset();
    const bool zx = box.width() >= 5, zy = box.height() >= 5;
    if (zx || zy) {
      const QPointF a = ax->from_pixels(box.bottomLeft(), Coords::Data);
      const QPointF b = ax->from_pixels(box.topRight(), Coords::Data);
      // An inverted direction stays inverted.
      const auto ordered = [](double u, double v, std::pair<double, double> now) {
        return now.first > now.second ? std::pair{std::max(u, v), std::min(u, v)}
                                      : std::pair{std::min(u, v), std::max(u, v)};
      };
      if (zx) {
        const auto [lo, hi] = ordered(a.x(), b.x(), ax->get_xlim());
        ax->set_xlim(lo, hi);
      }
      if (zy) {
        const auto [lo, hi] = ordered(a.y(), b.y(), ax->get_ylim());
        ax->set_ylim(lo, hi);
      }
      push_current();
    }
    canvas_->draw_idle();
  } else if (mode_ == Mode::Pan) {
    push_current();
    canvas_->set_cursor(Qt::OpenHandCursor);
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
