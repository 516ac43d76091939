// .xlsx: a zip package (QuaZip) of XML parts (QXmlStreamReader). Only the parts needed for
// the first sheet's values are read: package and workbook relationships, the workbook, the
// shared strings, the cell styles (to tell dates from numbers) and the sheet itself.

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipfileinfo.h>

#include <QFile>
#include <QIODevice>
#include <QXmlStreamReader>
#include <charconv>
#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <set>

#include "io/workbook.h"
#include "io/workbook_internal.h"
#include "io/zip_package.h"

namespace veltrano::io {

namespace {

using detail::fail;
using detail::Meter;
using detail::Package;
using detail::quoted;

// Reads to the end of the document, calling on_start for every start element.
template <class OnStart>
void each_start(QXmlStreamReader& xml, OnStart&& on_start) {
  while (!xml.atEnd()) {
    if (xml.readNext() == QXmlStreamReader::StartElement) on_start();
  }
}

QString dir_of(const QString& part) {
  const int slash = part.lastIndexOf('/');
  return slash < 0 ? QString() : part.left(slash + 1);
}

// Resolves a relationship target against the folder of the part that names it.
QString resolve(const QString& base_dir, QString target) {
  if (target.startsWith('/')) return target.mid(1);
  QStringList parts = (base_dir + target).split('/', Qt::SkipEmptyParts);
  QStringList out;
  for (const QString& p : parts) {
    if (p == "..") {
      if (!out.isEmpty()) out.removeLast();
    } else if (p != ".") {
      out.append(p);
    }
  }
  return out.join('/');
}

struct Relationship {
  QString type, target;
};

std::map<QString, Relationship> read_rels(Package& pkg, const QString& rels_part) {
  std::map<QString, Relationship> rels;
  if (!pkg.has(rels_part)) return rels;
  pkg.parse(rels_part, [&](QXmlStreamReader& xml) {
    each_start(xml, [&] {
      if (xml.name() != QLatin1String("Relationship")) return;
      const auto a = xml.attributes();
      rels[a.value("Id").toString()] = {a.value("Type").toString(), a.value("Target").toString()};
    });
  });
  return rels;
}

QString rels_of(const QString& part) {
  const int slash = part.lastIndexOf('/');
  return dir_of(part) + "_rels/" + part.mid(slash + 1) + ".rels";
}

// Text of a string item (<si> or <is>): its <t> runs, without phonetic runs (<rPh>).
QString item_text(QXmlStreamReader& xml) {
  const QString end = xml.name().toString();
  QString text;
  int phonetic = 0;
  while (!xml.atEnd()) {
    const auto tok = xml.readNext();
    if (tok == QXmlStreamReader::StartElement) {
      if (xml.name() == QLatin1String("rPh")) ++phonetic;
      if (xml.name() == QLatin1String("t") && phonetic == 0) {
        text += xml.readElementText(QXmlStreamReader::IncludeChildElements);
      }
    } else if (tok == QXmlStreamReader::EndElement) {
      if (xml.name() == QLatin1String("rPh")) --phonetic;
      if (xml.name() == end) break;
    }
  }
  return text;
}

// "AB12" -> column 27, row 11 (zero-based). False for anything else or beyond the sheet limits.
bool parse_ref(QStringView ref, std::uint32_t& row, std::uint32_t& col) {
  qsizetype i = 0;
  std::uint64_t c = 0, r = 0;
  for (; i < ref.size() && ref[i].isLetter() && ref[i].unicode() < 128; ++i) {
    c = c * 26 + static_cast<std::uint64_t>(ref[i].toUpper().unicode() - 'A' + 1);
    if (c > 16384) return false;
  }
  if (i == 0 || i == ref.size()) return false;
  for (; i < ref.size(); ++i) {
    const char16_t ch = ref[i].unicode();
    if (ch < '0' || ch > '9') return false;
    r = r * 10 + (ch - '0');
    if (r > 1048576) return false;
  }
  if (r == 0) return false;
  row = static_cast<std::uint32_t>(r - 1);
  col = static_cast<std::uint32_t>(c - 1);
  return true;
}

bool parse_index(QStringView v, std::uint64_t limit, std::uint64_t& out) {
  bool ok = false;
  const qulonglong n = v.trimmed().toULongLong(&ok);
  if (!ok || n > limit) return false;
  out = n;
  return true;
}

}  // namespace

Sheet read_xlsx(QIODevice* device, std::uint64_t max_part_bytes, const Progress& progress) {
  QuaZip zip(device);
  if (!zip.open(QuaZip::mdUnzip))
    fail("O arquivo não é uma pasta de trabalho .xlsx válida (zip ilegível).");
  Meter meter(progress);
  const qint64 archive = device->size();
  Package pkg(zip, max_part_bytes,
              archive > 0 ? static_cast<std::uint64_t>(archive) : max_part_bytes, meter, ".xlsx");

  // The workbook part, from the package relationships.
  QString workbook = "xl/workbook.xml";
  for (const auto& [id, rel] : read_rels(pkg, "_rels/.rels")) {
    if (rel.type.endsWith("/officeDocument")) workbook = resolve(QString(), rel.target);
  }
  if (!pkg.has(workbook))
    fail("Pasta de trabalho .xlsx sem o livro (" + workbook.toStdString() + ").");

  // First sheet in workbook order and whether dates count from 1904.
  QString first_rid;
  bool date1904 = false;
  pkg.parse(workbook, [&](QXmlStreamReader& xml) {
    each_start(xml, [&] {
      if (xml.name() == QLatin1String("workbookPr")) {
        const auto v = xml.attributes().value("date1904");
        date1904 = (v == QLatin1String("1") || v == QLatin1String("true"));
      } else if (xml.name() == QLatin1String("sheet") && first_rid.isEmpty()) {
        for (const auto& a : xml.attributes()) {
          if (a.name() == QLatin1String("id") &&
              a.namespaceUri().endsWith(QLatin1String("relationships"))) {
            first_rid = a.value().toString();
          }
        }
        if (first_rid.isEmpty()) first_rid = QStringLiteral("\x01");  // present but unnamed
      }
    });
  });
  if (first_rid.isEmpty()) fail("Pasta de trabalho .xlsx sem planilhas.");

  const QString base = dir_of(workbook);
  QString sheet_part, strings_part, styles_part;
  for (const auto& [id, rel] : read_rels(pkg, rels_of(workbook))) {
    if (id == first_rid) sheet_part = resolve(base, rel.target);
    if (rel.type.endsWith("/sharedStrings")) strings_part = resolve(base, rel.target);
    if (rel.type.endsWith("/styles")) styles_part = resolve(base, rel.target);
  }
  if (sheet_part.isEmpty()) sheet_part = base + "worksheets/sheet1.xml";
  if (strings_part.isEmpty() && pkg.has(base + "sharedStrings.xml"))
    strings_part = base + "sharedStrings.xml";
  if (styles_part.isEmpty() && pkg.has(base + "styles.xml")) styles_part = base + "styles.xml";

  // The sheet and the shared strings are the long reads; both are checked before either.
  const bool has_strings = !strings_part.isEmpty() && pkg.has(strings_part);
  meter.expect(pkg.declared_size(sheet_part));
  if (has_strings) meter.expect(pkg.declared_size(strings_part));

  // Shared strings become the sheet's first texts, so cells refer to them by their index.
  Sheet sheet;
  if (has_strings) {
    pkg.parse(strings_part, [&](QXmlStreamReader& xml) {
      each_start(xml, [&] {
        if (xml.name() == QLatin1String("si")) sheet.add_text(item_text(xml).toStdString());
      });
    });
  }
  const std::size_t shared = sheet.texts.size();

  // Cell formats that show dates or times.
  std::vector<bool> date_style;
  if (!styles_part.isEmpty() && pkg.has(styles_part)) {
    std::map<std::uint64_t, QString> custom;
    std::vector<std::uint64_t> xf_formats;
    pkg.parse(styles_part, [&](QXmlStreamReader& xml) {
      bool in_xfs = false;
      while (!xml.atEnd()) {
        const auto tok = xml.readNext();
        if (tok == QXmlStreamReader::StartElement) {
          if (xml.name() == QLatin1String("numFmt")) {
            std::uint64_t id;
            if (parse_index(xml.attributes().value("numFmtId"), 1u << 20, id)) {
              custom[id] = xml.attributes().value("formatCode").toString();
            }
          } else if (xml.name() == QLatin1String("cellXfs")) {
            in_xfs = true;
          } else if (xml.name() == QLatin1String("xf") && in_xfs) {
            std::uint64_t id = 0;
            parse_index(xml.attributes().value("numFmtId"), 1u << 20, id);
            xf_formats.push_back(id);
          }
        } else if (tok == QXmlStreamReader::EndElement && xml.name() == QLatin1String("cellXfs")) {
          in_xfs = false;
        }
      }
    });
    for (const auto id : xf_formats) {
      const auto it = custom.find(id);
      date_style.push_back(it != custom.end() ? detail::is_date_format(it->second.toStdString())
                                              : detail::is_builtin_date_format(id));
    }
  }

  std::uint64_t text_bytes = 0;
  pkg.parse(sheet_part, [&](QXmlStreamReader& xml) {
    std::uint32_t row = 0, next_col = 0;
    bool have_row = false;
    while (!xml.atEnd()) {
      if (xml.readNext() != QXmlStreamReader::StartElement) continue;
      if (xml.name() == QLatin1String("row")) {
        std::uint64_t r = 0;
        const auto rv = xml.attributes().value("r");
        if (!rv.isEmpty()) {
          if (!parse_index(rv, 1048576, r) || r == 0)
            fail("Número de linha inválido na planilha .xlsx.");
          row = static_cast<std::uint32_t>(r - 1);
        } else if (have_row) {
          ++row;
        }
        have_row = true;
        next_col = 0;
        continue;
      }
      if (xml.name() != QLatin1String("c")) continue;
      const auto attrs = xml.attributes();
      Cell cell{row, next_col, 0};
      const auto ref = attrs.value("r");
      if (!ref.isEmpty() && !parse_ref(ref, cell.row, cell.col)) {
        fail("Referência de célula inválida na planilha .xlsx: " + ref.toString().toStdString());
      }
      if (cell.col >= 16384) fail("Planilha .xlsx com colunas além do limite.");
      next_col = cell.col + 1;
      const QString type = attrs.value("t").toString();
      std::uint64_t style = 0;
      const bool styled = parse_index(attrs.value("s"), 1u << 20, style);
      QString value;
      bool inline_text = false;
      while (!xml.atEnd()) {
        const auto tok = xml.readNext();
        if (tok == QXmlStreamReader::EndElement && xml.name() == QLatin1String("c")) break;
        if (tok != QXmlStreamReader::StartElement) continue;
        if (xml.name() == QLatin1String("v")) {
          value = xml.readElementText(QXmlStreamReader::IncludeChildElements);
        } else if (xml.name() == QLatin1String("is")) {
          value = item_text(xml);
          inline_text = true;
        }
      }
      if (xml.hasError()) break;
      std::string text;
      if (type == QLatin1String("s")) {
        std::uint64_t idx;
        if (!parse_index(value, shared, idx) || idx >= shared) continue;
        if (sheet.texts[idx].empty()) continue;
        cell.text = static_cast<std::uint32_t>(idx);
      } else {
        if (type == QLatin1String("b")) {
          if (value.trimmed().isEmpty()) continue;
          text = value.trimmed() == QLatin1String("0") ? "FALSE" : "TRUE";
        } else if (type == QLatin1String("d")) {
          // An ISO date (strict files): its day count, like a date of the number kind.
          text = value.trimmed().toStdString();
          double serial;
          if (detail::iso_date_serial(text, serial)) text = detail::number_text(serial);
        } else if (type == QLatin1String("inlineStr") || inline_text ||
                   type == QLatin1String("str") || type == QLatin1String("e")) {
          text = value.toStdString();
        } else {
          text = value.trimmed().toStdString();
          // Dates and times stay numbers, moved onto the 1900 count where the book uses 1904.
          if (date1904 && styled && style < date_style.size() && date_style[style]) {
            double serial;
            const char* b = text.data();
            const auto r = std::from_chars(b, b + text.size(), serial);
            if (r.ec == std::errc() && r.ptr == b + text.size()) {
              text = detail::number_text(serial + detail::kDate1904Shift);
            }
          }
        }
        if (text.empty()) continue;
        cell.text = sheet.add_text(std::move(text));
      }
      // Every cell that shows a text costs its length when the sheet becomes a table.
      text_bytes += sheet.texts[cell.text].size();
      if (text_bytes > kMaxSheetTextBytes) {
        fail("A planilha .xlsx tem texto demais nas células (mais de " +
             std::to_string(kMaxSheetTextBytes) + " bytes contando cada repetição).");
      }
      sheet.cells.push_back(cell);
    }
  });
  return sheet;
}

Sheet read_xlsx(const std::filesystem::path& path, const Progress& progress) {
  QFile file(QString::fromStdString(path.string()));
  if (!file.open(QIODevice::ReadOnly)) {
    fail(std::string("Não foi possível abrir o arquivo .xlsx: ") +
         (file.error() == QFileDevice::PermissionsError ? "permissão negada." : "erro ao abrir."));
  }
  return read_xlsx(&file, kMaxXlsxPartBytes, progress);
}

}  // namespace veltrano::io
