// Theoretical drawing: the workspace's entry points of the theoretical controller
// (theoretical/theoretical_controller.h).

#include "ui/plot_ui.h"
#include "ui/theoretical/theoretical_controller.h"

namespace veltrano {

bool PlotUI::draw_theoretical() { return theoretical().draw(); }

// All arguments pass through unchanged and in the same order. The four limits are adjacent
// doubles, and res (int) and lw (double) convert into each other implicitly, so swapping any of
// these here would still compile and only show up in the drawing. Keep this list in step with the
// controller's plot_one_panel.
void PlotUI::_plot_one_panel(plot::Axes* ax, const std::string& graph_t,
                             const std::vector<std::string>& exprs, const ParameterSet& params,
                             double xmin, double xmax, double ymin, double ymax, int res, double lw,
                             const std::string& cmap, const PanelOptions& opt) {
  theoretical().plot_one_panel(ax, graph_t, exprs, params, xmin, xmax, ymin, ymax, res, lw, cmap,
                               opt);
}

void PlotUI::show_theoretical_integral() { theoretical().show_integral(); }

void PlotUI::convert_to_2d_map() { theoretical().convert_to_2d_map(); }

void PlotUI::_on_view_slider() { theoretical().on_view_slider(); }

void PlotUI::_on_view_dragged(plot::Axes3D& ax, double elev, double azim) {
  theoretical().on_view_dragged(ax, elev, azim);
}

}  // namespace veltrano
