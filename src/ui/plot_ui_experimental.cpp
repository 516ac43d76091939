// Experimental data: the workspace's entry points of the experimental controller
// (experimental/experimental_controller.h), which owns the imported dataset and draws the
// selected columns through the processing chain of the analysis tab.

#include "ui/experimental/experimental_controller.h"
#include "ui/plot_ui.h"

namespace veltrano {

void PlotUI::import_file() { experimental().import_file(); }

void PlotUI::_import_path(const QString& path) { experimental().import_path(path); }

bool PlotUI::draw_experimental() { return experimental().draw(); }

}  // namespace veltrano
