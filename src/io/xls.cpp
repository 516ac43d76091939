// .xls (BIFF8) through FreeXL.

#include <freexl.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <unordered_map>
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
// normally stored whole, so this sees what the reader will allocate before it does so. Read in
// pieces, so a huge file costs no memory; progress runs over the first half of the read.
std::uint64_t declared_cells(std::ifstream& in, std::uint64_t file_bytes,
                             const Progress& progress) {
  constexpr std::size_t kPiece = std::size_t{1} << 20, kRecord = 18;
  std::vector<unsigned char> bytes;
  std::uint64_t total = 0, done = 0;
  std::vector<char> piece(kPiece);
  for (;;) {
    in.read(piece.data(), static_cast<std::streamsize>(piece.size()));
    const auto got = static_cast<std::size_t>(in.gcount());
    if (got == 0) break;
    bytes.insert(bytes.end(), piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(got));
    auto u16 = [&](std::size_t i) {
      return std::uint32_t{bytes[i]} | (std::uint32_t{bytes[i + 1]} << 8);
    };
    auto u32 = [&](std::size_t i) { return u16(i) | (u16(i + 2) << 16); };
    std::size_t i = 0;
    for (; i + kRecord <= bytes.size(); ++i) {
      if (bytes[i] != 0x00 || bytes[i + 1] != 0x02 || bytes[i + 2] != 0x0E || bytes[i + 3] != 0x00)
        continue;
      const std::uint32_t r0 = u32(i + 4), r1 = u32(i + 8), c0 = u16(i + 12), c1 = u16(i + 14);
      if (r1 > r0 && c1 > c0) total += std::uint64_t{r1 - r0} * (c1 - c0);
    }
    // The bytes of a record that may run into the next piece are kept for it.
    bytes.erase(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(i));
    done += got;
    if (progress && file_bytes > 0 && !progress(0.5 * double(done) / double(file_bytes)))
      throw ReadCancelled();
  }
  return total;
}

struct Closer {
  void operator()(const void* h) const { freexl_close(h); }
};

}  // namespace

Sheet read_xls(const std::filesystem::path& path, const Progress& progress) {
  {
    // Every .xls is an OLE compound file: anything else is refused by its first bytes, before
    // the whole of it is read.
    std::ifstream in(path, std::ios::binary);
    if (!in) throw WorkbookError(freexl_reason(FREEXL_FILE_NOT_FOUND));
    static constexpr unsigned char kOle[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    unsigned char head[34] = {};
    in.read(reinterpret_cast<char*>(head), sizeof head);
    if (in.gcount() != sizeof head || !std::equal(head, head + 8, kOle))
      throw WorkbookError(freexl_reason(FREEXL_CFBF_INVALID_SIGNATURE));
    // The header's fixed fields: little-endian byte order, sectors of 512 or 4096 bytes, mini
    // sectors of 64. Without them nothing of the file can be found.
    const auto u16 = [&](int i) { return head[i] | (head[i + 1] << 8); };
    if (u16(28) != 0xFFFE || (u16(30) != 9 && u16(30) != 12) || u16(32) != 6)
      throw WorkbookError(freexl_reason(FREEXL_INVALID_CFBF_HEADER));
    in.seekg(0);
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    if (declared_cells(in, ec ? 0 : size, progress) > kMaxXlsCells) {
      throw WorkbookError("Arquivo .xls declara planilhas grandes demais (mais de " +
                          std::to_string(kMaxXlsCells) + " células).");
    }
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
  // Texts of the shared string table are the same pointer in every cell that shows them, so
  // they are stored once.
  Sheet sheet;
  std::unordered_map<const char*, std::uint32_t> shared;
  std::uint64_t text_bytes = 0;
  for (unsigned int r = 0; r < rows; ++r) {
    if (progress && r % 1024 == 0 && !progress(0.5 + 0.5 * double(r) / double(rows)))
      throw ReadCancelled();
    for (unsigned short c = 0; c < cols; ++c) {
      FreeXL_CellValue v;
      if (freexl_get_cell_value(raw, r, c, &v) != FREEXL_OK) continue;
      std::string text;
      std::uint32_t index = 0;
      bool have = false;
      switch (v.type) {
        case FREEXL_CELL_INT:
          text = std::to_string(v.value.int_value);
          break;
        case FREEXL_CELL_DOUBLE:
          text = detail::number_text(v.value.double_value);
          break;
        case FREEXL_CELL_SST_TEXT:
          if (v.value.text_value && *v.value.text_value) {
            const auto [it, fresh] = shared.try_emplace(v.value.text_value, 0);
            if (fresh) it->second = sheet.add_text(v.value.text_value);
            index = it->second;
            have = true;
          }
          break;
        case FREEXL_CELL_TEXT:
        case FREEXL_CELL_DATE:
        case FREEXL_CELL_DATETIME:
        case FREEXL_CELL_TIME:
          if (v.value.text_value) text = v.value.text_value;
          break;
        default:
          break;
      }
      if (!have) {
        if (text.empty()) continue;
        index = sheet.add_text(std::move(text));
      }
      text_bytes += sheet.texts[index].size();
      if (text_bytes > kMaxSheetTextBytes) {
        throw WorkbookError("A planilha .xls tem texto demais nas células (mais de " +
                            std::to_string(kMaxSheetTextBytes) +
                            " bytes contando cada repetição).");
      }
      sheet.cells.push_back({r, c, index});
    }
  }
  return sheet;
}

}  // namespace veltrano::io
