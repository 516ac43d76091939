// Mosaic figures: the workspace's entry points of the mosaic controller
// (mosaic/mosaic_controller.h), which reads the typed command or the graph tab's mosaic section
// and draws the panels through _plot_one_panel.

#include "core/plot_engine.h"
#include "ui/experimental/experimental_controller.h"
#include "ui/mosaic/mosaic_controller.h"
#include "ui/plot_ui.h"
#include "ui/sidebar_ui.h"

namespace veltrano {

// Passes mosaic requests to a controller built on first use, whose context of callbacks leads back
// into the workspace for drawing, long work and annotations. The typed command and the graph tab's
// section share that one controller.
QStringList PlotUI::_split_mosaic_tokens(const QString& text) { return split_mosaic_tokens(text); }

MosaicController& PlotUI::_mosaic() {
  if (!mosaic_) {
    // The callbacks capture this, which holds because the workspace owns the controller. The
    // experimental engine is looked up at each call.
    MosaicContext ctx{*figure,
                      *canvas,
                      dialogs(),
                      this,
                      env,
                      plot_engine->parser,
                      [this]() -> const ExperimentalEngine* { return &experimental().engine(); },
                      [this] { _forget_annotations(); },
                      [this](const QString& text, std::function<void(WorkProgress&)> work) {
                        return _draw_as_work(text, std::move(work));
                      },
                      [this](plot::Axes& ax, const PanelSpec& p, const MosaicRequest& r) {
                        // Graph type, expressions and parameters belong to the panel; ranges,
                        // resolution and style come from the request.
                        _plot_one_panel(&ax, p.graph_t, p.exprs, p.params, r.xmin, r.xmax, r.ymin,
                                        r.ymax, r.res, r.lw, r.cmap, r.opt);
                      }};
    mosaic_ = std::make_unique<MosaicController>(std::move(ctx));
  }
  return *mosaic_;
}

// Records no press itself, since the plot button's press already covers it.
void PlotUI::_draw_mosaic_from_expr(const QString& text) {
  if (SidebarUI* s = sidebar()) _mosaic().draw_command(s->controls(), text);
}

void PlotUI::draw_mosaic() {
  SidebarUI* s = sidebar();
  // Checked before _press, so a refused click leaves nothing in the history.
  if (!s || busy()) return;
  _press("mosaic", [this, s] { _mosaic().draw_section(s->controls()); });
}

}  // namespace veltrano
