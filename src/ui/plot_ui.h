#pragma once

// The workspace of an open environment: the figure with its canvas and toolbar, the plot
// engine, the annotations, and one controller per environment (theoretical/, experimental/,
// thermal_lens/, batch/, mosaic/), each with its own state, which reach the workspace through a
// narrow context. Every workspace operation keeps its name here: plot_ui.cpp (construction,
// wiring, shortcuts, dispatch, axes choice), plot_ui_styling.cpp (labels and style),
// plot_ui_project.cpp (project file and export); the other plot_ui_*.cpp files forward to the
// controllers.

#include <QFrame>
#include <QString>
#include <QStringList>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "ui/environment.h"
#include "ui/graph_types.h"

namespace veltrano {

namespace plot {
class Figure;
class Axes;
class Axes3D;
class RotateTool;
class FigureCanvas;
struct CanvasEvent;
class NavigationToolbar;
}  // namespace plot

class MainMenu;
class SidebarUI;
class Dialogs;
class PlotEngine;
class ParameterSet;
class ShortcutFilter;
class DropFilter;
class LongWork;
class WorkProgress;
class MosaicController;
class ExperimentalController;
class ThermalLensController;
class BatchController;
class TheoreticalController;
struct WorkspaceContext;
class TextBoxManager;
class ArrowManager;
class CurveDragManager;
class LegendEditTool;
namespace project {
class FigureHistory;
struct FigurePress;
}  // namespace project

class PlotUI : public QFrame {
  Q_OBJECT
 public:
  PlotUI(MainMenu* parent, std::string mode);
  ~PlotUI() override;

  MainMenu* const app_parent;
  const std::string mode;
  const Environment env;  // the mode as a type
  std::unique_ptr<PlotEngine> plot_engine;

  std::optional<std::filesystem::path> last_saved_file;
  // The presses that drew the figure on screen, so that an opened project draws it again.
  std::unique_ptr<project::FigureHistory> figure_history;

  std::shared_ptr<plot::Figure> figure;
  plot::FigureCanvas* canvas = nullptr;
  plot::NavigationToolbar* toolbar = nullptr;
  // The annotations on the canvas (each one a canvas tool).
  std::unique_ptr<TextBoxManager> text_manager;
  std::unique_ptr<ArrowManager> arrow_manager;
  std::unique_ptr<CurveDragManager> curve_drag;
  std::unique_ptr<LegendEditTool> legend_tool;

  // The control panel of the window, reached at the moment a value is needed (nullptr on the
  // home screen).
  SidebarUI* sidebar() const;
  Dialogs& dialogs() const;

  // The environments' controllers, each with its own state.
  ExperimentalController& experimental() { return *experimental_; }
  ThermalLensController& thermal_lens() { return *thermal_lens_; }
  BatchController& batch() { return *batch_; }
  TheoreticalController& theoretical() { return *theoretical_; }

  void _build_canvas();
  void connect_controls();

  // True while long work runs; every action is refused meanwhile.
  bool busy() const;
  // Asks the running work to stop (leaving the workspace).
  void stop_work();

  void draw();
  // Presses a recorded press again, with the inputs it read beyond the controls (what cannot
  // be put back is added to notes); false for an action unknown here.
  bool press_again(const project::FigurePress& press, QStringList& notes);
  void _overlay_draw();
  void _clear_canvas();
  void _add_textbox();
  void _start_arrow();
  // The last step of every theoretical and experimental drawing: the text boxes and arrows drawn
  // again (on the axes they stood on, else on ax). The caller redraws the canvas.
  void _render_annotations(plot::Axes* ax);
  // Forgets every text box and arrow (clearing the canvas, mosaics, the batch fit table).
  void _forget_annotations();
  // Esc on the canvas ends what waits or is being dragged; false when nothing did.
  bool _cancel_interaction();
  void _toggle_or_mosaic();
  std::shared_ptr<plot::Axes> _get_or_create_ax(bool needs_3d, bool needs_polar, bool overlay);

