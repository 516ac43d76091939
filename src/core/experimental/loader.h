#pragma once

// Turning files into the engine's numeric table. The text parser is exposed on its own so
// that it can be fed from memory (tests, fuzzing) as well as from a file.

#include <cstddef>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/experimental_engine.h"
#include "io/workbook.h"

namespace veltrano::experimental {

// Incremental parser of numeric text: feed lines (without their terminator, in file order),
// then finish(). Every failure is a UserError with the inner message (no prefix).
class TextTableParser {
 public:
  TextTableParser();
  ~TextTableParser();
  TextTableParser(const TextTableParser&) = delete;
  TextTableParser& operator=(const TextTableParser&) = delete;

  // Lets the parser size its columns from the share of the input seen so far.
  void set_expected_bytes(std::size_t total);
  // Commas separate fields: none is read as a decimal comma (see text_layout).
  void set_comma_separated(bool on);
  // One line; the buffer may be modified in place (decimal commas are rewritten).
  void feed_line(char* begin, char* end);
  // A piece of a line too long to hold at once; the line goes on in what is fed next. The
  // piece must end just before a separator that cannot belong to a number (see safe_cut).
  void feed_line_part(char* begin, char* end);
  // Where a line of [begin, end) may be cut into pieces: just before its last separator at or
  // after `from` that is not a decimal comma (every comma is one when commas separate), or
  // nullptr when there is none.
  static const char* safe_cut(const char* begin, const char* from, const char* end,
                              bool commas_separate = false);
  // True while the pieces of a long comment line are being fed.
  bool in_comment() const;
  // Numbers held for the rows so far (a line wider than any table is counted, not kept).
  std::size_t held_numbers() const;
  // Splits a whole buffer at LF, CR LF and lone CR and feeds every line.
  void feed_buffer(char* begin, char* end);
  DataTable finish();

 private:
  // ASCII, commas done; line_ends false for a piece of a longer line.
  void parse_clean_line(const char* begin, const char* end, bool line_ends = true);
  // Whole lines of ASCII text, commas done, at the start of a line.
  void parse_clean_lines(const char* begin, const char* end);
  template <bool kWide>
  void scan_lines(const char* begin, const char* end);
  void scan_lines_shuffled(const char* begin, const char* end);

  struct Impl;
  Impl* impl_;
};

// What the first lines holding numbers tell of a text: whether commas separate its fields,
// and where its header line is. Decided once per file, from its first kLayoutLines data lines
// (lines of two numbers or more when commas separate) within its first kLayoutBytes: a file
// is comma-separated when more than half of them split at commas into the same number k >= 2
// of fields that are each one number (empty fields aside), and either one of those fields
// holds a decimal point or the line just above the first of them splits at commas into k
// names. Every other file keeps the decimal-comma rule.
inline constexpr std::size_t kLayoutLines = 100;
inline constexpr std::size_t kLayoutBytes = std::size_t{16} << 20;
struct TextLayout {
  bool decided = false;  // false: more text is needed (only when at_end is false)
  bool comma = false;
  // Start of the header line of a comma-separated file (it is never a row), or npos.
  std::size_t header = std::string_view::npos;
  // The bytes the decision looked at: [0, sample) of the text.
  std::size_t sample = 0;
};
TextLayout text_layout(std::string_view text, bool at_end);

// Column names from the line just above the first row of a table of `width` columns in the
// sample, when that line names every column; otherwise "Canal 1" .. "Canal n".
std::vector<std::string> text_column_names(std::string_view sample, const TextLayout& layout,
                                           std::size_t width);

// Whole text in memory (copied; the caller's bytes are not touched).
DataTable parse_text_table(std::string_view text);

// Reads a text file in chunks of chunk_bytes through TextTableParser; a line longer than 16
// chunks is fed in pieces, so memory stays near the size of the table it yields.
DataTable load_text_file(const std::filesystem::path& path, std::size_t chunk_bytes = 1 << 20);

// Reads the first sheet of a workbook (.xlsx, .xls, .ods) into a table of the numeric rows.
// `progress` sees the share read (0..1) and cancels by returning false (Cancelled).
DataTable load_workbook_file(const std::filesystem::path& path, const io::Progress& progress = {});

// The rows of a sheet whose cells are all numbers, up to the last column that holds anything.
// Columns are named by the row just above the first of them when it names every column.
DataTable table_from_sheet(io::Sheet sheet);

// table_from_sheet for cells that come one at a time in reading order (row by row, left to
// right), holding only the numbers of the rows that may be kept: the same table and names.
// Cells out of that order throw io::NotPlain.
class SheetTableBuilder final : public io::SheetSink {
 public:
  void cell(std::uint32_t row, std::uint32_t col, std::string_view text) override;
  void expect(std::uint64_t rows, std::uint64_t cols) override;
  DataTable finish();

 private:
  void commit();
  // The current row: its texts one after another, where each starts and its column; the
  // numbers of its cells while they are all numbers from the first column on.
  std::string text_, prev_text_;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> texts_, prev_texts_;
  std::vector<double> vals_;
  bool ok_ = true, started_ = false, have_prev_ = false;
  std::uint32_t row_ = 0, col_ = 0, prev_row_ = 0;
  std::size_t width_ = 0;
  Eigen::Index hint_ = 0;
  std::vector<ArrayXd> cols_;
  std::vector<Eigen::Index> used_;
  std::vector<std::pair<std::size_t, std::size_t>> runs_;  // (row length, row count)
  std::map<std::size_t, std::vector<std::string>> headers_;
};

// True when the name ends in .xlsx, .xls or .ods, compared without regard to case.
bool is_workbook_name(const std::filesystem::path& path);

// "Canal 1" .. "Canal n".
std::vector<std::string> channel_names(std::size_t n);

// Names taken from a header for the columns of a table: each cleaned (valid UTF-8, control
// characters as blanks, at most kMaxColumnName bytes), and the set made usable as column
// selectors (unique, never "--"). Empty when some name is missing.
inline constexpr std::size_t kMaxColumnName = 120;
std::vector<std::string> usable_names(std::vector<std::string> names);

// The column a selector's text names: the name itself, or "Canal k" for the k-th column of a
// table whose columns are named by a header (so selections made as "Canal k" keep working).
// Empty when neither is a column.
std::string column_named(const DataTable& table, std::string_view name);

}  // namespace veltrano::experimental
