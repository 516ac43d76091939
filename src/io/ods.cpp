// .ods: an OpenDocument package (QuaZip) whose content.xml holds every sheet
// (QXmlStreamReader). Only the first table is read. Rows and cells repeated by a count are
// written out once per repetition, empty ones not at all, within the sheet's limits.

#include <QFile>
#include <QIODevice>
#include <QXmlStreamReader>
#include <algorithm>
#include <charconv>
#include <string>
#include <vector>

#include "io/workbook.h"
#include "io/workbook_internal.h"
#include "io/zip_package.h"

namespace veltrano::io {

namespace {

using detail::fail;
using detail::Meter;
using detail::Package;

const QString kTableNs = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:table:1.0");
const QString kOfficeNs = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:office:1.0");
const QString kTextNs = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:text:1.0");

constexpr std::uint32_t kRows = 1048576, kCols = 16384;
// What a cell costs against the sheet's text budget besides its text: repeat counts make
// cells without bytes of their own, and the budget then bounds their number (8 Mi at most).
constexpr std::uint64_t kCellShare = 32;

bool is(const QXmlStreamReader& xml, const QString& ns, QLatin1String name) {
  return xml.name() == name && xml.namespaceUri() == ns;
}

// A repetition count (1 when absent); counts beyond the sheet are cut to it.
std::uint32_t repeats(const QXmlStreamAttributes& a, QLatin1String name, std::uint32_t limit) {
  const auto v = a.value(kTableNs, name);
  if (v.isEmpty()) return 1;
  bool ok = false;
  const qulonglong n = v.trimmed().toULongLong(&ok);
  if (!ok || n == 0) fail("Contagem de repetição inválida na planilha .ods.");
  return static_cast<std::uint32_t>(std::min<qulonglong>(n, limit));
}

// The text of a cell's paragraphs (spaces, tabs and line breaks as the elements say), without
// its notes.
QString cell_text(QXmlStreamReader& xml) {
  QString text;
  int paragraphs = 0, depth = 1, note = 0;
  while (!xml.atEnd() && depth > 0) {
    const auto tok = xml.readNext();
    if (tok == QXmlStreamReader::StartElement) {
      ++depth;
      if (is(xml, kOfficeNs, QLatin1String("annotation"))) ++note;
      if (note) continue;
      if (is(xml, kTextNs, QLatin1String("p")) || is(xml, kTextNs, QLatin1String("h"))) {
        if (paragraphs++ > 0) text += QLatin1Char('\n');
      } else if (is(xml, kTextNs, QLatin1String("s"))) {
        const auto c = xml.attributes().value(kTextNs, QLatin1String("c"));
        bool ok = false;
        const int n = c.isEmpty() ? 1 : c.toInt(&ok);
        text += QString(c.isEmpty() || ok ? std::clamp(n, 0, 1024) : 1, QLatin1Char(' '));
      } else if (is(xml, kTextNs, QLatin1String("tab"))) {
        text += QLatin1Char('\t');
      } else if (is(xml, kTextNs, QLatin1String("line-break"))) {
        text += QLatin1Char('\n');
      }
    } else if (tok == QXmlStreamReader::EndElement) {
      --depth;
      if (is(xml, kOfficeNs, QLatin1String("annotation"))) --note;
    } else if (tok == QXmlStreamReader::Characters && !note && paragraphs > 0) {
      text += xml.text();
    }
  }
  return text;
}

// The value of the cell the reader stands on, as the sheet's text; empty for an empty cell.
std::string cell_value(QXmlStreamReader& xml) {
  const auto a = xml.attributes();
  const auto type = a.value(kOfficeNs, QLatin1String("value-type"));
  const QString shown = cell_text(xml);
  if (xml.hasError()) return {};
  const auto number = [&](QStringView v) -> std::string {
    double d;
    const std::string t = v.trimmed().toString().toStdString();
    const auto r = std::from_chars(t.data(), t.data() + t.size(), d);
    return r.ec == std::errc() && r.ptr == t.data() + t.size() ? detail::number_text(d) : t;
  };
  if (type == QLatin1String("float") || type == QLatin1String("percentage") ||
      type == QLatin1String("currency")) {
    return number(a.value(kOfficeNs, QLatin1String("value")));
  }
  if (type == QLatin1String("date")) {
    double d;
    const std::string t = a.value(kOfficeNs, QLatin1String("date-value")).toString().toStdString();
    return detail::iso_date_serial(t, d) ? detail::number_text(d) : t;
  }
  if (type == QLatin1String("time")) {
    double d;
    const std::string t = a.value(kOfficeNs, QLatin1String("time-value")).toString().toStdString();
    return detail::iso_duration_days(t, d) ? detail::number_text(d) : t;
  }
  if (type == QLatin1String("boolean")) {
    const auto v = a.value(kOfficeNs, QLatin1String("boolean-value"));
    return v == QLatin1String("true") || v == QLatin1String("1") ? "TRUE" : "FALSE";
  }
  const auto sv = a.value(kOfficeNs, QLatin1String("string-value"));
  return (sv.isEmpty() ? shown : sv.toString()).toStdString();
}

}  // namespace

bool detail::is_ods_package(const std::filesystem::path& path) {
  QFile file(QString::fromStdString(path.string()));
  if (!file.open(QIODevice::ReadOnly)) return false;
  QuaZip zip(&file);
  if (!zip.open(QuaZip::mdUnzip)) return false;
  if (zip.setCurrentFile(QStringLiteral("mimetype"))) {
    QuaZipFile entry(&zip);
    if (!entry.open(QIODevice::ReadOnly)) return false;
    return entry.read(64).trimmed() == "application/vnd.oasis.opendocument.spreadsheet";
  }
  return zip.setCurrentFile(QStringLiteral("content.xml")) &&
         !zip.setCurrentFile(QStringLiteral("[Content_Types].xml"));
}

Sheet read_ods(QIODevice* device, std::uint64_t max_part_bytes, const Progress& progress) {
  QuaZip zip(device);
  if (!zip.open(QuaZip::mdUnzip))
    fail("O arquivo não é uma planilha .ods válida (zip ilegível).");
  Meter meter(progress);
  const qint64 archive = device->size();
  Package pkg(zip, max_part_bytes,
              archive > 0 ? static_cast<std::uint64_t>(archive) : max_part_bytes, meter, ".ods");
  const QString content = QStringLiteral("content.xml");
  if (!pkg.has(content)) fail("Planilha .ods sem o conteúdo (content.xml).");
  meter.expect(pkg.declared_size(content));

  Sheet sheet;
  std::uint64_t budget = 0;  // the text of every cell, and a share for the cell itself
  bool found = false;
  pkg.parse(content, [&](QXmlStreamReader& xml) {
    std::uint32_t row = 0;
    int table_depth = 0;  // elements open inside the first table
    // The cells of the row being read (column, text), written out once per repetition.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> cells;
    std::uint32_t row_repeat = 1, col = 0;
    bool in_row = false;
    while (!xml.atEnd()) {
      const auto tok = xml.readNext();
      if (tok == QXmlStreamReader::StartElement) {
        if (!found) {
          if (is(xml, kTableNs, QLatin1String("table"))) {
            found = true;
            table_depth = 1;
          }
          continue;
        }
        if (table_depth == 0) continue;  // past the first table
        ++table_depth;
        if (is(xml, kTableNs, QLatin1String("table-row"))) {
          in_row = true;
          cells.clear();
          col = 0;
          row_repeat = repeats(xml.attributes(), QLatin1String("number-rows-repeated"), kRows);
        } else if (in_row && (is(xml, kTableNs, QLatin1String("table-cell")) ||
                              is(xml, kTableNs, QLatin1String("covered-table-cell")))) {
          const std::uint32_t n =
              repeats(xml.attributes(), QLatin1String("number-columns-repeated"), kCols);
          std::string text = cell_value(xml);
          --table_depth;  // cell_value read the cell to its end
          if (!text.empty()) {
            if (col + n > kCols) fail("Planilha .ods com colunas além do limite.");
            const std::uint32_t t = sheet.add_text(std::move(text));
            for (std::uint32_t k = 0; k < n; ++k) cells.emplace_back(col + k, t);
          }
          col = std::min(kCols, col + n);
        }
      } else if (tok == QXmlStreamReader::EndElement && table_depth > 0) {
        if (--table_depth == 0) break;  // the end of the first table
        if (in_row && is(xml, kTableNs, QLatin1String("table-row"))) {
          in_row = false;
          if (!cells.empty()) {
            if (row + row_repeat > kRows) fail("Planilha .ods com linhas além do limite.");
            for (std::uint32_t r = 0; r < row_repeat; ++r) {
              for (const auto& [c, t] : cells) {
                budget += sheet.texts[t].size() + kCellShare;
                if (budget > kMaxSheetTextBytes) {
                  fail("A planilha .ods tem células demais (mais de " +
                       std::to_string(kMaxSheetTextBytes) +
                       " bytes de texto e células contando cada repetição).");
                }
                sheet.cells.push_back({row + r, c, t});
              }
            }
          }
          row = std::min(kRows, row + row_repeat);
        }
      }
    }
  });
  if (!found) fail("Planilha .ods sem tabelas.");
  return sheet;
}

Sheet read_ods(const std::filesystem::path& path, const Progress& progress) {
  QFile file(QString::fromStdString(path.string()));
  if (!file.open(QIODevice::ReadOnly)) {
    fail(std::string("Não foi possível abrir o arquivo .ods: ") +
         (file.error() == QFileDevice::PermissionsError ? "permissão negada." : "erro ao abrir."));
  }
  return read_ods(&file, kMaxXlsxPartBytes, progress);
}

}  // namespace veltrano::io
