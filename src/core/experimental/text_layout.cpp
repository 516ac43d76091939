// The layout of a text file (whether commas separate its fields) and the names of its columns,
// from its first lines: what the loader needs to know before and after it parses a file.

#include <algorithm>
#include <charconv>
#include <map>
#include <string>
#include <vector>

#include "core/experimental/loader.h"
#include "core/experimental/text_encoding.h"
#include "core/experimental/text_numbers.h"

namespace veltrano::experimental {

using namespace text_numbers;

namespace {

// Calls f(b, e, offset) for each line of text, the first kLayoutBytes at most (a last line
// without its end only when the text ends there); f returns false to stop. Returns the offset
// after the last line given, its end included, and whether the walk met the limit.
template <class F>
std::size_t each_line(std::string_view text, bool at_end, bool& limited, F&& f) {
  const char* const base = text.data();
  const char* const end = base + text.size();
  const char* const limit = base + std::min(text.size(), kLayoutBytes);
  const char* p = base;
  limited = false;
  while (p < end) {
    const char* q = p;
    while (q < end && *q != '\n' && *q != '\r') ++q;
    const bool counts = (q < end && q < limit) || (q == end && at_end && q <= limit);
    if (!counts) {
      // Stopped by the limit, rather than by a line the text does not finish yet.
      limited = static_cast<std::size_t>(q - base) >= kLayoutBytes;
      break;
    }
    const char* next = q;
    if (next < end) next += (*next == '\r' && next + 1 < end && next[1] == '\n') ? 2 : 1;
    if (!f(p, q, static_cast<std::size_t>(p - base))) return static_cast<std::size_t>(next - base);
    p = next;
  }
  return static_cast<std::size_t>(p - base);
}

void trim(const char*& b, const char*& e) {
  while (b < e && is_space(*b)) ++b;
  while (e > b && is_space(e[-1])) --e;
}

// A line trimmed and, when it holds bytes beyond ASCII, cleaned as the parser cleans it.
// False for an empty line or a comment.
bool content_of(const char*& b, const char*& e, std::string& scratch) {
  trim(b, e);
  if (b == e || *b == '#') return false;
  if (!scan_facts(b, e).ascii) {
    clean_utf8(b, e, scratch);
    b = scratch.data();
    e = b + scratch.size();
    trim(b, e);
  }
  return b < e;
}

// One field of a comma-separated line: blanks around it and one pair of double quotes off.
void field_of(const char*& b, const char*& e) {
  trim(b, e);
  if (e - b >= 2 && *b == '"' && e[-1] == '"') {
    ++b;
    --e;
    trim(b, e);
  }
}

// The whole of [b, e) is one number as the parser reads numbers.
bool whole_number(const char* b, const char* e) {
  const char* p = b;
  if (p < e && (*p == '+' || *p == '-')) ++p;
  const char* d = p;
  while (p < e && is_digit(*p)) ++p;
  bool digits = p > d;
  if (p < e && *p == '.') {
    const char* f = ++p;
    while (p < e && is_digit(*p)) ++p;
    digits = digits || p > f;
  }
  if (!digits) return false;
  if (p < e && (*p | 0x20) == 'e') {
    ++p;
    if (p < e && (*p == '+' || *p == '-')) ++p;
    const char* x = p;
    while (p < e && is_digit(*p)) ++p;
    if (p == x) return false;
  }
  return p == e;
}

bool number_field(const char* b, const char* e) {
  double v;
  const std::size_t before = t_nonfinite;
  const bool word = missing_word(b, e, v) && std::find_if(b, e, is_sep) == e;
  t_nonfinite = before;
  return whole_number(b, e) || word;
}

// Where the field at p ends: at the next separator outside double quotes (a quoted name may
// hold one, as CSV writers quote it).
const char* field_end(const char* p, const char* e, char sep) {
  bool quoted = false;
  for (; p < e; ++p) {
    if (*p == '"') quoted = !quoted;
    else if (*p == sep && !quoted) break;
  }
  return p;
}

// The fields of a line split at commas: calls f(b, e) for each one that is not empty.
template <class F>
void comma_fields(const char* b, const char* e, F&& f) {
  for (const char* p = b;;) {
    const char* q = field_end(p, e, ',');
    const char* fb = p;
    const char* fe = q;
    field_of(fb, fe);
    if (fb < fe) f(fb, fe);
    if (q == e) break;
    p = q + 1;
  }
}

// The numbers of a line as a comma-separated row: k fields, all numbers but empty ones.
bool comma_row(const char* b, const char* e, std::size_t& k, bool& point) {
  if (std::find(b, e, ',') == e) return false;
  k = 0;
  point = false;
  bool numbers = true;
  comma_fields(b, e, [&](const char* fb, const char* fe) {
    if (!numbers) return;
    numbers = number_field(fb, fe);
    ++k;
    point = point || std::find(fb, fe, '.') != fe;
  });
  return numbers && k >= 2;
}

// A line that splits at commas into k names (not all of them numbers).
bool comma_header(const char* b, const char* e, std::size_t k) {
  std::size_t n = 0;
  bool word = false;
  comma_fields(b, e, [&](const char* fb, const char* fe) {
    ++n;
    word = word || !number_field(fb, fe);
  });
  return n == k && word;
}

// Numbers the parser reads from one cleaned line.
std::size_t numbers_in(const char* b, const char* e) {
  std::size_t n = 0;
  const std::size_t before = t_nonfinite;
  for (const char* p = b; p < e;) {
    while (p < e && is_sep(*p)) ++p;
    if (p == e) break;
    double v;
    const char* after;
    if (first_number(p, e, v, after)) {
      ++n;
      p = after;
    } else if (missing_word(p, e, v)) {
      ++n;
    }
    while (p < e && !is_sep(*p)) ++p;
  }
  t_nonfinite = before;
  return n;
}

}  // namespace

TextLayout text_layout(std::string_view text, bool at_end) {
  struct Width {
    std::size_t rows = 0, first = 0;
    bool point = false, header = false;
    std::size_t header_at = std::string_view::npos;
  };
  std::map<std::size_t, Width> widths;
  std::size_t numeric = 0;
  std::string scratch;
  // The line before, when it may be a header: not empty, not a comment, not a row.
  const char* prev_b = nullptr;
  const char* prev_e = nullptr;
  std::size_t prev_at = 0;
  bool limited = false;
  const std::size_t walked = each_line(text, at_end, limited, [&](const char* lb, const char* le,
                                                                  std::size_t at) {
    const char* b = lb;
    const char* e = le;
    trim(b, e);
    if (b == e || *b == '#') return true;
    const std::size_t start = at + static_cast<std::size_t>(b - lb);
    const char* raw_b = b;
    const char* raw_e = e;
    if (!content_of(b, e, scratch)) return true;
    // Only lines with two numbers or more (commas taken as separators) are data.
    if (numbers_in(b, e) < 2) {
      prev_b = raw_b;
      prev_e = raw_e;
      prev_at = start;
      return true;
    }
    std::size_t k;
    bool point;
    const bool row = comma_row(b, e, k, point);
    if (row) {
      auto [it, fresh] = widths.try_emplace(k);
      Width& w = it->second;
      if (fresh) {
        w.first = numeric;
        if (prev_b) {
          std::string clean;
          const char* hb = prev_b;
          const char* he = prev_e;
          if (content_of(hb, he, clean) && comma_header(hb, he, k)) {
            w.header = true;
            w.header_at = prev_at;
          }
        }
      }
      ++w.rows;
      w.point = w.point || point;
      prev_b = nullptr;
    } else {
      prev_b = raw_b;
      prev_e = raw_e;
      prev_at = start;
    }
    return ++numeric < kLayoutLines;
  });
  TextLayout layout;
  layout.sample = walked;
  layout.decided = at_end || numeric >= kLayoutLines || limited;
  const Width* best = nullptr;
  for (const auto& [k, w] : widths) {
    if (!best || w.rows > best->rows || (w.rows == best->rows && w.first < best->first)) best = &w;
  }
  if (best && 2 * best->rows > numeric && (best->point || best->header)) {
    layout.comma = true;
    if (best->header) layout.header = best->header_at;
  }
  return layout;
}

namespace {

// A header line split into names: at the given character, or at runs of blanks (' ') or of
// two blanks or more ('2').
std::vector<std::string> split_header(const char* b, const char* e, char how) {
  std::vector<std::string> names;
  if (how == ' ' || how == '2') {
    const std::size_t run = how == '2' ? 2 : 1;
    const char* p = b;
    while (p < e) {
      const char* q = p;
      for (;;) {
        while (q < e && !is_space(*q)) ++q;
        const char* r = q;
        while (r < e && is_space(*r)) ++r;
        if (q == e || static_cast<std::size_t>(r - q) >= run || r == e) break;
        q = r;  // a single blank inside a name
      }
      names.emplace_back(p, q);
      p = q;
      while (p < e && is_space(*p)) ++p;
    }
  } else {
    for (const char* p = b;;) {
      const char* q = field_end(p, e, how);
      const char* fb = p;
      const char* fe = q;
      field_of(fb, fe);
      names.emplace_back(fb, fe);
      if (q == e) break;
      p = q + 1;
    }
  }
  for (auto& n : names) {
    const char* nb = n.data();
    const char* ne = nb + n.size();
    field_of(nb, ne);
    n = std::string(nb, ne);
  }
  // A separator after the last name (as some instruments write one) names nothing.
  while (names.size() > 1 && names.back().empty()) names.pop_back();
  return names;
}

bool valid_utf8(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const auto* end = p + s.size();
  while (p < end) {
    const int len = utf8_sequence_length(p, end);
    if (len == 0) return false;
    p += len;
  }
  return true;
}

// Text that is not UTF-8 is taken as Windows-1252 (Latin-1 with the printer's characters in
// 0x80..0x9F), as the programs of instruments on Windows write it.
std::string to_utf8(std::string_view s) {
  if (valid_utf8(s)) return std::string(s);
  static constexpr char16_t kHigh[32] = {
      0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
      0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
      0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};
  std::string out;
  for (unsigned char c : s) {
    const char32_t cp = c >= 0x80 && c < 0xA0 ? kHigh[c - 0x80] : c;
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  return out;
}

}  // namespace

std::vector<std::string> text_column_names(std::string_view sample, const TextLayout& layout,
                                           std::size_t width) {
  std::string scratch, line;
  const char* prev_b = nullptr;
  const char* prev_e = nullptr;
  const char* row_b = nullptr;
  const char* row_e = nullptr;
  bool limited = false;
  each_line(sample, true, limited, [&](const char* lb, const char* le, std::size_t at) {
    const char* b = lb;
    const char* e = le;
    trim(b, e);
    if (b == e || *b == '#') return true;
    const char* raw_b = b;
    const char* raw_e = e;
    if (at + static_cast<std::size_t>(b - lb) == layout.header) {
      prev_b = raw_b;
      prev_e = raw_e;
      return true;
    }
    if (!content_of(b, e, scratch)) return true;
    line.assign(b, e);
    if (!layout.comma) decimal_commas(line.data(), line.data() + line.size());
    const std::size_t n = numbers_in(line.data(), line.data() + line.size());
    if (n == width) {
      row_b = raw_b;
      row_e = raw_e;
      return false;
    }
    // A header names; a line with a number in it is data of its own (or a row of a width
    // that lost), except the header a comma-separated file was known by.
    prev_b = n == 0 ? raw_b : nullptr;
    prev_e = raw_e;
    return true;
  });
  if (row_b && prev_b) {
    // The data's own separator first.
    const std::string_view row(row_b, static_cast<std::size_t>(row_e - row_b));
    std::string order = layout.comma                          ? ","
                        : row.find('\t') != row.npos          ? "\t"
                        : row.find(';') != row.npos           ? ";"
                                                              : " ";
    order += ",\t;2 ";
    const std::string header = to_utf8(std::string_view(prev_b, static_cast<std::size_t>(prev_e - prev_b)));
    for (const char how : order) {
      auto names = split_header(header.data(), header.data() + header.size(), how);
      if (names.size() != width) continue;
      if (std::all_of(names.begin(), names.end(),
                      [](const std::string& n) { return whole_number(n.data(), n.data() + n.size()); }))
        break;
      auto usable = usable_names(std::move(names));
      if (!usable.empty()) return usable;
    }
  }
  return channel_names(width);
}

std::vector<std::string> usable_names(std::vector<std::string> names) {
  std::vector<std::string> out;
  out.reserve(names.size());
  std::string clean;
  for (std::size_t i = 0; i < names.size(); ++i) {
    std::string& n = names[i];
    for (char& c : n)
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
    const char* b = n.data();
    const char* e = b + n.size();
    trim(b, e);
    std::string name(b, e);
    if (!valid_utf8(name)) name = to_utf8(name);
    if (name.size() > kMaxColumnName) {
      std::size_t cut = kMaxColumnName;
      while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
      name.resize(cut);
      name += "…";
    }
    if (name.empty()) return {};
    if (name == "--") name = "Canal " + std::to_string(i + 1);
    out.push_back(std::move(name));
  }
  // Selectors find columns by name: a repeated name gets its place among its kind.
  for (std::size_t i = 0; i < out.size(); ++i) {
    std::size_t seen = 1;
    for (std::size_t j = 0; j < i; ++j) seen += out[j] == out[i];
    if (seen == 1) continue;
    std::string base = out[i];
    for (std::size_t k = seen;; ++k) {
      std::string name = base + " (" + std::to_string(k) + ")";
      if (std::find(out.begin(), out.end(), name) == out.end()) {
        out[i] = std::move(name);
        break;
      }
    }
  }
  return out;
}

std::string column_named(const DataTable& table, std::string_view name) {
  if (std::find(table.names.begin(), table.names.end(), name) != table.names.end())
    return std::string(name);
  constexpr std::string_view kChannel = "Canal ";
  if (name.substr(0, kChannel.size()) != kChannel) return {};
  std::size_t k = 0;
  const std::string_view digits = name.substr(kChannel.size());
  const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), k);
  if (r.ec != std::errc() || r.ptr != digits.data() + digits.size() || k == 0 ||
      k > table.names.size())
    return {};
  return table.names[k - 1];
}

}  // namespace veltrano::experimental
