// The workspace: construction, the canvas, command wiring and keyboard shortcuts, the draw
// dispatcher and the choice of axes.

#include "ui/plot_ui.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTextEdit>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <exception>
#include <functional>

#include "core/experimental_engine.h"
#include "core/plot_engine.h"
#include "core/user_error.h"
#include "plot/axes3d.h"
#include "plot/figure.h"
#include "plot/polar_axes.h"
#include "plot/widgets/figure_canvas.h"
#include "plot/widgets/navigation_toolbar.h"
#include "plot/widgets/rotate_tool.h"
#include "ui/arrow_manager.h"
#include "ui/batch/batch_controller.h"
#include "ui/curve_drag.h"
#include "ui/dialogs.h"
#include "ui/experimental/experimental_controller.h"
#include "ui/legend_editor.h"
#include "ui/long_work.h"
#include "ui/menu_ui.h"
#include "ui/mosaic/mosaic_controller.h"
#include "ui/project/figure_history.h"
#include "ui/project/input_sections.h"
#include "ui/project_file.h"
#include "ui/sidebar_ui.h"
#include "ui/text_manager.h"
#include "ui/theoretical/theoretical_controller.h"
#include "ui/thermal_lens/thermal_lens_controller.h"

namespace veltrano {

// The application-wide keys of a workspace. They act whichever widget of the window has the
// focus, text fields included, so they are taken before the focused widget sees them; only a
// text field's own editing keys (select all, copy, paste, cut, undo, redo) stay the field's.
class ShortcutFilter : public QObject {
 public:
  explicit ShortcutFilter(PlotUI* ws) : ws_(ws) { qApp->installEventFilter(this); }
  ~ShortcutFilter() override { qApp->removeEventFilter(this); }

  bool eventFilter(QObject* obj, QEvent* e) override {
    if (e->type() != QEvent::KeyPress && e->type() != QEvent::ShortcutOverride) return false;
    if (!obj->isWidgetType()) return false;
    // Only keys of our own window; a modal dialog keeps its keys.
    if (static_cast<QWidget*>(obj)->window() != ws_->app_parent) return false;
    auto* k = static_cast<QKeyEvent*>(e);
    // In a text field the field's own editing keys win (Ctrl+A selects all there).
    if (text_field(obj) && editing_key(k)) return false;
    const std::function<void()> op = operation(k);
    if (!op) return false;
    // While long work runs the keys do nothing (the work's window has the keys once shown).
    if (ws_->busy()) {
      e->accept();
      return true;
    }
    if (e->type() == QEvent::ShortcutOverride) {
      // Keeps text fields from claiming the key; the key press follows.
      e->accept();
      return true;
    }
    e->accept();
    op();
    return true;
  }

 private:
  static bool text_field(QObject* obj) {
    return qobject_cast<QLineEdit*>(obj) || qobject_cast<QTextEdit*>(obj) ||
           qobject_cast<QPlainTextEdit*>(obj) || qobject_cast<QAbstractSpinBox*>(obj);
  }
  static bool editing_key(const QKeyEvent* k) {
    for (const auto key : {QKeySequence::SelectAll, QKeySequence::Copy, QKeySequence::Paste,
                           QKeySequence::Cut, QKeySequence::Undo, QKeySequence::Redo})
      if (k->matches(key)) return true;
    return false;
  }
  std::function<void()> operation(const QKeyEvent* k) const {
    const auto mods = k->modifiers() & ~Qt::KeypadModifier;
    if (k->key() == Qt::Key_Escape && mods == Qt::NoModifier)
      return [ws = ws_] {
        // A waiting arrow or a drag on the canvas is given up first.
        if (ws->_cancel_interaction()) return;
        // Deferred: returning home destroys the widget that received the key.
        MainMenu* app = ws->app_parent;
        QTimer::singleShot(0, app, [app] { app->back_to_home(); });
      };
    // Each letter in lower and upper case (Shift or Caps Lock).
    const bool ctrl = mods == Qt::ControlModifier;
    const bool ctrl_shift = mods == (Qt::ControlModifier | Qt::ShiftModifier);
    if (!ctrl && !ctrl_shift) return {};
    PlotUI* w = ws_;
    switch (k->key()) {
      case Qt::Key_G:
        return [w] { w->draw(); };
      case Qt::Key_A:
        return [w] { w->_overlay_draw(); };
      case Qt::Key_M:
        return [w] { w->_toggle_or_mosaic(); };
      case Qt::Key_L:
        return [w] { w->_clear_canvas(); };
      case Qt::Key_T:
        return [w] { w->_add_textbox(); };
      case Qt::Key_R:
        return [w] { w->_start_arrow(); };
      case Qt::Key_S:
        if (ctrl_shift) return [w] { w->save_project(); };
        return [w] { w->quick_save(); };
      case Qt::Key_O:
        return [w] { w->load_project(); };
      case Qt::Key_P:
        return [w] { w->save_png(); };
      case Qt::Key_E:
        return [w] { w->save_pdf(); };
      default:
        return {};
    }
  }

