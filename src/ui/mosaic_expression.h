#pragma once

// Mosaic figures as data: the typed command "mosaic(L, C, panel, …)" and the panel lines of the
// graph tab's mosaic section, each turned into a grid size and one panel description per
// cell. Pure functions of their texts; drawing is the mosaic controller's
// (mosaic/mosaic_controller.h).

#include <QString>
#include <QStringList>
#include <string>
#include <variant>
#include <vector>

#include "core/parser_engine.h"

namespace veltrano {

// One mosaic panel: what _plot_one_panel draws and the title set above it.
struct PanelSpec {
  std::string graph_t;
  std::vector<std::string> exprs;  // at least one
  std::string title;
  ParameterSet params;
};

// Whether a panel prefix names a graph type (the fourteen names of the renderer table, matched
// exactly: case and accents count).
bool is_known_panel_type(const QString& name);
// Whether the panel needs 3D or polar axes.
bool is_3d_panel_type(const std::string& graph_t);
bool is_polar_panel_type(const std::string& graph_t);
// Whether the panel's renderer evaluates its expressions over a grid of x and y (maps, contours,
// surfaces, fields): the costly panels.
bool panel_type_samples_grid(const std::string& graph_t);
// A grid with a 3D or polar panel is laid out cell by cell, without shared axes.
bool mosaic_is_mixed(const std::vector<PanelSpec>& panels);

// The pieces of `text` cut at the commas outside parentheses; pieces are not trimmed and an
// empty last piece is dropped.
QStringList split_mosaic_tokens(const QString& text);

// The largest row or column count of a mosaic: beyond it the grid would be too small to read
// and slow to build.
inline constexpr int kMaxMosaicSide = 12;

struct MosaicGrid {
  int rows = 0;
  int cols = 0;
  std::vector<PanelSpec> panels;  // rows × cols, in reading order
};

// A command that can't be drawn: the text of its "Erro de Sintaxe" box.
struct MosaicSyntaxError {
  QString message;
};

// The typed command, trimmed or not. Panels without a type prefix get `default_type`; each
// panel's parameters are `shared` merged with its own parameter field. Missing panels repeat
// the last one, extra ones are dropped.
std::variant<MosaicGrid, MosaicSyntaxError> parse_mosaic_command(const QString& text,
                                                                 const std::string& default_type,
                                                                 const ParameterSet& shared,
                                                                 const ParserEngine& parser);

// The texts of the mosaic section, as its controls hold them.
struct GridBuilderTexts {
  QString rows, cols;  // 2 × 2 unless both are whole numbers
  QString panels;      // one panel per line, "#" lines are comments
  QString titles;      // line i titles panel i
  QString shared_params;
  QString main_expr;  // draws the panels without a line
  std::string default_type;
};

// The section's grid, or the message of a count outside 1…kMaxMosaicSide.
std::variant<MosaicGrid, QString> build_grid_panels(const GridBuilderTexts& in,
                                                    const ParserEngine& parser);

}  // namespace veltrano
