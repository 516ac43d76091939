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
bool cell_number(std::string_view text, double& out) {
  // Commas become points: in a copy, on the stack for any text a number can be.
  char buf[128];
  std::string long_copy;
  if (text.find(',') != std::string_view::npos) {
    char* d = buf;
    if (text.size() > sizeof buf) {
      long_copy.assign(text);
      d = long_copy.data();
    } else {
      std::copy(text.begin(), text.end(), buf);
    }
    std::replace(d, d + text.size(), ',', '.');
    text = std::string_view(d, text.size());
  }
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

namespace {

// Rows of numbers grow their columns by doubling: large blocks are moved by the kernel's page
// tables rather than copied, so the peak stays near the table.
void push(ArrayXd& col, Eigen::Index& used, double v) {
  if (used == col.size()) col.conservativeResize(std::max<Eigen::Index>(1024, 2 * col.size()));
  col[used++] = v;
}

}  // namespace

void SheetTableBuilder::expect(std::uint64_t rows, std::uint64_t cols) {
  // A claim beyond what a sheet part can hold sizes nothing.
  if (rows == 0 || cols == 0 || rows > (std::uint64_t{1} << 20) || rows * cols > (std::uint64_t{1} << 26))
    return;
  hint_ = static_cast<Eigen::Index>(rows);
}

void SheetTableBuilder::cell(std::uint32_t row, std::uint32_t col, std::string_view text) {
  if (started_ && (row < row_ || (row == row_ && col <= col_))) throw io::NotPlain();
  if (!started_ || row != row_) {
    commit();
    row_ = row;
  }
  started_ = true;
  col_ = col;
  width_ = std::max<std::size_t>(width_, std::size_t{col} + 1);
  texts_.emplace_back(static_cast<std::uint32_t>(text_.size()), col);
  text_.append(text);
  double v;
  if (ok_ && col == vals_.size() && cell_number(text, v)) {
    vals_.push_back(v);
  } else {
    ok_ = false;
  }
}

void SheetTableBuilder::commit() {
  if (!started_) return;
  if (ok_) {
    const std::size_t n = vals_.size();
    if (cols_.size() < n) {
      cols_.resize(n);
      used_.resize(n, 0);
    }
    for (std::size_t k = 0; k < n; ++k) {
      if (cols_[k].size() == 0 && hint_ > 0) cols_[k].resize(hint_);
      push(cols_[k], used_[k], vals_[k]);
    }
    if (!runs_.empty() && runs_.back().first == n) {
      ++runs_.back().second;
    } else {
      runs_.emplace_back(n, 1);
    }
    // The row just above the first row of each length may name its columns.
    if (!headers_.count(n) && headers_.size() < 64) {
      std::vector<std::string> names;
      if (have_prev_ && prev_row_ + 1 == row_) {
        names.assign(n, std::string());
        for (std::size_t i = 0; i < prev_texts_.size(); ++i) {
          const auto [at, c] = prev_texts_[i];
          if (c >= n) {
            names.clear();  // a header names the table's columns and nothing beyond
            break;
          }
          const std::size_t end = i + 1 < prev_texts_.size() ? prev_texts_[i + 1].first : prev_text_.size();
          names[c] = prev_text_.substr(at, end - at);
        }
      }
      headers_.emplace(n, std::move(names));
    }
  }
  // This row becomes the one above the next.
  prev_row_ = row_;
  have_prev_ = true;
  std::swap(prev_text_, text_);
  std::swap(prev_texts_, texts_);
  text_.clear();
  texts_.clear();
  vals_.clear();
  ok_ = true;
}

DataTable SheetTableBuilder::finish() {
  commit();
  started_ = false;
  const std::size_t width = width_;
  std::size_t rows = 0;
  for (const auto& [len, cnt] : runs_)
    if (len == width) rows += cnt;
  if (width == 0 || rows == 0) throw UserError("Nenhum dado numérico encontrado.");
  DataTable t;
  t.columns.resize(width);
  for (std::size_t k = 0; k < width; ++k) {
    ArrayXd& c = cols_[k];
    Eigen::Index rd = 0, wr = 0;
    for (const auto& [len, cnt] : runs_) {
      if (len <= k) continue;  // nothing of theirs is stored here
      const auto n = static_cast<Eigen::Index>(cnt);
      if (len == width) {
        if (wr != rd) std::copy(c.data() + rd, c.data() + rd + n, c.data() + wr);
        wr += n;
      }
      rd += n;
    }
    c.conservativeResize(wr);
    t.columns[k] = std::move(c);
  }
  cols_.clear();
  std::vector<std::string> names;
  if (const auto it = headers_.find(width); it != headers_.end() && !it->second.empty()) {
    bool word = false;
    for (const auto& n : it->second) {
      double v;
      word = word || !cell_number(n, v);
    }
    if (word) names = usable_names(it->second);
  }
  t.names = names.empty() ? channel_names(width) : std::move(names);
  return t;
}

}  // namespace veltrano::experimental