  PlotUI* ws_;
};

// A data file dropped anywhere on the window of the experimental environment is imported. The
// filter sees the drag before the widget under the pointer, so entries don't take the path as
// text.
class DropFilter : public QObject {
 public:
  explicit DropFilter(PlotUI* ws) : ws_(ws) {
    // Qt offers a drag only to widgets that accept drops (or their parents): the window does,
    // so a file dropped over any part of it reaches this filter.
    ws->app_parent->setAcceptDrops(true);
    qApp->installEventFilter(this);
  }
  ~DropFilter() override { qApp->removeEventFilter(this); }

  bool eventFilter(QObject* obj, QEvent* e) override {
    const auto t = e->type();
    if (t != QEvent::DragEnter && t != QEvent::DragMove && t != QEvent::Drop) return false;
    if (!obj->isWidgetType() || static_cast<QWidget*>(obj)->window() != ws_->app_parent)
      return false;
    auto* d = static_cast<QDropEvent*>(e);
    const QString path = first_file(d->mimeData());
    if (path.isEmpty()) return false;
    if (ws_->busy()) {
      d->ignore();
      return true;
    }
    d->setDropAction(Qt::CopyAction);
    d->accept();
    if (t == QEvent::Drop) {
      // Imported once the drop has ended (the loader may show its error box).
      QPointer<PlotUI> ws = ws_;
      QTimer::singleShot(0, ws_, [ws, path] {
        if (ws) ws->_import_path(path);
      });
    }
    return true;
  }

