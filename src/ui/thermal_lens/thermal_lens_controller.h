#pragma once

// The thermal-lens page: its list of files and the two views made of them, the mean of the
// files (with its band and the thermal-lens fit, run as long work before the figure is touched)
// and the mean cycle of the imported file. Settings are read once into a TlRequest.

#include <QString>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "ui/thermal_lens/tl_file.h"
#include "ui/workspace_context.h"

namespace veltrano {

class ExperimentalEngine;

// The page's settings, read from the controls before a view is made.
struct TlRequest {
  QString col_x, col_y;  // column positions as typed (one that is no whole number fails the mean)
  std::string fit_type = "Nenhum";
  bool show_std = true;
  // The mean cycle: the graph tab's selected columns, normalisation and the number of cycles.
  std::string x_col, y_col;
  bool intra_normalize = true;
  QString n_cycles;
};

struct ThermalLensContext {
  WorkspaceContext ws;
  // The engine whose fits the page uses; the page's files never enter its table.
  const ExperimentalEngine& fitting;
  // The imported dataset (nullptr before an import), which the mean cycle reads.
  std::function<const ExperimentalEngine*()> imported;
};

class ThermalLensController {
 public:
  explicit ThermalLensController(ThermalLensContext ctx) : ctx_(std::move(ctx)) {}

  const std::vector<TlFile>& files() const { return files_; }

  static TlRequest read_request(const Controls& c);

  void add_file();
  void clear_files();
  // The files of an opened project, in their order.
  void restore_files(std::vector<TlFile> files);
  void plot_average();
  void plot_intra();

 private:
  void show_count();
  ThermalLensContext ctx_;
  std::vector<TlFile> files_;
};

}  // namespace veltrano
