#pragma once

// Turning files into the engine's numeric table. The text parser is exposed on its own so
// that it can be fed from memory (tests, fuzzing) as well as from a file.

#include <cstddef>
#include <filesystem>
#include <string_view>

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
  // One line; the buffer may be modified in place (decimal commas are rewritten).
  void feed_line(char* begin, char* end);
  // A piece of a line too long to hold at once; the line goes on in what is fed next. The
  // piece must end just before a separator that cannot belong to a number (see safe_cut).
  void feed_line_part(char* begin, char* end);
  // Where a line of [begin, end) may be cut into pieces: just before its last separator at or
  // after `from` that is not a decimal comma, or nullptr when there is none.
  static const char* safe_cut(const char* begin, const char* from, const char* end);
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

// Whole text in memory (copied; the caller's bytes are not touched).
DataTable parse_text_table(std::string_view text);

// Reads a text file in chunks of chunk_bytes through TextTableParser; a line longer than 16
// chunks is fed in pieces, so memory stays near the size of the table it yields.
DataTable load_text_file(const std::filesystem::path& path, std::size_t chunk_bytes = 1 << 20);

// Reads the first sheet of a workbook (.xlsx, .xls) into a table of the numeric rows.
// `progress` sees the share read (0..1) and cancels by returning false (Cancelled).
DataTable load_workbook_file(const std::filesystem::path& path, const io::Progress& progress = {});

// The rows of a sheet whose cells are all numbers, up to the last column that holds anything.
DataTable table_from_sheet(io::Sheet sheet);

// True when the name ends in .xlsx or .xls, compared without regard to case.
bool is_workbook_name(const std::filesystem::path& path);

// "Canal 1" .. "Canal n".
std::vector<std::string> channel_names(std::size_t n);

}  // namespace veltrano::experimental
