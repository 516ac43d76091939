// The analysis actions of the experimental workspace (total area, Raman view and its peak
// table, manual baseline, the search's ranking): entry points of the experimental controller.

#include "ui/experimental/experimental_controller.h"
#include "ui/plot_ui.h"
#include "ui/project/figure_history.h"

namespace veltrano {

void PlotUI::show_integral() { experimental().show_integral(); }

void PlotUI::deconvolve_raman() {
  _press("raman", [this] { experimental().deconvolve_raman(); });
}

void PlotUI::start_manual_baseline() { experimental().start_manual_baseline(); }

void PlotUI::apply_manual_baseline() {
  _press("manual_baseline", [this] { experimental().apply_manual_baseline(); });
}

void PlotUI::clear_manual_baseline() { experimental().clear_manual_baseline(); }

void PlotUI::_baseline_click(const plot::CanvasEvent& e) { experimental().baseline_click(e); }

void PlotUI::show_ranking() { experimental().show_ranking(); }

void PlotUI::raman_export_csv() { experimental().export_peaks_csv(); }

void PlotUI::raman_export_latex() { experimental().export_peaks_latex(); }

}  // namespace veltrano