 private:
  static QString first_file(const QMimeData* m) {
    if (!m || !m->hasUrls()) return {};
    for (const QUrl& u : m->urls())
      if (u.isLocalFile()) return u.toLocalFile();
    return {};
  }
  PlotUI* ws_;
};

PlotUI::PlotUI(MainMenu* parent, std::string mode_)
    : QFrame(parent), app_parent(parent), mode(std::move(mode_)), env(environment_named(mode)) {
  setObjectName(QStringLiteral("PlotUI"));
  setFrameShape(QFrame::NoFrame);
  plot_engine = std::make_unique<PlotEngine>();
  last_saved_file.reset();
  figure_history = std::make_unique<project::FigureHistory>();
  work_ = std::make_unique<LongWork>(this, parent->dialogs());
  // A screen change asked for during the work is made once it has ended.
  work_->set_idle_handler([parent] { parent->schedule_retry(); });
  _build_canvas();
  experimental_ = std::make_unique<ExperimentalController>(
      ExperimentalContext{_context(), [this](plot::Axes* ax) { _render_annotations(ax); }});
  theoretical_ = std::make_unique<TheoreticalController>(
      TheoreticalContext{_context(), *plot_engine,
                         [this](bool needs_3d, bool needs_polar, bool overlay) {
                           return _get_or_create_ax(needs_3d, needs_polar, overlay);
                         },
                         [this](const QString& text, std::function<void(WorkProgress&)> work) {
                           return _draw_as_work(text, std::move(work));
                         },
                         [this](plot::Axes* ax) { _render_annotations(ax); }, [this] { draw(); }});
  batch_ = std::make_unique<BatchController>(BatchContext{
      _context(), experimental_->engine(), *plot_engine, [this] { _forget_annotations(); }});
  thermal_lens_ = std::make_unique<ThermalLensController>(ThermalLensContext{
      _context(), experimental_->engine(), [this]() -> const ExperimentalEngine* {
        const auto& d = experimental_->dataset();
        return d.file ? d.engine.get() : nullptr;
      }});
  // Offered presses newest first: arrows, text boxes, legends, then curve picking.
  curve_drag = std::make_unique<CurveDragManager>(canvas);
  legend_tool = std::make_unique<LegendEditTool>(canvas, parent->dialogs());
  text_manager = std::make_unique<TextBoxManager>(canvas, figure.get(), parent->dialogs());
  arrow_manager = std::make_unique<ArrowManager>(canvas, figure.get(), parent->dialogs());
  connect_controls();
}

PlotUI::~PlotUI() {
  // A cancelled computation still running uses the engines: it ends first.
  work_.reset();
  _rotate_tool.reset();
  // The toolbar unsubscribes from the canvas as it goes, so it must go first.
  delete toolbar;
  toolbar = nullptr;
  // The batch fits through the experimental engine.
  batch_.reset();
  theoretical_.reset();
  thermal_lens_.reset();
  experimental_.reset();
}

WorkspaceContext PlotUI::_context() {
  return {*figure,
          *canvas,
          dialogs(),
          this,
          *work_,
          [this]() -> Controls* {
            SidebarUI* s = sidebar();
            return s ? &s->controls() : nullptr;
          },
          [this](plot::Axes* ax) { _apply_labels(ax, sidebar()); },
          [this](plot::Axes* ax) { apply_style(ax, sidebar()); }};
}

bool PlotUI::busy() const { return work_ && work_->busy(); }

void PlotUI::stop_work() {
  if (work_) work_->cancel();
}

bool PlotUI::_draw_as_work(const QString& text, std::function<void(WorkProgress&)> work) {
  LongWork::Options o;
  o.hold = canvas;
  if (work_->run(text, std::move(work), o)) return true;
  figure->clear();
  canvas->draw();
  return false;
}

SidebarUI* PlotUI::sidebar() const { return app_parent ? app_parent->sidebar.data() : nullptr; }

Dialogs& PlotUI::dialogs() const { return app_parent->dialogs(); }

void PlotUI::_build_canvas() {
  figure = std::make_shared<plot::Figure>(10, 7, 100);
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);
  canvas = new plot::FigureCanvas(figure, this);
  canvas->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  col->addWidget(canvas, 1);
  auto* strip = new QWidget(this);
  strip->setFixedHeight(30);
  auto* sl = new QHBoxLayout(strip);
  sl->setContentsMargins(0, 0, 0, 0);
  toolbar = new plot::NavigationToolbar(canvas, strip);
  // The toolbar's save goes through the same dialogs as everything else.
  toolbar->set_save_handler([this]() -> std::optional<QString> {
    return dialogs().save_file(this, QStringLiteral("Salvar figura"),
                               {{QStringLiteral("PNG"), QStringLiteral("*.png")},
                                {QStringLiteral("PDF"), QStringLiteral("*.pdf")},
                                {QStringLiteral("Todos"), QStringLiteral("*.*")}},
                               QStringLiteral(".png"));
  });
  toolbar->set_error_handler(
      [this](const QString& msg) { dialogs().error(this, QStringLiteral("Erro"), msg); });
  sl->addWidget(toolbar);
  sl->addStretch(1);
  col->addWidget(strip);
  toolbar->update();
}

