// .xls (BIFF8) through FreeXL.

#include <freexl.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "io/workbook.h"
#include "io/workbook_internal.h"

namespace veltrano::io {

namespace {

std::string freexl_reason(int code) {
  switch (code) {
    case FREEXL_FILE_NOT_FOUND:
      return "Arquivo .xls não encontrado ou sem permissão de leitura.";
    case FREEXL_INSUFFICIENT_MEMORY:
      return "Memória insuficiente para ler o arquivo .xls.";
    case FREEXL_INVALID_CFBF_HEADER:
    case FREEXL_CFBF_INVALID_SIGNATURE:
      return "O arquivo não é uma pasta de trabalho .xls válida.";
    case FREEXL_BIFF_WORKBOOK_NOT_FOUND:
      return "O arquivo .xls não contém uma pasta de trabalho.";
    case FREEXL_BIFF_ILLEGAL_SHEET_INDEX:
      return "A pasta de trabalho .xls não tem planilhas.";
    case FREEXL_CRAFTED_FILE:
      return "Arquivo .xls gravemente corrompido (possivelmente malicioso).";
    case FREEXL_UNSUPPORTED_CHARSET:
    case FREEXL_INVALID_CHARACTER:
      return "O arquivo .xls usa uma codificação de texto não suportada.";
    default:
      return "Arquivo .xls corrompido ou em formato não suportado (código " + std::to_string(code) +
             ").";
  }
}

// Cells declared by the sheet dimension records found in the raw bytes (record 0x0200 of
// length 14: first row, row after the last, first column, column after the last). Records are
// normally stored whole, so this sees what the reader will allocate before it does so.
std::uint64_t declared_cells(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
  auto u16 = [&](std::size_t i) {
    return std::uint32_t{bytes[i]} | (std::uint32_t{bytes[i + 1]} << 8);
  };
  auto u32 = [&](std::size_t i) { return u16(i) | (u16(i + 2) << 16); };
  std::uint64_t total = 0;
  for (std::size_t i = 0; i + 18 <= bytes.size(); ++i) {
    if (bytes[i] != 0x00 || bytes[i + 1] != 0x02 || bytes[i + 2] != 0x0E || bytes[i + 3] != 0x00)
      continue;
    const std::uint32_t r0 = u32(i + 4), r1 = u32(i + 8), c0 = u16(i + 12), c1 = u16(i + 14);
    if (r1 > r0 && c1 > c0) total += std::uint64_t{r1 - r0} * (c1 - c0);
  }
  return total;
}

struct Closer {
  void operator()(const void* h) const { freexl_close(h); }
};

}  // namespace

Sheet read_xls(const std::filesystem::path& path) {
  if (declared_cells(path) > kMaxXlsCells) {
    throw WorkbookError("Arquivo .xls declara planilhas grandes demais (mais de " +
                        std::to_string(kMaxXlsCells) + " células).");
  }
  const void* raw = nullptr;
  int rc = freexl_open(path.c_str(), &raw);
  std::unique_ptr<const void, Closer> handle(raw);
  if (rc != FREEXL_OK) throw WorkbookError(freexl_reason(rc));
  rc = freexl_select_active_worksheet(raw, 0);
  if (rc != FREEXL_OK) throw WorkbookError(freexl_reason(rc));
  unsigned int rows = 0;
  unsigned short cols = 0;
  rc = freexl_worksheet_dimensions(raw, &rows, &cols);
  if (rc != FREEXL_OK) throw WorkbookError(freexl_reason(rc));
  Sheet sheet;
  for (unsigned int r = 0; r < rows; ++r) {
    for (unsigned short c = 0; c < cols; ++c) {
      FreeXL_CellValue v;
      if (freexl_get_cell_value(raw, r, c, &v) != FREEXL_OK) continue;
      std::string text;
      switch (v.type) {
        case FREEXL_CELL_INT:
          text = std::to_string(v.value.int_value);
          break;
        case FREEXL_CELL_DOUBLE:
          text = detail::number_text(v.value.double_value);
          break;
        case FREEXL_CELL_TEXT:
        case FREEXL_CELL_SST_TEXT:
        case FREEXL_CELL_DATE:
        case FREEXL_CELL_DATETIME:
        case FREEXL_CELL_TIME:
          if (v.value.text_value) text = v.value.text_value;
          break;
        default:
          break;
      }
      if (!text.empty()) sheet.cells.push_back({r, c, std::move(text)});
    }
  }
  return sheet;
}

}  // namespace veltrano::io
