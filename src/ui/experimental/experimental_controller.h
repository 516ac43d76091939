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

#include "core/experimental_engine.h"
#include "ui/workspace_context.h"

namespace veltrano {

namespace plot {
class Artist;
struct CanvasEvent;
}  // namespace plot

class BaselineTool;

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
  // How the searches choose; the result box with standard errors and χ²/ν; the residual panel.
  FitCriterion criterion = FitCriterion::R2;
  bool uncertainties = true;
  bool residuals = false;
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
  // The ranking behind the last search's choice, with the search and its criterion.
  struct Ranking {
    std::vector<FitRankEntry> entries;
    std::string search;
    FitCriterion criterion = FitCriterion::R2;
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
  const Ranking& ranking() const { return ranking_; }
  // The last deconvolution (empty before the first).
  const std::optional<RamanResult>& raman() const { return raman_; }

  // The file dialog, then import_path. True when a table was taken over.
  bool import_file();
  // Loads one data file into a fresh engine, taken over only when complete (a failure or a
  // cancel changes nothing); fills the column selectors.
  bool import_path(const QString& path);
  // Takes over a table read elsewhere (a project's included data) as if imported from `file`.
  void use_table(DataTable table, const std::filesystem::path& file);
  // Answers false when the user cancelled the computation (the figure is then unchanged).
  bool draw();

  // The total area and the deconvolution work on what the figure shows: the corrected series of
  // the manual baseline while its view (or a deconvolution of it) is on the figure, else the
  // selected columns through the analysis tab's processing chain, as the drawing takes them.
  void show_integral();
  void deconvolve_raman();
  // The ranking of the last search in a dialog, with its export as CSV.
  void show_ranking();
  // The last deconvolution's peak table as a file.
  void export_peaks_csv() { export_peaks(false); }
  void export_peaks_latex() { export_peaks(true); }
  // The manual correction's view is on screen (the analysis views then take its series).
  bool shows_corrected() const;
  // `explain` shows how marking works (not when an opened project resumes it).
  void start_manual_baseline(bool explain = true);
  void apply_manual_baseline();
  void clear_manual_baseline();
  void baseline_click(const plot::CanvasEvent& e);
  // The marked points of an opened project, marked on the figure as the clicks marked them.
  void restore_baseline_points(std::vector<std::pair<double, double>> points);

 private:
  void baseline_stop_marking();
  // The column selectors and the file label, as an import leaves them.
  void show_columns(const std::vector<std::string>& columns, const QString& file_name);
  void export_peaks(bool latex);
  // The corrected series of the manual baseline while the axes that show it are on the figure.
  struct Corrected {
    std::weak_ptr<plot::Axes> ax;
    ArrayXd x, y;
  };
  std::optional<std::pair<ArrayXd, ArrayXd>> corrected_shown() const;
  void mark_baseline_point(plot::Axes& ax, double x, double y);
  ExperimentalContext ctx_;
  Ranking ranking_;
  std::optional<RamanResult> raman_;
  Corrected corrected_;
  // The data and residual panels of the last drawing with residuals.
  std::weak_ptr<plot::Axes> data_ax_, res_ax_;
  Dataset data_;
  ManualBaseline baseline_;
  // The canvas tool that takes the marking clicks (on the canvas while marking).
  std::unique_ptr<BaselineTool> baseline_tool_;
};

}  // namespace veltrano
