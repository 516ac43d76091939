// Experimental data: the workspace's entry points of the experimental controller
// (experimental/experimental_controller.h), which owns the imported dataset and draws the
// selected columns through the processing chain of the analysis tab.

#include "ui/experimental/experimental_controller.h"
#include "ui/plot_ui.h"
#include "ui/project/figure_history.h"

namespace veltrano {

// The earlier presses drew other data: the next one starts the history again.
void PlotUI::import_file() {
  if (experimental().import_file()) figure_history->cut();
}

void PlotUI::_import_path(const QString& path) {
  if (experimental().import_path(path)) figure_history->cut();
}

bool PlotUI::draw_experimental() { return experimental().draw(); }

}  // namespace veltrano