  // Theoretical drawing; false when the user cancelled it (the figure is then cleared).
  bool draw_theoretical();
  void _plot_one_panel(plot::Axes* ax, const std::string& graph_t,
                       const std::vector<std::string>& exprs, const ParameterSet& params,
                       double xmin, double xmax, double ymin, double ymax, int res, double lw,
                       const std::string& cmap, const PanelOptions& opt = {});

  // Mosaics (plot_ui_mosaic.cpp): the typed command and the graph tab's grid builder.
  void _draw_mosaic_from_expr(const QString& text);
  static QStringList _split_mosaic_tokens(const QString& text);
  void draw_mosaic();

  // The integral of the first expression over the x range, in a dialog; filled contours of the
  // current expression.
  void show_theoretical_integral();
  void convert_to_2d_map();
  // The view sliders turn every 3D axes without evaluating anew; a drag of the view moves them.
  void _on_view_slider();
  void _on_view_dragged(plot::Axes3D& ax, double elev, double azim);

  // Styling (applied after a drawing routine has drawn on `ax`).
  void _apply_labels(plot::Axes* ax, const SidebarUI* s);
  void apply_style(plot::Axes* ax, const SidebarUI* s);

  // Experimental data: import and drawing. draw_experimental answers false when the user
  // cancelled its computation (the figure is then unchanged and not redrawn).
  void import_file();
  // Loads one data file as import_file does after its dialog (also for files dropped on the
  // window).
  void _import_path(const QString& path);
  bool draw_experimental();

  // Analysis actions: total area and Raman view on what the figure shows, the manual baseline
  // on the raw selected columns.
  void show_integral();
  void deconvolve_raman();
  void start_manual_baseline();
  void apply_manual_baseline();
  void clear_manual_baseline();
  void _baseline_click(const plot::CanvasEvent& e);
  // The last search's ranking; the last deconvolution's peak table as files.
  void show_ranking();
  void raman_export_csv();
  void raman_export_latex();

  // Project file and export.
  void save_project();
  void quick_save();
  // Writes the project file; answers false (after an error box) when the file can't be written,
  // leaving any earlier file at `path` untouched.
  bool _write_project(const std::filesystem::path& path);
  void load_project();
  void save_png();
  void save_pdf();

  // Thermal-lens averaging page (plot_ui_thermal_lens.cpp).
  void tl_add_file();
  void tl_clear_files();
  void tl_plot_average();
  void tl_plot_intra();

  // Batch page (plot_ui_batch.cpp).
  void batch_add_sample();
  void batch_clear();
  void batch_fit_table();
  void batch_calibration();
  void batch_spectra();
  void batch_export_csv();
  void batch_export_latex();
  // Gives the buttons of both pages their commands.
  void _connect_analysis_pages();

 private:
  // The mosaic environment, made when first used.
  MosaicController& _mosaic();
  std::unique_ptr<MosaicController> mosaic_;
  // Runs one press of a figure action and keeps it in the figure's history; a press within
  // another (the plot button drawing a mosaic) is part of the outer one.
  void _press(const char* action, const std::function<void()>& run);
  bool pressing_ = false;
  void _draw_now();
  // Runs work that draws on the figure as long work, the canvas held until it has ended; when
  // the user cancels, the figure is cleared and redrawn, and the answer is false.
  bool _draw_as_work(const QString& text, std::function<void(WorkProgress&)> work);
  std::unique_ptr<ShortcutFilter> shortcuts_;
  std::unique_ptr<DropFilter> drops_;
  std::unique_ptr<LongWork> work_;
  // What every controller reaches of the workspace.
  WorkspaceContext _context();
  std::unique_ptr<ExperimentalController> experimental_;
  std::unique_ptr<ThermalLensController> thermal_lens_;
  std::unique_ptr<BatchController> batch_;
  std::unique_ptr<TheoreticalController> theoretical_;
  // Turns 3D axes by dragging; tells the view sliders.
  std::unique_ptr<plot::RotateTool> _rotate_tool;
};

}  // namespace veltrano
