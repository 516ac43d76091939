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
#include <cstring>
#include <string_view>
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

// The rules that turn a cell's type, style and value into the text the sheet holds, and where
// the cell then goes.
struct CellRules {
  Sheet& sheet;
  const std::vector<bool>& date_style;
  bool date1904;
  std::size_t shared;
  SheetSink* sink;
  std::uint64_t text_bytes = 0;

  static std::string_view trimmed(std::string_view v) {
    const auto ws = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    while (!v.empty() && ws(v.front())) v.remove_prefix(1);
    while (!v.empty() && ws(v.back())) v.remove_suffix(1);
    return v;
  }
  static bool index_of(std::string_view v, std::uint64_t limit, std::uint64_t& out) {
    v = trimmed(v);
    if (!v.empty() && v[0] == '+') v.remove_prefix(1);
    if (v.empty() || v.size() > 20) return false;
    std::uint64_t n = 0;
    for (const char c : v) {
      if (c < '0' || c > '9') return false;
      n = n * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (n > limit) return false;
    out = n;
    return true;
  }

  // type: the t attribute; value: the v text or the inline string (UTF-8).
  void add(Cell cell, std::string_view type, std::string value, bool inline_text, bool styled,
           std::uint64_t style) {
    std::string text;
    if (type == "s") {
      std::uint64_t idx;
      if (!index_of(value, shared, idx) || idx >= shared) return;
      if (sheet.texts[idx].empty()) return;
      cell.text = static_cast<std::uint32_t>(idx);
    } else {
      const std::string_view t = trimmed(value);
      if (type == "b") {
        if (t.empty()) return;
        text = t == "0" ? "FALSE" : "TRUE";
      } else if (type == "d") {
        // An ISO date (strict files): its day count, like a date of the number kind.
        text = std::string(t);
        double serial;
        if (detail::iso_date_serial(text, serial)) text = detail::number_text(serial);
      } else if (type == "inlineStr" || inline_text || type == "str" || type == "e") {
        text = std::move(value);
      } else {
        text = std::string(t);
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
      if (text.empty()) return;
      if (!sink) cell.text = sheet.add_text(std::move(text));
    }
    // Every cell that shows a text costs its length when the sheet becomes a table.
    const std::string_view shown = sink && type != "s" ? std::string_view(text) : sheet.texts[cell.text];
    text_bytes += shown.size();
    if (text_bytes > kMaxSheetTextBytes) {
      fail("A planilha .xlsx tem texto demais nas células (mais de " +
           std::to_string(kMaxSheetTextBytes) + " bytes contando cada repetição).");
    }
    if (sink) {
      sink->cell(cell.row, cell.col, shown);
    } else {
      sheet.cells.push_back(cell);
    }
  }
};

// "AB12" -> column 27, row 11, as parse_ref, for ASCII text.
bool parse_ref(std::string_view ref, std::uint32_t& row, std::uint32_t& col) {
  std::size_t i = 0;
  std::uint64_t c = 0, r = 0;
  for (; i < ref.size() && ((ref[i] | 0x20) >= 'a' && (ref[i] | 0x20) <= 'z'); ++i) {
    c = c * 26 + static_cast<std::uint64_t>((ref[i] | 0x20) - 'a' + 1);
    if (c > 16384) return false;
  }
  if (i == 0 || i == ref.size()) return false;
  for (; i < ref.size(); ++i) {
    if (ref[i] < '0' || ref[i] > '9') return false;
    r = r * 10 + static_cast<std::uint64_t>(ref[i] - '0');
    if (r > 1048576) return false;
  }
  if (r == 0) return false;
  row = static_cast<std::uint32_t>(r - 1);
  col = static_cast<std::uint32_t>(c - 1);
  return true;
}

// Bytes a plain sheet never holds: beyond ASCII, or control bytes that XML forbids.
struct Outside {
  unsigned char b[256] = {};
  constexpr Outside() {
    for (int c = 0; c < 256; ++c)
      b[c] = c >= 0x80 || (c < 0x20 && c != '\t' && c != '\n' && c != '\r');
  }
};
constexpr Outside kOutside{};

// The sheet part read as plain XML: its bytes in blocks, each tag parsed where it stands,
// well-formedness checked as far as the cells need (tags nest and close by name, attributes
// are quoted, entities are known, one root). Anything beyond that throws NotPlain.
class PlainXml {
 public:
  explicit PlainXml(QIODevice& in) : in_(in) {}

  struct Tag {
    std::string_view name;  // local name, without a prefix
    bool end = false, empty = false;
    std::string_view attrs;  // raw, between the name and the tag's end
  };

  // The next tag, and the text before it in `text` (raw); false at the end of the input.
  bool next(Tag& tag, std::string_view& text) {
    for (;;) {
      const char* lt = static_cast<const char*>(std::memchr(at(), '<', avail()));
      if (!lt) {
        if (!more()) {
          text = std::string_view(at(), avail());
          pos_ = buf_.size();
          return false;
        }
        continue;
      }
      std::size_t lt_at = static_cast<std::size_t>(lt - buf_.data());
      // The whole tag: to its '>' outside quotes.
      std::size_t i = lt_at + 1;
      char quote = 0;
      for (;; ++i) {
        if (i == buf_.size()) {
          const std::size_t shift = pos_;  // more() moves the unread bytes to the front
          if (!more()) throw NotPlain();
          i -= shift;
          lt_at -= shift;
          --i;  // the loop's step comes back to the same byte
          continue;
        }
        const char c = buf_[i];
        if (quote) {
          if (c == quote) quote = 0;
          else if (c == '<') throw NotPlain();
        } else if (c == '"' || c == '\'') {
          quote = c;
        } else if (c == '>') {
          break;
        }
      }
      text = std::string_view(buf_.data() + pos_, lt_at - pos_);
      const std::string_view raw(buf_.data() + lt_at + 1, i - lt_at - 1);
      pos_ = i + 1;
      if (raw.empty()) throw NotPlain();
      if (raw[0] == '?') {  // the declaration or a processing instruction
        if (raw.back() != '?') throw NotPlain();
        if (raw.substr(0, 4) == "?xml") check_declaration(raw);
        check_outside(text);
        continue;
      }
      if (raw[0] == '!') {  // only comments are plain
        if (raw.size() < 5 || raw.substr(0, 3) != "!--" || raw.substr(raw.size() - 2) != "--")
          throw NotPlain();
        continue;
      }
      tag = Tag{};
      std::string_view r = raw;
      if (r[0] == '/') {
        tag.end = true;
        r.remove_prefix(1);
      } else if (r.back() == '/') {
        tag.empty = true;
        r.remove_suffix(1);
      }
      std::size_t n = 0;
      while (n < r.size() && !blank(r[n])) ++n;
      const std::string_view qname = r.substr(0, n);
      if (qname.empty()) throw NotPlain();
      tag.attrs = r.substr(n);
      const std::size_t colon = qname.find(':');
      tag.name = colon == qname.npos ? qname : qname.substr(colon + 1);
      if (tag.end) {
        if (stack_.empty() || stack_.back() != qname || !trimmed_empty(tag.attrs)) throw NotPlain();
        stack_.pop_back();
        if (stack_.empty()) closed_ = true;
      } else {
        if (stack_.empty()) {
          if (closed_) throw NotPlain();  // a second root
          check_outside(text);
        }
        if (!tag.empty) {
          if (stack_.size() >= 256) throw NotPlain();
          stack_.emplace_back(qname);
        } else if (stack_.empty()) {
          closed_ = true;
        }
      }
      return true;
    }
  }

  // At the end: every element closed, one root seen, nothing after it but blanks.
  void finish(std::string_view tail) const {
    if (!stack_.empty() || !closed_) throw NotPlain();
    check_outside(tail);
  }

  // The value of an attribute in a tag's raw attributes, entities decoded; false when absent.
  static bool attr(std::string_view attrs, std::string_view name, std::string& out) {
    std::size_t i = 0;
    while (i < attrs.size()) {
      while (i < attrs.size() && blank(attrs[i])) ++i;
      if (i == attrs.size()) break;
      const std::size_t ns = i;
      while (i < attrs.size() && attrs[i] != '=' && !blank(attrs[i])) ++i;
      const std::string_view an = attrs.substr(ns, i - ns);
      while (i < attrs.size() && blank(attrs[i])) ++i;
      if (i == attrs.size() || attrs[i] != '=') throw NotPlain();
      ++i;
      while (i < attrs.size() && blank(attrs[i])) ++i;
      if (i == attrs.size() || (attrs[i] != '"' && attrs[i] != '\'')) throw NotPlain();
      const char q = attrs[i++];
      const std::size_t vs = i;
      while (i < attrs.size() && attrs[i] != q) ++i;
      if (i == attrs.size()) throw NotPlain();
      const std::string_view value = attrs.substr(vs, i - vs);
      ++i;
      if (an == name) {
        out.clear();
        decode(value, out);
        return true;
      }
    }
    return false;
  }

  // Text with its entities decoded, appended to out.
  static void decode(std::string_view t, std::string& out) {
    for (std::size_t i = 0; i < t.size();) {
      const std::size_t amp = t.find('&', i);
      out.append(t.substr(i, amp == t.npos ? t.npos : amp - i));
      if (amp == t.npos) break;
      const std::size_t semi = t.find(';', amp);
      if (semi == t.npos || semi - amp > 10) throw NotPlain();
      const std::string_view e = t.substr(amp + 1, semi - amp - 1);
      if (e == "lt") out += '<';
      else if (e == "gt") out += '>';
      else if (e == "amp") out += '&';
      else if (e == "quot") out += '"';
      else if (e == "apos") out += '\'';
      else if (e.size() >= 2 && e[0] == '#') {
        unsigned long cp = 0;
        const bool hex = e[1] == 'x';
        const std::string_view d = e.substr(hex ? 2 : 1);
        if (d.empty()) throw NotPlain();
        for (const char c : d) {
          const int v = c >= '0' && c <= '9'                 ? c - '0'
                        : hex && (c | 0x20) >= 'a' && (c | 0x20) <= 'f' ? (c | 0x20) - 'a' + 10
                                                                       : -1;
          if (v < 0) throw NotPlain();
          cp = cp * (hex ? 16 : 10) + static_cast<unsigned long>(v);
          if (cp > 0x7F) throw NotPlain();  // beyond ASCII: the general reader's case
        }
        if (cp < 0x20 && cp != '\t' && cp != '\n' && cp != '\r') throw NotPlain();
        out += static_cast<char>(cp);
      } else {
        throw NotPlain();
      }
      i = semi + 1;
    }
  }

 private:
  static bool blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
  static bool trimmed_empty(std::string_view v) {
    for (const char c : v)
      if (!blank(c)) return false;
    return true;
  }
  static void check_outside(std::string_view t) {
    if (!trimmed_empty(t)) throw NotPlain();
  }
  static void check_declaration(std::string_view raw) {
    std::string enc;
    if (attr(raw.substr(4, raw.size() - 5), "encoding", enc)) {
      for (char& c : enc) c = static_cast<char>(c | 0x20);
      if (enc != "utf-8") throw NotPlain();
    }
  }

  const char* at() const { return buf_.data() + pos_; }
  std::size_t avail() const { return buf_.size() - pos_; }
  // Reads the next block behind the unread bytes; false at the end of the input.
  bool more() {
    buf_.erase(0, pos_);
    pos_ = 0;
    const std::size_t have = buf_.size();
    buf_.resize(have + kBlock);
    const qint64 got = in_.read(buf_.data() + have, static_cast<qint64>(kBlock));
    buf_.resize(have + static_cast<std::size_t>(std::max<qint64>(got, 0)));
    if (got <= 0) return false;
    // Bytes beyond ASCII, or control bytes XML forbids, are the general reader's to judge.
    unsigned char bad = 0;
    for (std::size_t i = have; i < buf_.size(); ++i)
      bad |= kOutside.b[static_cast<unsigned char>(buf_[i])];
    if (bad) throw NotPlain();
    return true;
  }


  static constexpr std::size_t kBlock = std::size_t{1} << 20;
  QIODevice& in_;
  std::string buf_;
  std::size_t pos_ = 0;
  std::vector<std::string> stack_;
  bool closed_ = false;
};

// The sheet's cells by the plain scanner, with the rules of the general reader's loop.
void plain_sheet(Package& pkg, const QString& part, CellRules& rules) {
  pkg.read(part, [&](QIODevice& in) {
    PlainXml xml(in);
    PlainXml::Tag tag;
    std::string_view text;
    std::string a, value;
    std::uint32_t row = 0, next_col = 0;
    bool have_row = false;
    // The cell being read: its place, type and style, and where its value stands.
    bool in_cell = false, in_v = false, in_is = false, inline_text = false, styled = false;
    int phonetic = 0, t_depth = 0;
    std::uint64_t style = 0;
    std::string type;
    Cell cell{};
    while (xml.next(tag, text)) {
      if (in_v || (in_is && t_depth > 0 && phonetic == 0)) PlainXml::decode(text, value);
      const std::string_view n = tag.name;
      if (tag.end) {
        if (n == "v") {
          in_v = false;
        } else if (n == "t") {
          t_depth = std::max(0, t_depth - 1);
        } else if (n == "rPh") {
          --phonetic;
        } else if (n == "is") {
          in_is = false;
        } else if (n == "c" && in_cell) {
          in_cell = false;
          rules.add(cell, type, std::move(value), inline_text, styled, style);
          value.clear();
        }
        continue;
      }
      if (n == "dimension" && !in_cell) {
        std::string ref;
        if (PlainXml::attr(tag.attrs, "ref", ref)) {
          const std::size_t colon = ref.find(':');
          std::uint32_t r0 = 0, c0 = 0, r1 = 0, c1 = 0;
          if (colon != ref.npos && parse_ref(std::string_view(ref).substr(0, colon), r0, c0) &&
              parse_ref(std::string_view(ref).substr(colon + 1), r1, c1) && r1 >= r0 && c1 >= c0)
            rules.sink->expect(r1 + 1, c1 + 1);
        }
      } else if (n == "row" && !in_cell) {
        std::uint64_t r = 0;
        if (PlainXml::attr(tag.attrs, "r", a) && !a.empty()) {
          if (!CellRules::index_of(a, 1048576, r) || r == 0)
            fail("Número de linha inválido na planilha .xlsx.");
          row = static_cast<std::uint32_t>(r - 1);
        } else if (have_row) {
          ++row;
        }
        have_row = true;
        next_col = 0;
      } else if (n == "c" && !in_cell) {
        cell = Cell{row, next_col, 0};
        if (PlainXml::attr(tag.attrs, "r", a) && !a.empty() && !parse_ref(a, cell.row, cell.col))
          fail("Referência de célula inválida na planilha .xlsx: " + a);
        if (cell.col >= 16384) fail("Planilha .xlsx com colunas além do limite.");
        next_col = cell.col + 1;
        if (!PlainXml::attr(tag.attrs, "t", type)) type.clear();
        styled = PlainXml::attr(tag.attrs, "s", a) && CellRules::index_of(a, 1u << 20, style);
        if (!styled) style = 0;
        value.clear();
        inline_text = false;
        if (tag.empty) {
          rules.add(cell, type, std::string(), false, styled, style);
        } else {
          in_cell = true;
        }
      } else if (in_cell && n == "v" && !in_is) {
        value.clear();  // the last v holds, as in the general reader
        in_v = !tag.empty;
      } else if (in_cell && n == "is") {
        value.clear();
        inline_text = true;
        in_is = !tag.empty;
        phonetic = t_depth = 0;
      } else if (in_is && n == "rPh" && !tag.empty) {
        ++phonetic;
      } else if (in_is && n == "t" && !tag.empty) {
        ++t_depth;
      } else if (in_v || (in_is && t_depth > 0)) {
        throw NotPlain();  // markup inside a value
      }
    }
    xml.finish(text);
  });
}

// The whole read: every cell into the sheet, or (with a sink) into the sink by the plain
// scanner, the sheet then holding only the shared strings.
Sheet read_package(QIODevice* device, std::uint64_t max_part_bytes, const Progress& progress,
                   SheetSink* sink) {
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

  CellRules rules{sheet, date_style, date1904, shared, sink};
  if (sink) {
    plain_sheet(pkg, sheet_part, rules);
    return sheet;
  }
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
      const std::string type = attrs.value("t").toString().toStdString();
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
      rules.add(cell, type, value.toStdString(), inline_text, styled, style);
    }
  });
  return sheet;
}

}  // namespace

Sheet read_xlsx(QIODevice* device, std::uint64_t max_part_bytes, const Progress& progress) {
  return read_package(device, max_part_bytes, progress, nullptr);
}

void read_xlsx_cells(const std::filesystem::path& path, SheetSink& sink,
                     const Progress& progress) {
  QFile file(QString::fromStdString(path.string()));
  if (!file.open(QIODevice::ReadOnly)) {
    fail(std::string("Não foi possível abrir o arquivo .xlsx: ") +
         (file.error() == QFileDevice::PermissionsError ? "permissão negada." : "erro ao abrir."));
  }
  read_package(&file, kMaxXlsxPartBytes, progress, &sink);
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
