#pragma once

// Readers of spreadsheet workbooks into the texts of the first sheet's cells.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

class QIODevice;

namespace veltrano::io {

// A non-empty cell: zero-based row and column, and its text (numbers in their shortest exact
// decimal form, dates and times as the number of days they stand for (see
// detail::kDate1904Shift), booleans as TRUE/FALSE, errors as their code such as #DIV/0!; a
// formula cell holds the result the file keeps for it). The text is kept once in the sheet and the cell refers to it, so a shared string
// used by thousands of cells costs its size once.
struct Cell {
  std::uint32_t row = 0;
  std::uint32_t col = 0;
  std::uint32_t text = 0;  // index into Sheet::texts
};

// The cells of a sheet in reading order (row by row, left to right). Empty cells are absent.
struct Sheet {
  std::vector<Cell> cells;
  std::vector<std::string> texts;

  const std::string& text(const Cell& c) const { return texts[c.text]; }
  // Stores a text for cells to refer to; returns its index.
  std::uint32_t add_text(std::string t) {
    texts.push_back(std::move(t));
    return static_cast<std::uint32_t>(texts.size() - 1);
  }
};

// Receives the cells of a sheet as they are read, each with the text the Sheet would hold
// (never empty; a shared string is the same view for every cell that shows it).
class SheetSink {
 public:
  virtual ~SheetSink() = default;
  virtual void cell(std::uint32_t row, std::uint32_t col, std::string_view text) = 0;
  // The sheet's own claim of its size (rows and columns), before any cell; only a hint.
  virtual void expect(std::uint64_t /*rows*/, std::uint64_t /*cols*/) {}
};

// A sheet the plain scanner does not read (see read_xlsx_cells): read it with read_xlsx.
class NotPlain : public std::exception {
 public:
  const char* what() const noexcept override { return "not a plain sheet"; }
};

// Reports the share of a long read done so far (0..1); returning false cancels the read, which
// then throws ReadCancelled. Called from the reading thread, every megabyte or so.
using Progress = std::function<bool(double done)>;

// A workbook that cannot be read; what() is a short Portuguese reason.
class WorkbookError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The read was cancelled through its Progress callback.
class ReadCancelled : public WorkbookError {
 public:
  ReadCancelled() : WorkbookError("Leitura cancelada.") {}
};

// Largest uncompressed size of one part of an .xlsx package that is read; a larger part
// (a zip bomb, or a sheet far beyond what the program can plot) is refused.
inline constexpr std::uint64_t kMaxXlsxPartBytes = std::uint64_t{256} << 20;

// Longest text of one cell (or tag) in the XML of a package: spreadsheet programs keep at
// most 32,767 characters in a cell, which even written as character references stay below
// this; a longer text is no cell of theirs, and is refused as it is read instead of held.
inline constexpr std::uint64_t kMaxCellTextBytes = std::uint64_t{1} << 20;

// Largest total length of the cells' texts, counting a shared string once per cell that shows
// it: this is what turning the sheet into a table has to read.
inline constexpr std::uint64_t kMaxSheetTextBytes = std::uint64_t{256} << 20;


// First sheet of an Office Open XML workbook (.xlsx), from a file or from an open device.
Sheet read_xlsx(const std::filesystem::path& path, const Progress& progress = {});
// max_part_bytes bounds every part read from the package.
Sheet read_xlsx(QIODevice* device, std::uint64_t max_part_bytes = kMaxXlsxPartBytes,
                const Progress& progress = {});

// The cells of an .xlsx workbook's first sheet straight into `sink`, by a scanner of the
// plain XML that spreadsheet programs write (ASCII or UTF-8 without characters beyond ASCII in
// the sheet, no document type, no CDATA, rows and cells in order): many times faster than the
// general XML reader. Anything else throws NotPlain (the sink may have seen cells by then),
// and read_xlsx then reads the file; every refusal of a plain sheet is read_xlsx's own.
void read_xlsx_cells(const std::filesystem::path& path, SheetSink& sink,
                     const Progress& progress = {});

// First sheet of a BIFF8 (or BIFF5/7) workbook (.xls).
Sheet read_xls(const std::filesystem::path& path, const Progress& progress = {});

// First sheet of an OpenDocument spreadsheet (.ods), with the same bounds as .xlsx.
Sheet read_ods(const std::filesystem::path& path, const Progress& progress = {});
Sheet read_ods(QIODevice* device, std::uint64_t max_part_bytes = kMaxXlsxPartBytes,
               const Progress& progress = {});

// The format of a workbook file: by content when it is recognisable (zip package of either
// kind, or OLE compound file), else by extension.
enum class Format { kXlsx, kXls, kOds };
Format workbook_format(const std::filesystem::path& path);

// The first sheet, read by the reader of its format.
Sheet read_workbook(const std::filesystem::path& path, const Progress& progress = {});

}  // namespace veltrano::io
