// The parameter table of the batch as a typeset table: dark header band, alternating rows,
// sample names in bold.

#include <exception>

#include "core/plot_engine.h"
#include "plot/axes.h"
#include "plot/table.h"

namespace veltrano {

std::shared_ptr<plot::Table> PlotEngine::plot_table(
    plot::Axes& ax, const std::vector<std::string>& headers,
    const std::vector<std::vector<std::string>>& rows, const std::optional<std::string>& title,
    const std::string& header_color, const std::string& header_text,
    const std::vector<std::string>& row_colors, double fontsize,
    const std::string& title_color) const {
  ax.set_axis_visible(false);
  // The title size follows the table's, three points above it. Without a title the title object is
  // not touched.
  if (title) {
    ax.set_title(*title, fontsize + 3, 12);
    ax.title().bold = true;
    ax.title().color = QColor(QString::fromStdString(title_color));
  }
  plot::TableProps tp;
  tp.fontsize = fontsize;
  tp.row_scale = 1.6;
  tp.loc = "center";
  tp.cell_loc = "center";
  tp.edgecolor = "#c9d6e0";
  tp.fit_columns = true;
  auto t = plot::table(ax, headers, rows, tp);
  // The default pair also guarantees that bands is not empty, which the modulo below depends on.
  const std::vector<std::string> bands =
      row_colors.empty() ? std::vector<std::string>{"#ffffff", "#eef3f7"} : row_colors;
  for (int r = 0; r < t->rows(); ++r) {
    for (int c = 0; c < t->cols(); ++c) {
      if (r == 0 && t->has_header()) {
        t->set_cell_colors(r, c, header_color, header_text);
        t->cell(r, c).bold = true;
        continue;
      }
      // Bands are counted from the first data row, so a header does not shift them: r = 1 with a
      // header and r = 0 without one both give body = 1 and bands[0]. Starting at 1 also keeps
      // body - 1 from going negative before the cast to an unsigned type.
      const int body = t->has_header() ? r : r + 1;  // the first body row counts as 1
      t->set_cell_colors(r, c, bands[static_cast<std::size_t>(body - 1) % bands.size()]);
      t->cell(r, c).bold = c == 0;
    }
  }
  return t;
}

}  // namespace veltrano
