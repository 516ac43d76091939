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
// and the whole text must be one finite decimal number.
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
  if (r.ptr != e || r.ec != std::errc()) return false;
  // Beyond the doubles' range, nan or inf: missing, as in text files.
  if (!std::isfinite(v)) return false;
  out = v;
  return true;
}

// The texts of the row just above the first row of the table when they name every column
// (not all of them numbers); otherwise "Canal 1" .. "Canal n".
std::vector<std::string> header_names(const io::Sheet& sheet, std::uint32_t first_row,
                                      std::size_t width) {
  if (first_row == 0) return channel_names(width);
  const auto& cells = sheet.cells;
  auto at = std::lower_bound(cells.begin(), cells.end(), first_row - 1,
                             [](const io::Cell& c, std::uint32_t r) { return c.row < r; });
  std::vector<std::string> names(width);
  bool word = false;
  for (; at != cells.end() && at->row == first_row - 1; ++at) {
    if (at->col >= width) return channel_names(width);
    names[at->col] = sheet.text(*at);  // of a repeated cell the last one holds
  }
  for (const auto& n : names) {
    double v;
    word = word || !cell_number(n, v);
  }
  auto usable = word ? usable_names(std::move(names)) : std::vector<std::string>();
  return usable.empty() ? channel_names(width) : usable;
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
  std::uint32_t first_row = 0;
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
      if (cols[0].empty()) first_row = row;
      for (std::size_t k = 0; k < width; ++k) cols[k].push_back(row_vals[k]);
    }
    i = j;
  }
  if (width == 0 || cols[0].empty()) throw UserError("Nenhum dado numérico encontrado.");
  DataTable t;
  t.names = header_names(sheet, first_row, width);
  for (auto& c : cols) {
    t.columns.emplace_back(
        Eigen::Map<const ArrayXd>(c.data(), static_cast<Eigen::Index>(c.size())));
    std::vector<double>().swap(c);
  }
  return t;
}

}  // namespace veltrano::experimental
