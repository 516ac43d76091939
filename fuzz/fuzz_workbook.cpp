// Workbook readers and the sheet-to-table step. The first byte chooses the route (its value
// % 5) and, by its value / 5 % 4 when that is not 0, the progress report at which the read is
// cancelled:
//   0: the bytes as an .xlsx package;  1: the bytes as an .xls file;  3: as an .ods package;
//   2: the bytes split at 0xFF into the parts of an .xlsx package that is zipped here (sheet,
//      shared strings, styles, workbook, workbook relationships), and 4: the bytes as the
//      content.xml of an .ods package zipped here, so that the XML readers see malformed,
//      truncated and oddly encoded XML inside a valid zip.
// Packages read whole (routes 0 and 2, not cancelled) are also read by the plain .xlsx scanner
// into the streaming table builder, which must give the same table as the general reader.

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipnewinfo.h>
#include <unistd.h>

#include <QBuffer>
#include <QByteArray>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <utility>
#include <string>
#include <vector>

#include "core/experimental/loader.h"
#include "io/workbook.h"

namespace {

void to_table(veltrano::io::Sheet sheet) {
  try {
    veltrano::experimental::table_from_sheet(std::move(sheet));
  } catch (const veltrano::UserError&) {
  }
}

QByteArray zip_parts(const std::vector<QByteArray>& parts) {
  static const char* const kNames[] = {"xl/worksheets/sheet1.xml", "xl/sharedStrings.xml",
                                       "xl/styles.xml", "xl/workbook.xml",
                                       "xl/_rels/workbook.xml.rels"};
  static const QByteArray kDefaults[] = {
      {},
      {},
      {},
      R"(<workbook xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets><sheet r:id="rId1"/></sheets></workbook>)",
      R"(<Relationships><Relationship Id="rId1" Type="x/worksheet" Target="worksheets/sheet1.xml"/><Relationship Id="rId2" Type="x/sharedStrings" Target="sharedStrings.xml"/><Relationship Id="rId3" Type="x/styles" Target="styles.xml"/></Relationships>)"};
  QByteArray bytes;
  QBuffer buf(&bytes);
  QuaZip zip(&buf);
  if (!zip.open(QuaZip::mdCreate)) return {};
  for (int i = 0; i < 5; ++i) {
    const QByteArray& data = i < static_cast<int>(parts.size()) ? parts[i] : kDefaults[i];
    if (data.isEmpty() && i >= 3) continue;
    QuaZipFile f(&zip);
    if (!f.open(QIODevice::WriteOnly, QuaZipNewInfo(kNames[i]))) return {};
    f.write(i < static_cast<int>(parts.size()) ? parts[i] : kDefaults[i]);
    f.close();
  }
  zip.close();
  return bytes;
}

// Cancels at the n-th progress report (never when n is 0), so cancelling mid-read is covered.
veltrano::io::Progress cancel_at(int n) {
  if (n == 0) return {};
  return [n, calls = 0](double done) mutable {
    if (!(done >= 0 && done <= 1)) std::abort();
    return ++calls < n;
  };
}

std::optional<veltrano::DataTable> table_of(veltrano::io::Sheet sheet) {
  try {
    return veltrano::experimental::table_from_sheet(std::move(sheet));
  } catch (const veltrano::UserError&) {
    return std::nullopt;
  }
}

bool same(const veltrano::DataTable& a, const veltrano::DataTable& b) {
  if (a.names != b.names || a.columns.size() != b.columns.size()) return false;
  for (std::size_t k = 0; k < a.columns.size(); ++k) {
    if (a.columns[k].size() != b.columns[k].size()) return false;
    if (std::memcmp(a.columns[k].data(), b.columns[k].data(),
                    sizeof(double) * static_cast<std::size_t>(a.columns[k].size())) != 0)
      return false;
  }
  return true;
}

// An .xlsx read by the plain scanner into the table builder must give the general reader's
// table whenever both read it.
void compare_plain(const QByteArray& bytes) {
  static const std::string path = "/tmp/fuzz_workbook_" + std::to_string(::getpid()) + ".xlsx";
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return;
  std::fwrite(bytes.data(), 1, static_cast<std::size_t>(bytes.size()), f);
  std::fclose(f);
  std::optional<veltrano::DataTable> plain;
  try {
    veltrano::experimental::SheetTableBuilder builder;
    veltrano::io::read_xlsx_cells(path, builder);
    plain = builder.finish();
  } catch (const veltrano::io::NotPlain&) {
    return;
  } catch (const veltrano::io::WorkbookError&) {
    return;
  } catch (const veltrano::UserError&) {
  }
  std::optional<veltrano::DataTable> general;
  try {
    general = table_of(veltrano::io::read_xlsx(path));
  } catch (const veltrano::io::WorkbookError&) {
    return;
  }
  if (plain.has_value() != general.has_value()) std::abort();
  if (plain && !same(*plain, *general)) std::abort();
}

void read_package(QByteArray bytes, int cancel, bool ods) {
  if (!ods && cancel == 0) compare_plain(bytes);
  QBuffer buf(&bytes);
  buf.open(QIODevice::ReadOnly);
  try {
    to_table(ods ? veltrano::io::read_ods(&buf, 1 << 20, cancel_at(cancel))
                 : veltrano::io::read_xlsx(&buf, 1 << 20, cancel_at(cancel)));
  } catch (const veltrano::io::WorkbookError&) {
  }
}

QByteArray zip_ods(const QByteArray& content) {
  QByteArray bytes;
  QBuffer buf(&bytes);
  QuaZip zip(&buf);
  if (!zip.open(QuaZip::mdCreate)) return {};
  for (const auto& [name, data] :
       {std::pair<const char*, QByteArray>{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"},
        std::pair<const char*, QByteArray>{"content.xml", content}}) {
    QuaZipFile f(&zip);
    if (!f.open(QIODevice::WriteOnly, QuaZipNewInfo(name))) return {};
    f.write(data);
    f.close();
  }
  zip.close();
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const QByteArray body(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));
  const int route = data[0] % 5;
  const int cancel = data[0] / 5 % 4;
  switch (route) {
    case 0:
    case 3:
      read_package(body, cancel, route == 3);
      break;
    case 1: {
      static const std::string path = "/tmp/fuzz_workbook_" + std::to_string(::getpid()) + ".xls";
      std::FILE* f = std::fopen(path.c_str(), "wb");
      if (!f) return 0;
      std::fwrite(body.data(), 1, static_cast<std::size_t>(body.size()), f);
      std::fclose(f);
      try {
        to_table(veltrano::io::read_xls(path, cancel_at(cancel)));
      } catch (const veltrano::io::WorkbookError&) {
      }
      break;
    }
    case 2: {
      std::vector<QByteArray> parts;
      for (const QByteArray& p : body.split('\xff')) parts.push_back(p);
      read_package(zip_parts(parts), cancel, false);
      break;
    }
    default:
      read_package(zip_ods(body), cancel, true);
      break;
  }
  return 0;
}
