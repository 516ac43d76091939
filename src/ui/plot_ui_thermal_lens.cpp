// The thermal-lens averaging page: the workspace's entry points of the page's controller
// (thermal_lens/thermal_lens_controller.h).

#include "ui/plot_ui.h"
#include "ui/project/figure_history.h"
#include "ui/thermal_lens/thermal_lens_controller.h"

namespace veltrano {

void PlotUI::tl_add_file() { thermal_lens().add_file(); }

void PlotUI::tl_clear_files() { thermal_lens().clear_files(); }

void PlotUI::tl_plot_average() {
  _press("tl_average", [this] { thermal_lens().plot_average(); });
}

void PlotUI::tl_plot_intra() {
  _press("tl_intra", [this] { thermal_lens().plot_intra(); });
}

}  // namespace veltrano
