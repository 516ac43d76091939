// The batch page: the workspace's entry points of the batch controller
// (batch/batch_controller.h), and the buttons of both analysis pages.

#include <QPushButton>

#include "ui/batch/batch_controller.h"
#include "ui/plot_ui.h"
#include "ui/project/figure_history.h"
#include "ui/sidebar_ui.h"

namespace veltrano {

// Binds the buttons of the thermal-lens and batch pages to their workspace commands and hands the
// batch ones on to the batch controller. Table, calibration and spectra go through _press and so
// enter the figure's history; adding, clearing and exporting leave no press there.
void PlotUI::_connect_analysis_pages() {
  SidebarUI* s = sidebar();
  if (!s) return;
  const std::pair<const char*, void (PlotUI::*)()> commands[] = {
      {"tl_add_file_btn", &PlotUI::tl_add_file},
      {"tl_average_btn", &PlotUI::tl_plot_average},
      {"tl_clear_btn", &PlotUI::tl_clear_files},
      {"tl_intra_btn", &PlotUI::tl_plot_intra},
      {"batch_add_btn", &PlotUI::batch_add_sample},
      {"batch_clear_btn", &PlotUI::batch_clear},
      {"batch_fit_btn", &PlotUI::batch_fit_table},
      {"batch_calib_btn", &PlotUI::batch_calibration},
      {"batch_spectra_btn", &PlotUI::batch_spectra},
      {"batch_export_csv_btn", &PlotUI::batch_export_csv},
      {"batch_export_latex_btn", &PlotUI::batch_export_latex},
  };
  for (const auto& [name, op] : commands) {
    auto* b = s->controls().get<QPushButton>(name);
    if (!b) continue;
    // busy() is asked at each click, not when connecting. Connecting the pages twice would run a
    // command twice per click.
    connect(b, &QPushButton::clicked, this, [this, op = op] {
      if (!busy()) (this->*op)();
    });
  }
}

void PlotUI::batch_add_sample() { batch().add_sample(); }

void PlotUI::batch_clear() { batch().clear(); }

// The action's name goes into the project file; its "batch_" prefix lets press_all_again repeat it
// even when the imported data did not come back.
void PlotUI::batch_fit_table() {
  _press("batch_table", [this] { batch().fit_table(); });
}

void PlotUI::batch_calibration() {
  _press("batch_calibration", [this] { batch().calibration(); });
}

void PlotUI::batch_spectra() {
  _press("batch_spectra", [this] { batch().spectra(); });
}

void PlotUI::batch_export_csv() { batch().export_csv(); }

void PlotUI::batch_export_latex() { batch().export_latex(); }

}  // namespace veltrano
