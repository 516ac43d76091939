/*
 * Turns fit results into CSV and LaTeX text. export_table and raman_peak_table fill an ExportTable
 * whose cells stand in the order of its keys, and table_to_csv or table_to_latex then writes it;
 * ranking_to_csv goes straight from the ranking to text. The CSV path keeps full precision, while
 * the LaTeX path rounds each number by its error and first chooses one power of ten per column.
 * The functions share helpers but keep no state between calls, so the only order that matters is
 * building a table before writing it.
 */
#include "core/table_export.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <variant>

namespace veltrano {

namespace {

// Marks an error or a difference that cannot be given. The CSV writers print it as "NaN", and
// table_to_latex turns such an error into a dagger.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// ---- values of the table

const SampleResult* reference_sample(const BatchEngine& b) {
  // The first sample with a fit supplies the default columns. With no fit at all the result is
  // null, and export_table then has no key columns unless the caller names some.
  for (const SampleResult& s : b.samples())
    if (s.popt) return &s;
  return nullptr;
}

// The sample must have a fit, since popt is dereferenced unchecked; export_table tests that first.
// Fitted parameters are searched before derived values, so a parameter hides a derived value of
// the same name. An unknown key gives a cell with neither value nor text.
ExportCell lookup(const SampleResult& s, const std::string& key) {
  ExportCell c;
  const auto& p = *s.popt;
  // Stops at the shorter of values and labels, so neither is indexed past its end when their
  // lengths differ.
  const std::size_t k = std::min(p.size(), s.plabels.size());
  for (std::size_t i = 0; i < k; ++i) {
    if (s.plabels[i] != key) continue;
    c.value = p[i];
    // The errors are matched by position, which means something only if there is one per
    // parameter; otherwise the error is undefined.
    c.error = s.std_errors.values.size() == p.size() ? s.std_errors.values[i] : kNaN;
    return c;
  }
  const auto it = s.derived.find(key);
  if (it == s.derived.end()) return c;
  if (const auto* d = std::get_if<double>(&it->second)) {
    c.value = *d;
    const auto e = s.derived_errors.find(key);
    c.error = e == s.derived_errors.end() ? kNaN : e->second;
  } else {
    // A derived value that is not a double is a text, and the cell then keeps no number, so
    // scaling and rounding pass it by.
    c.text = std::get<std::string>(it->second);
  }
  return c;
}

// ---- text helpers

std::string shortest(double v) {
  // to_chars does not depend on the locale, so the decimal mark is a point that the Brazilian
  // format can replace afterwards. NaN is handled apart to fix its spelling, while an infinity
  // comes out as "inf".
  if (std::isnan(v)) return "NaN";
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

std::string printf_fixed(int decimals, double v) {
  // A double written in fixed notation can have 309 digits before the point, so the buffer still
  // leaves room for about 200 decimals; snprintf cuts off anything longer.
  char buf[512];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  return buf;
}

std::string csv_field(const std::string& s, char sep) {
  // Quotes are needed for a quote, a line break, the separator in use, or a space at either end.
  // Inner quotes are doubled, so a"b becomes "a""b". With a semicolon as separator, a text such as
  // 1,5 stays bare.
  if (s.find_first_of(std::string("\"\r\n") + sep) == std::string::npos &&
      (s.empty() || (s.front() != ' ' && s.back() != ' ')))
    return s;
  std::string out = "\"";
  for (char c : s) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

// One code point of UTF-8 text at i (advancing i); invalid bytes come back one by one.
char32_t next_code_point(std::string_view s, std::size_t& i) {
  const auto b = static_cast<unsigned char>(s[i]);
  // The leading bits of the first byte give the length of the sequence; 0 marks a byte that cannot
  // start one. Such a byte, or a sequence cut off by the end of the text, is returned alone, and
  // advancing by one keeps the callers' loops moving.
  int len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
  if (len == 0 || i + static_cast<std::size_t>(len) > s.size()) {
    ++i;
    return b;
  }
  // The length bits are masked off and each further byte adds six bits. For θ, the bytes CE B8
  // give 0x0E, then 0x0E shifted by six plus 0x38, which is 0x3B8.
  char32_t cp = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
  for (int k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  i += static_cast<std::size_t>(len);
  return cp;
}

// Returns null for anything without a command of its own, and the callers then treat it as
// ordinary text. Omicron maps to a plain "o", and capitals that look like Latin letters are not
// listed, because standard LaTeX defines no commands for them.
const char* greek_command(char32_t cp) {
  static const char* lower[] = {"\\alpha",   "\\beta", "\\gamma",    "\\delta", "\\epsilon",
                                "\\zeta",    "\\eta",  "\\theta",    "\\iota",  "\\kappa",
                                "\\lambda",  "\\mu",   "\\nu",       "\\xi",    "o",
                                "\\pi",      "\\rho",  "\\varsigma", "\\sigma", "\\tau",
                                "\\upsilon", "\\phi",  "\\chi",      "\\psi",   "\\omega"};
  // The table follows the order of the code points without gaps, final sigma included, so θ
  // (0x3B8) is entry 7. Inserting or dropping an entry would shift all the later letters.
  if (cp >= 0x3B1 && cp <= 0x3C9) return lower[cp - 0x3B1];
  switch (cp) {
    case 0x393:
      return "\\Gamma";
    case 0x394:
      return "\\Delta";
    case 0x398:
      return "\\Theta";
    case 0x39B:
      return "\\Lambda";
    case 0x39E:
      return "\\Xi";
    case 0x3A0:
      return "\\Pi";
    case 0x3A3:
      return "\\Sigma";
    case 0x3A6:
      return "\\Phi";
    case 0x3A8:
      return "\\Psi";
    case 0x3A9:
      return "\\Omega";
    default:
      return nullptr;
  }
}

// Subscript digits and letters that labels use (x₀, I₀, wₑ).
std::optional<char> subscript_of(char32_t cp) {
  if (cp >= 0x2080 && cp <= 0x2089) return static_cast<char>('0' + (cp - 0x2080));
  if (cp == 0x2091) return 'e';
  return std::nullopt;
}
std::optional<char> superscript_of(char32_t cp) {
  // These three digits lie apart from the other Unicode superscripts and not in numeric order, so
  // they are matched one by one.
  if (cp == 0xB2) return '2';
  if (cp == 0xB3) return '3';
  if (cp == 0xB9) return '1';
  return std::nullopt;
}

void append_utf8(std::string& out, std::string_view s, std::size_t from, std::size_t to) {
  out.append(s.substr(from, to - from));
}

// Text mode: the special characters escaped, Greek letters and sub/superscripts typeset.
std::string latex_text(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size();) {
    // next_code_point moves i past the character, so its start is kept for copying the original
    // bytes unchanged further down.
    const std::size_t at = i;
    const char32_t cp = next_code_point(s, i);
    switch (cp) {
      // Backslash, tilde and caret need named commands, because a backslash before them means a
      // line break or an accent in LaTeX. The characters in the next group only need the
      // backslash: "a_b%" becomes "a\_b\%".
      case '\\':
        out += "\\textbackslash{}";
        continue;
      case '~':
        out += "\\textasciitilde{}";
        continue;
      case '^':
        out += "\\textasciicircum{}";
        continue;
      case '&':
      case '%':
      case '$':
      case '#':
      case '_':
      case '{':
      case '}':
        out += '\\';
        out += static_cast<char>(cp);
        continue;
      default:
        break;
    }
    if (const char* g = greek_command(cp)) {
      out += std::string("$") + g + "$";
    } else if (const auto d = subscript_of(cp)) {
      out += std::string("\\textsubscript{") + *d + "}";
    } else if (const auto u = superscript_of(cp)) {
      out += std::string("\\textsuperscript{") + *u + "}";
    } else if (cp == 0x2014) {
      out += "---";
    } else {
      append_utf8(out, s, at, i);
    }
  }
  return out;
}

// A column title: a single symbol with an optional subscript ("θ", "I₀", "I_p", "D") is set in
// math; anything longer ("tc", "FWHM") stays text.
std::string latex_key(const std::string& key) {
  // The general path below knows only subscripts and would set this title as text, so it is
  // handled first.
  if (key == "R²") return "$R^2$";
  std::size_t i = 0;
  if (key.empty()) return {};
  const char32_t base = next_code_point(key, i);
  std::string math;
  if (const char* g = greek_command(base)) {
    math = g;
  } else if (base < 0x80 && std::isalpha(static_cast<int>(base))) {
    math = static_cast<char>(base);
  } else {
    return latex_text(key);
  }
  std::string sub;
  if (i < key.size() && key[i] == '_') {
    // After an underscore the whole rest must be letters or digits: "I_p" becomes "$I_p$", while
    // "a_b_c" and a bare "I_" fall back to escaped text.
    for (std::size_t j = i + 1; j < key.size(); ++j) {
      if (!std::isalnum(static_cast<unsigned char>(key[j]))) return latex_text(key);
      sub += key[j];
    }
    if (sub.empty()) return latex_text(key);
  } else {
    // Without an underscore, every remaining character must be a Unicode subscript. "I₀" passes
    // and becomes "$I_0$"; "tc" fails at the "c" and stays text.
    while (i < key.size()) {
      const auto d = subscript_of(next_code_point(key, i));
      if (!d) return latex_text(key);
      sub += *d;
    }
  }
  // Braces are left out only when a one-letter symbol has a one-character subscript. "θ₀" gives
  // "\theta_{0}" and "I_10" gives "I_{10}"; without braces, only the 1 would be lowered.
  if (!sub.empty()) math += (sub.size() == 1 && math.size() == 1 ? "_" + sub : "_{" + sub + "}");
  return "$" + math + "$";
}

// Four significant digits, for values without a usable error.
std::string four_significant(double v) {
  const double a = std::abs(v);
  // Zero must leave before the logarithm, which would be minus infinity and has no valid
  // conversion to int.
  if (v == 0.0) return "0";
  const int E = static_cast<int>(std::floor(std::log10(a)));
  // From 0.001 up to, but not including, 10000 the number is written plainly: 12.3456 has E = 1
  // and gets two decimals, "12.35". Outside that range a power of ten is split off: 12346 becomes
  // "1.235 \times 10^{4}".
  if (E < -3 || E >= 4) {
    const double m = v / std::pow(10.0, E);
    return printf_fixed(3, m) + " \\times 10^{" + std::to_string(E) + "}";
  }
  return printf_fixed(std::max(0, 3 - E), v);
}

}  // namespace

namespace {

// The error to one significant digit at decade q, and the value rounded to the same decade.
struct Rounded {
  double value, error;
  int q;
};
std::optional<Rounded> round_to_error(double v, double e) {
  // Without a finite, positive error there is no decade to round to. Callers must handle the empty
  // result: latex_value_error writes the value alone, and table_to_latex leaves the number out
  // when choosing a column's exponent.
  if (!std::isfinite(v) || !std::isfinite(e) || e <= 0.0) return std::nullopt;
  int q = static_cast<int>(std::floor(std::log10(e)));
  double digit = std::round(e / std::pow(10.0, q));
  // Rounding can carry into the next decade: 0.096 has q = -2 and a digit of 10, which becomes 1
  // at q = -1, an error of 0.1. The value is then rounded to that coarser decade too.
  if (digit >= 10.0) {
    digit = 1.0;
    ++q;
  }
  const double unit = std::pow(10.0, q);
  return Rounded{std::round(v / unit) * unit, digit * unit, q};
}

// The power of ten taken out of numbers this large or small (0: none).
int exponent_for(double magnitude) {
  // The negated test also catches NaN. A zero here is what table_to_latex passes for a column
  // without usable errors, which therefore gets no power of ten.
  if (!(magnitude > 0.0) || !std::isfinite(magnitude)) return 0;
  if (magnitude >= 1e4 || magnitude < 1e-3)
    return static_cast<int>(std::floor(std::log10(magnitude)));
  return 0;
}

}  // namespace

std::string latex_value_error(double v, double e, std::optional<int> exponent) {
  if (!std::isfinite(v)) return "\\text{---}";
  const auto r = round_to_error(v, e);
  if (!r) return four_significant(v);
  // The larger of value and error sets the power, so an error that exceeds its value still gets a
  // mantissa below 10. A caller's exponent, even 0, takes precedence, which lets a column share
  // one.
  const int E = exponent ? *exponent : exponent_for(std::max(std::abs(r->value), r->error));
  // After division by the scale, the error's digit stands E - q places behind the point. An error
  // of 0.000004 (q = -6) beside 0.0001234 (E = -4) needs two decimals.
  int decimals = std::max(0, E - r->q);
  const double scale = std::pow(10.0, E);
  // Never fewer than four significant digits of the value: where the error's first digit
  // would leave fewer, value and error are both written to the value's fourth digit.
  const int four = v == 0.0 ? 0 : 3 - static_cast<int>(std::floor(std::log10(std::abs(v / scale))));
  const bool widen = four > decimals;
  if (widen) decimals = four;
  // When widened, the unrounded numbers are used, since the rounded ones have already lost the
  // extra digits. For 0.0001234 with error 0.000004, the value's fourth digit needs three
  // decimals, not two, giving "(1.234 \pm 0.040) \times 10^{-4}".
  const std::string pm = printf_fixed(decimals, (widen ? v : r->value) / scale) + " \\pm " +
                         printf_fixed(decimals, (widen ? e : r->error) / scale);
  if (E == 0) return pm;
  return "(" + pm + ") \\times 10^{" + std::to_string(E) + "}";
}

ExportTable export_table(const BatchEngine& batch,
                         std::optional<std::vector<std::string>> param_keys,
                         const std::map<std::string, double>& scale, bool include_r2) {
  ExportTable t;
  t.include_r2 = include_r2;
  const SampleResult* ref = reference_sample(batch);
  // An empty list of keys counts as none given, so both cases fall back to the first fitted
  // sample's labels.
  if (param_keys && !param_keys->empty())
    t.keys = *param_keys;
  else if (ref)
    t.keys = ref->plabels;
  // Each sample gets a row with one cell per key, fitted or not, so the rows stay aligned with the
  // columns. The fit is checked before lookup, which relies on it.
  for (const SampleResult& s : batch.samples()) {
    ExportTable::Row row;
    row.label = s.label;
    if (s.popt) row.r2 = s.r2;
    for (const std::string& key : t.keys) {
      ExportCell c = s.popt ? lookup(s, key) : ExportCell{};
      if (const auto it = scale.find(key); it != scale.end() && c.value) {
        *c.value *= it->second;
        // The error takes the size of the factor only, so it does not turn negative: 3 ± 0.5
        // scaled by -2 becomes -6 ± 1.
        c.error *= std::abs(it->second);
      }
      row.cells.push_back(std::move(c));
    }
    t.rows.push_back(std::move(row));
  }
  return t;
}

std::string table_to_csv(const ExportTable& t, CsvFormat format) {
  const bool br = format == CsvFormat::Brazilian;
  // The decimal comma of the Brazilian format rules out the comma as separator. The same choice
  // reaches field, which quotes texts containing the separator in use.
  const std::string sep = br ? ";" : ",";
  const auto field = [&](const std::string& s) { return csv_field(s, sep[0]); };
  const auto number = [&](double v) {
    std::string n = shortest(v);
    if (br) std::replace(n.begin(), n.end(), '.', ',');
    return n;
  };
  std::string out = "\xEF\xBB\xBF" + field(t.row_title);
  for (const std::string& k : t.keys) out.append(sep).append(field(k)).append(sep).append(field(k + "_erro"));
  if (t.include_r2) out.append(sep).append("R²");
  out += "\n";
  for (const ExportTable::Row& r : t.rows) {
    out += field(r.label);
    for (const ExportCell& c : r.cells) {
      // A key always fills two fields, so the row keeps the width of the header. A text value is
      // followed by an empty error field, and a missing one leaves both fields empty.
      if (c.value)
        out.append(sep).append(number(*c.value)).append(sep).append(number(c.error));
      else
        out.append(sep).append(field(c.text)).append(sep);
    }
    if (t.include_r2) out.append(sep).append(r.r2 ? number(*r.r2) : std::string());
    out += "\n";
  }
  return out;
}

ExportTable raman_peak_table(const RamanResult& r) {
  ExportTable t;
  t.keys = {"Centro", "FWHM", "Altura", "Área"};
  t.include_r2 = false;
  t.row_title = "Pico";
  t.what = "Tabela de picos da deconvolução";
  for (std::size_t i = 0; i < r.peaks.size(); ++i) {
    const RamanPeak& p = r.peaks[i];
    ExportTable::Row row;
    row.label = "Pico " + std::to_string(i + 1);
    // The pairs must stay in the order of t.keys, because cells are matched to columns by position
    // alone.
    for (const auto& [v, e] : {std::pair{p.center, p.center_se}, std::pair{p.fwhm, p.fwhm_se},
                               std::pair{p.height, p.height_se}, std::pair{p.area, p.area_se}}) {
      ExportCell c;
      c.value = v;
      c.error = e;
      row.cells.push_back(std::move(c));
    }
    t.rows.push_back(std::move(row));
  }
  return t;
}

std::string ranking_to_csv(const std::vector<FitRankEntry>& ranking, CsvFormat format) {
  const bool br = format == CsvFormat::Brazilian;
  const std::string sep = br ? ";" : ",";
  const auto number = [&](double v) {
    std::string n = shortest(v);
    if (br) std::replace(n.begin(), n.end(), '.', ',');
    return n;
  };
  double lowest = std::numeric_limits<double>::infinity();
  // Infinite and NaN scores are skipped, so they cannot become the reference for the differences.
  for (const FitRankEntry& e : ranking)
    if (std::isfinite(e.aicc)) lowest = std::min(lowest, e.aicc);
  std::string out = "\xEF\xBB\xBF" "Modelo" + sep + "k" + sep + "R²" + sep + "AICc" + sep + "ΔAICc" +
                    sep + "BIC\n";
  for (const FitRankEntry& e : ranking) {
    // If no score is finite, the difference is NaN throughout. Otherwise scores of 10, 12.5 and
    // infinity give 0, 2.5 and infinity.
    const double delta = std::isfinite(lowest) ? e.aicc - lowest : kNaN;
    out.append(csv_field(e.model, sep[0])).append(sep).append(std::to_string(e.k));
    for (double v : {e.r2, e.aicc, delta, e.bic}) out.append(sep).append(number(v));
    out += "\n";
  }
  return out;
}

// Works in two passes, because a column's power of ten must be known before its first cell is
// written. The body is then built ahead of the head, and the preamble and table wrap both. The
// caption is escaped as plain text, so LaTeX commands in it would be printed literally.
std::string table_to_latex(const ExportTable& t, std::string_view caption) {
  // One power of ten per column, from its largest number, so a column reads alike.
  std::vector<int> exponents(t.keys.size(), 0);
  for (std::size_t k = 0; k < t.keys.size(); ++k) {
    double big = 0;
    for (const ExportTable::Row& r : t.rows) {
      if (k >= r.cells.size() || !r.cells[k].value) continue;
      // Only numbers with a usable error take part. With 25000 ± 300 and 900 ± 20 in one column,
      // the largest is 25000 and the exponent 4, so the second cell reads "(0.09000 \pm 0.00200)
      // \times 10^{4}".
      if (const auto rd = round_to_error(*r.cells[k].value, r.cells[k].error))
        big = std::max({big, std::abs(rd->value), rd->error});
    }
    exponents[k] = exponent_for(big);
  }
  bool undefined = false;
  std::string body;
  for (const ExportTable::Row& r : t.rows) {
    body.append("    ").append(latex_text(r.label));
    for (std::size_t k = 0; k < r.cells.size(); ++k) {
      const ExportCell& c = r.cells[k];
      body += " & ";
      if (c.value) {
        // The mark is for a finite value whose error is not finite. One marked cell is enough to
        // add the note under the table; a zero error also prints the value alone, but without a
        // mark.
        const bool mark = !std::isfinite(c.error) && std::isfinite(*c.value);
        undefined = undefined || mark;
        body.append("$").append(
            latex_value_error(*c.value, c.error, k < exponents.size() ? exponents[k] : 0));
        body.append(mark ? "{}^{\\dagger}$" : "$");  // {} keeps a power of ten legal
      } else if (!c.text.empty()) {
        body += latex_text(c.text);
      } else {
        body += "---";
      }
    }
    if (t.include_r2) body += " & " + (r.r2 ? "$" + printf_fixed(4, *r.r2) + "$" : "---");
    body += " \\\\\n";
  }
  // One column for the row title, one per key and one for R² when included. This must match the
  // cells that the head and each row write.
  std::string cols = "l";
  for (std::size_t i = 0; i < t.keys.size(); ++i) cols += "c";
  if (t.include_r2) cols += "c";
  std::string head = "    " + latex_text(t.row_title);
  for (const std::string& k : t.keys) head += " & " + latex_key(k);
  if (t.include_r2) head += " & $R^2$";
  head += " \\\\\n";

  // t.what goes unescaped into a TeX comment, so it must stay on one line: text after a line break
  // would be read as part of the document.
  std::string out =
      "% " + t.what +
      " (valor ± erro padrão). Para usar num artigo, copie o\n"
      "% ambiente table; ele requer \\usepackage{booktabs}.\n"
      "\\documentclass{article}\n"
      "\\usepackage[utf8]{inputenc}\n"
      "\\usepackage[T1]{fontenc}\n"
      "\\usepackage[brazil]{babel}\n"
      "\\usepackage{booktabs}\n"
      "\\begin{document}\n"
      "\\begin{table}[htbp]\n"
      "  \\centering\n"
      "  \\caption{" +
      latex_text(caption) +
      "}\n"
      "  \\begin{tabular}{" +
      cols +
      "}\n"
      "    \\toprule\n" +
      head + "    \\midrule\n" + body + "    \\bottomrule\n  \\end{tabular}\n";
  if (undefined)
    out +=
        "  \\par\\smallskip{\\footnotesize $^{\\dagger}$Erro padrão indefinido (problema "
        "singular).}\n";
  out += "\\end{table}\n\\end{document}\n";
  return out;
}

}  // namespace veltrano
