#pragma once

// The experimental environment: the imported dataset (the file, its table in the engine, the
// selected columns of the graph tab), the drawing of the selected columns through the analysis
// tab's processing chain with the chosen fit, the analysis actions (total area, Raman view) and
// the manual baseline. Settings are read once, on the interface thread, into an ExpRequest;
// the computation then runs as long work and only a finished one touches the figure.

#include <QString>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ui/workspace_context.h"

namespace veltrano {

namespace plot {
class Artist;
struct CanvasEvent;
}  // namespace plot

class BaselineTool;
class ExperimentalEngine;

// Everything the experimental drawing needs, read from the controls beforehand.
struct ExpRequest {
  std::string x_col, y_col;
  std::optional<std::pair<double, double>> crop;
  std::string norm;
  bool baseline = false;
  std::string baseline_method;
  std::optional<double> lambda;  // none: the text is no number, the correction is skipped
  bool smooth = false;
  double window = 11;
  std::string fit_type;
  // Full Shen geometry (texts as typed, read on the worker so that a bad one fails the draw).
  QString geo_m, geo_M, geo_V, beam;
  bool derivative = false, integral = false;
  bool overlay = false;
  // The data curve.
  double linewidth = 2.0;
  std::string line_style, marker, color, label;
  double marker_size = 6;
};

struct ExperimentalContext {
  WorkspaceContext ws;
  // The text boxes and arrows drawn again at the end of a drawing.
  std::function<void(plot::Axes*)> render_annotations;
};

class ExperimentalController {
 public:
  // Display names of the data curve's line styles and markers with their codes (the names are
  // those of the control panel's lists).
  static const std::vector<std::pair<std::string, std::string>> LINE_STYLES_MAP;
  static const std::vector<std::pair<std::string, std::string>> MARKERS_MAP;

  // The imported data: the engine holds the table (and does the fitting of every page); the
  // file is set once a load has completed.
  struct Dataset {
    std::unique_ptr<ExperimentalEngine> engine;
    std::optional<std::filesystem::path> file;
  };
  // The manual baseline: marked points, marking on, the Enter handler, the drawn marks.
  struct ManualBaseline {
    std::vector<std::pair<double, double>> points;
    bool marking = false;
    std::optional<int> key_cid;
    std::vector<std::shared_ptr<plot::Artist>> artists;
  };

  explicit ExperimentalController(ExperimentalContext ctx);
  ~ExperimentalController();

  Dataset& dataset() { return data_; }
  const Dataset& dataset() const { return data_; }
  ExperimentalEngine& engine() { return *data_.engine; }
  const ExperimentalEngine& engine() const { return *data_.engine; }
  ManualBaseline& baseline() { return baseline_; }
  const ManualBaseline& baseline() const { return baseline_; }

  // The file dialog, then import_path.
  void import_file();
  // Loads one data file into a fresh engine, taken over only when complete (a failure or a
  // cancel changes nothing); fills the column selectors.
  void import_path(const QString& path);
  // Answers false when the user cancelled the computation (the figure is then unchanged).
  bool draw();

  void show_integral();
  void deconvolve_raman();
  void start_manual_baseline();
  void apply_manual_baseline();
  void clear_manual_baseline();
  void baseline_click(const plot::CanvasEvent& e);

 private:
  void baseline_stop_marking();
  ExperimentalContext ctx_;
  Dataset data_;
  ManualBaseline baseline_;
  // The canvas tool that takes the marking clicks (on the canvas while marking).
  std::unique_ptr<BaselineTool> baseline_tool_;
};

}  // namespace veltrano
