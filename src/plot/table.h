#pragma once

// Tables drawn inside an axes: an optional header row, cells with their own face, edge and text
// colours and weight, one font size for all (never shrunk to fit), rows stretched by a factor and
// columns as wide as their widest text.

#include <QColor>
#include <QRectF>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "plot/artist.h"

namespace veltrano::plot {

class Axes;

struct TableProps {
  double fontsize = 10;             // points, every cell
  double row_scale = 1;             // row height factor
  double col_scale = 1;             // column width factor
  std::string loc = "center";       // "center", "upper center" or "lower center" of the axes
  std::string cell_loc = "center";  // text alignment in the cells: "left", "center", "right"
  std::string edgecolor = "black";
  std::string facecolor = "white";
  std::string textcolor = "black";
  double linewidth = 1;     // points, of the cell edges
  bool fit_columns = true;  // column widths from their content; false: equal, filling the axes
  std::optional<double> zorder{};  // default 3
};

class Table : public Artist {
 public:
  struct Cell {
    std::string text;
    QColor face, edge, text_color;
    bool bold = false;
  };

  // Row 0 is the header row when headers are given. Short rows are padded with empty cells.
  Table(std::vector<std::string> headers, std::vector<std::vector<std::string>> rows,
        const TableProps& props);

  std::string kind() const override { return "table"; }
  void draw(RenderContext& ctx) const override;
  std::optional<QRectF> extent() const override;
  bool contains(QPointF p, double tol_px) const override;

  int rows() const { return static_cast<int>(cells_.size()); }
  int cols() const { return ncols_; }
  bool has_header() const { return header_; }
  // PlotError outside the table.
  Cell& cell(int row, int col);
  const Cell& cell(int row, int col) const;
  void set_cell_colors(int row, int col, std::string_view face, std::string_view text = {});
  void set_edgecolor(std::string_view c);  // every cell
  double fontsize() const { return fontsize_; }
  void set_fontsize(double pt);
  // Multiplies column widths and row heights (as common plotting libraries' table scale).
  void scale(double xs, double ys);
  double row_scale() const { return row_scale_; }
  void set_fit_columns(bool on) { fit_ = on; }

  // Cell boxes in figure pixels, row by row.
  std::vector<std::vector<QRectF>> cell_rects(double dpi) const;
  // (row, column) of the cell under the figure pixel.
  std::optional<std::pair<int, int>> cell_at(QPointF px) const;

 private:
  void check_cell(int row, int col) const;
  std::vector<std::vector<Cell>> cells_;
  int ncols_ = 0;
  bool header_ = false;
  double fontsize_, row_scale_, col_scale_, linewidth_;
  int loc_ = 0;    // 0 centre, 1 upper, 2 lower
  int align_ = 1;  // 0 left, 1 centre, 2 right
  bool fit_;
};

// A table in ax (usually with the axis hidden), centred on it by default.
std::shared_ptr<Table> table(Axes& ax, std::vector<std::string> headers,
                             std::vector<std::vector<std::string>> rows,
                             const TableProps& props = {});

}  // namespace veltrano::plot