void PlotUI::connect_controls() {
  SidebarUI* s = sidebar();
  if (!s) return;
  Controls& c = s->controls();
  auto wire = [&](const char* name, std::function<void()> op, bool queued = false) {
    auto* b = c.get<QPushButton>(name);
    if (!b) return;
    connect(
        b, &QPushButton::clicked, this,
        [this, op = std::move(op)] {
          if (!busy()) op();
        },
        queued ? Qt::QueuedConnection : Qt::AutoConnection);
  };
  wire("plot_button", [this] { draw(); });
  wire("export_png", [this] { save_png(); });
  wire("export_pdf", [this] { save_pdf(); });
  wire("save_proj_btn", [this] { save_project(); });
  wire("load_proj_btn", [this] { load_project(); });
  wire("quick_save_btn", [this] { quick_save(); });
  // Deferred: going home destroys the button itself.
  MainMenu* app = app_parent;
  wire(
      "back_btn", [app] { app->back_to_home(); }, true);
  wire("add_textbox_btn", [this] { _add_textbox(); });
  wire("add_arrow_btn", [this] { _start_arrow(); });
  wire("mosaic_button", [this] { draw_mosaic(); });
  wire("mosaic_clear_btn", [this] { _clear_canvas(); });
  _connect_analysis_pages();
  if (env == Environment::Experimental) {
    using Op = void (PlotUI::*)();
    for (const auto& [name, op] :
         {std::pair<const char*, Op>{"load_data_btn", &PlotUI::import_file},
          {"calc_integral_btn", &PlotUI::show_integral},
          {"calc_integral_btn_graph", &PlotUI::show_integral},
          {"raman_deconv_btn", &PlotUI::deconvolve_raman},
          {"manual_baseline_btn", &PlotUI::start_manual_baseline},
          {"manual_baseline_apply_btn", &PlotUI::apply_manual_baseline},
          {"manual_baseline_clear_btn", &PlotUI::clear_manual_baseline},
          {"show_ranking_btn", &PlotUI::show_ranking},
          {"raman_export_csv_btn", &PlotUI::raman_export_csv},
          {"raman_export_latex_btn", &PlotUI::raman_export_latex}})
      wire(name, [this, op = op] { (this->*op)(); });
    drops_ = std::make_unique<DropFilter>(this);
  }

  if (env == Environment::Theoretical) {
    wire("quick_2d_btn", [this] { convert_to_2d_map(); });
    wire("theo_calc_integral_btn", [this] { show_theoretical_integral(); });
  }
  // The view and opacity sliders change the 3D axes on screen; the drawing reads them too.
  for (const char* name : {"azim_slider", "elev_slider", "alpha_slider", "alpha_floor_slider"})
    if (auto* sl = c.get<StepSlider>(name))
      connect(sl, &StepSlider::moved_to, this, [this](double) { _on_view_slider(); });
  _rotate_tool = std::make_unique<plot::RotateTool>();
  _rotate_tool->set_busy(
      [this] { return experimental_->baseline().marking || arrow_manager->waiting(); });
  canvas->add_tool(_rotate_tool.get());

  shortcuts_ = std::make_unique<ShortcutFilter>(this);
}

void PlotUI::draw() {
  _press("draw", [this] { _draw_now(); });
}

namespace {

// The figure's actions by their history names, with what their presses read beyond the controls.
struct FigureAction {
  const char* name;
  void (PlotUI::*op)();
  bool experimental;
  bool reads_marked_points = false;    // the manual correction, which then clears them
  bool builds_on_correction = false;   // the deconvolution of the corrected series on screen
};

constexpr FigureAction kFigureActions[] = {
    {"draw", &PlotUI::draw, false},
    {"mosaic", &PlotUI::draw_mosaic, false},
    {"tl_average", &PlotUI::tl_plot_average, true},
    {"tl_intra", &PlotUI::tl_plot_intra, true},
    {"batch_table", &PlotUI::batch_fit_table, true},
    {"batch_spectra", &PlotUI::batch_spectra, true},
    {"batch_calibration", &PlotUI::batch_calibration, true},
    {"raman", &PlotUI::deconvolve_raman, true, false, true},
    {"manual_baseline", &PlotUI::apply_manual_baseline, true, true, false},
};

const FigureAction* figure_action(std::string_view name) {
  for (const auto& a : kFigureActions)
    if (name == a.name) return &a;
  return nullptr;
}

}  // namespace

bool PlotUI::press_again(const project::FigurePress& press, QStringList& notes) {
  const FigureAction* a = figure_action(press.action);
  if (!a || (a->experimental && env != Environment::Experimental)) return false;
  if (a->reads_marked_points && press.inputs.is_array()) {
    try {
      experimental().restore_baseline_points(
          project::baseline_points_of(nlohmann::json(press.inputs)));
    } catch (const std::exception& e) {
      notes << QString::fromStdString(error_text(e));
    }
  }
  (this->*a->op)();
  return true;
}

void PlotUI::_press(const char* action, const std::function<void()>& run) {
  if (pressing_) {
    run();
    return;
  }
  pressing_ = true;
  const auto before = project::mark_of(*figure);
  project::FigurePress press{action, {}, nullptr};
  const FigureAction* a = figure_action(action);
  const bool experimental_press = a && a->experimental && env == Environment::Experimental;
  const bool on_shown = experimental_press && a->builds_on_correction &&
                        experimental().shows_corrected();
  if (experimental_press && a->reads_marked_points) {
    press.inputs = nlohmann::ordered_json::array();
    for (const auto& [x, y] : experimental().baseline().points) press.inputs.push_back({x, y});
  }
  struct Done {
    bool& flag;
    ~Done() { flag = false; }
  } done{pressing_};
  run();
  SidebarUI* s = sidebar();
  if (!s) return;
  press.controls = collect_project(s->controls(), mode);
  figure_history->record(*figure, before, std::move(press), on_shown);
}

