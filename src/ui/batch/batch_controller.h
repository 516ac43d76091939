#pragma once

// The batch page: the batch's samples with their data (the BatchEngine, whose fits go through
// the experimental engine's fitting), the fit of every sample as long work, and the views made
// of the results (overlay with its parameter table, calibration line, stacked spectra) and the
// table's exports. The fit's settings are read once into a BatchFitRequest.

#include <QString>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "core/batch_engine.h"
#include "ui/workspace_context.h"

namespace veltrano {

class PlotEngine;

// "Ajustando amostra 7 de 40…": the batch fit's progress text after `done` finished samples.
QString batch_progress_text(int done, int total);

// The batch fit's settings, read from the controls before the fit starts.
struct BatchFitRequest {
  std::string fit_type;  // a model or a search; "Nenhum" and the headings mean the smart one
  std::optional<double> beam;
  bool average = false;
  std::optional<int> n_cycles;
  std::optional<std::map<std::string, std::string>> geometry;  // full Shen only
};

struct BatchContext {
  WorkspaceContext ws;
  // The fitting every sample goes through; the batch's data never enter its table.
  ExperimentalEngine& fitting;
  PlotEngine& plotting;
  // The table's figure has no room for text boxes and arrows.
  std::function<void()> forget_annotations;
};

class BatchController {
 public:
  explicit BatchController(BatchContext ctx) : ctx_(std::move(ctx)), engine_(ctx_.fitting) {}

  BatchEngine& engine() { return engine_; }
  const BatchEngine& engine() const { return engine_; }

  // The fit's settings (the defaults without a control panel).
  static BatchFitRequest read_fit_request(const Controls* c);

  void add_sample();
  void clear();
  // Fits the batch with the page's settings and answers the fit type used; a run cancelled
  // from its progress window keeps what it had fitted. Throws when the whole run fails.
  std::string fit();
  void fit_table();
  void calibration();
  void spectra();
  void export_csv() { export_table_file(false); }
  void export_latex() { export_table_file(true); }
  // "N amostra(s) no lote" after the samples changed from outside (a project opened).
  void update_label();

 private:
  void export_table_file(bool latex);
  BatchContext ctx_;
  BatchEngine engine_;
};

}  // namespace veltrano
