// A workbook's first sheet as a table of its numeric rows.

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>
#include <vector>

#include "core/experimental/loader.h"
#include "core/experimental/text_numbers.h"
#include "core/user_error.h"

namespace veltrano::experimental {

using namespace text_numbers;

namespace {

// A workbook cell's text as a number: commas become points, surrounding blanks are allowed,
// and the whole text must be one decimal number (or inf). NaN counts as missing.
bool cell_number(std::string text, double& out) {
  std::replace(text.begin(), text.end(), ',', '.');
  const char* b = text.data();
  const char* e = b + text.size();
  while (b < e && is_space(*b)) ++b;
  while (e > b && is_space(e[-1])) --e;
  if (b < e && *b == '+') {
    ++b;
    if (b < e && (*b == '-' || *b == '+')) return false;
  }
  if (b == e) return false;
  double v = 0.0;
  const auto r = std::from_chars(b, e, v);
  if (r.ptr != e) return false;
  if (r.ec == std::errc::result_out_of_range) {
    v = out_of_range_value(b, e);
  } else if (r.ec != std::errc()) {
    return false;
  }
  if (std::isnan(v)) return false;
  out = v;
  return true;
}

}  // namespace

DataTable table_from_sheet(io::Sheet sheet) {
  auto& cells = sheet.cells;
  auto before = [](const io::Cell& a, const io::Cell& b) {
    return a.row != b.row ? a.row < b.row : a.col < b.col;
  };
  if (!std::is_sorted(cells.begin(), cells.end(), before)) {
    std::stable_sort(cells.begin(), cells.end(), before);
  }
  // Width: up to the last column that holds anything.
  std::size_t width = 0;
  for (const auto& c : cells) {
    if (!sheet.text(c).empty()) width = std::max<std::size_t>(width, std::size_t{c.col} + 1);
  }
  std::vector<std::vector<double>> cols(width);
  std::vector<double> row_vals(width);
  for (std::size_t i = 0; i < cells.size();) {
    const std::uint32_t row = cells[i].row;
    std::size_t next = 0;  // next column expected
    bool ok = true;
    std::size_t j = i;
    for (; j < cells.size() && cells[j].row == row; ++j) {
      const auto& c = cells[j];
      const bool repeated =
          j + 1 < cells.size() && cells[j + 1].row == row && cells[j + 1].col == c.col;
      if (!ok || repeated || c.col >= width) continue;  // of a repeated cell the last one holds
      ok = c.col == next && cell_number(sheet.text(c), row_vals[c.col]);
      ++next;
    }
    if (ok && next == width) {
      for (std::size_t k = 0; k < width; ++k) cols[k].push_back(row_vals[k]);
    }
    i = j;
  }
  if (width == 0 || cols[0].empty()) throw UserError("Nenhum dado numérico encontrado.");
  DataTable t;
  t.names = channel_names(width);
  for (auto& c : cols) {
    t.columns.emplace_back(
        Eigen::Map<const ArrayXd>(c.data(), static_cast<Eigen::Index>(c.size())));
    std::vector<double>().swap(c);
  }
  return t;
}

}  // namespace veltrano::experimental