void PlotUI::_draw_now() {
  SidebarUI* s = sidebar();
  if (!s || busy()) return;
  const Controls& c = s->controls();
  const bool overlay = c.checked("overlay_mode", false);
  if (env == Environment::Theoretical) {
    const QString expr = c.qtext("expression_entry").trimmed();
    // The mosaic command is drawn by its own path, before anything is cleared.
    if (expr.startsWith(QStringLiteral("mosaic("), Qt::CaseInsensitive)) {
      _draw_mosaic_from_expr(expr);
      return;
    }
  }
  // The experimental drawing clears the figure itself once its data are ready, so that a
  // cancelled computation leaves the figure as it was.
  if (!overlay && env == Environment::Theoretical) figure->clear();
  const QString gt = c.qtext("graph_type");
  // Grid mosaics ("Mosaico 2×3") are drawn by the mosaic section.
  if (gt.startsWith(QStringLiteral("Mosaico")) && gt.contains(QStringLiteral("×"))) {
    draw_mosaic();
    return;
  }
  try {
    if (env == Environment::Theoretical ? !draw_theoretical() : !draw_experimental()) return;
    canvas->draw();
  } catch (const std::exception& e) {
    // The report names the failure and the drawing path it happened in.
    dialogs().error(this, QStringLiteral("Erro na Plotagem"),
                    QStringLiteral("%1\n(em %2)")
                        .arg(QString::fromStdString(error_text(e)),
                             env == Environment::Theoretical ? QStringLiteral("draw_theoretical")
                                                   : QStringLiteral("draw_experimental")));
  }
}

void PlotUI::_overlay_draw() {
  if (SidebarUI* s = sidebar()) s->controls().set("overlay_mode", true);
  draw();
}

void PlotUI::_clear_canvas() {
  figure->clear();
  figure_history->clear();
  _forget_annotations();
  canvas->draw();
}

void PlotUI::_add_textbox() {
  if (figure->axes().empty()) {
    dialogs().warning(this, QStringLiteral("Aviso"), QStringLiteral("Gere um gráfico primeiro."));
    return;
  }
  text_manager->add_box(figure->last_axes().get());
}

void PlotUI::_start_arrow() {
  if (figure->axes().empty()) {
    dialogs().warning(this, QStringLiteral("Aviso"), QStringLiteral("Gere um gráfico primeiro."));
    return;
  }
  arrow_manager->start_drawing();
}

void PlotUI::_render_annotations(plot::Axes* ax) {
  text_manager->render_all(ax);
  arrow_manager->render_all(ax);
}

void PlotUI::_forget_annotations() {
  text_manager->clear();
  arrow_manager->clear();
}

bool PlotUI::_cancel_interaction() {
  if (canvas->grabber()) {
    canvas->abort_grab();
    return true;
  }
  if (arrow_manager->cancel_drawing()) return true;
  if (curve_drag->active()) {
    curve_drag->put_down();
    return true;
  }
  return false;
}

void PlotUI::_toggle_or_mosaic() {
  SidebarUI* s = sidebar();
  if (s && !s->_mosaic_expanded)
    s->_toggle_mosaic();
  else
    draw_mosaic();
}

std::shared_ptr<plot::Axes> PlotUI::_get_or_create_ax(bool needs_3d, bool needs_polar,
                                                      bool overlay) {
  if (overlay && !figure->axes().empty()) {
    auto first = figure->first_axes();
    const AxesKind kind = dynamic_cast<const plot::Axes3D*>(first.get())      ? AxesKind::ThreeD
                          : dynamic_cast<const plot::PolarAxes*>(first.get()) ? AxesKind::Polar
                                                                              : AxesKind::Plain;
    const AxesKind want = needs_3d ? AxesKind::ThreeD : needs_polar ? AxesKind::Polar : AxesKind::Plain;
    const bool reuse = kind == want;
    if (reuse) return first;
  }
  if (needs_3d) {
    auto ax = figure->add_subplot<plot::Axes3D>(1, 1, 1);
    // Every change of the view (a drag, the toolbar's history) moves the sliders with it.
    ax->set_view_listener(
        [this, a = ax.get()](double elev, double azim) { _on_view_dragged(*a, elev, azim); });
    return ax;
  }
  if (needs_polar) return figure->add_subplot<plot::PolarAxes>(1, 1, 1);
  return figure->add_subplot(1, 1, 1);
}

}  // namespace veltrano
