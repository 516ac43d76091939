/*
 * Recognises colour text by trying one notation after another and stopping at the first that fits.
 * try_parse_color() holds the whole grammar; parse_color() turns its empty result into an
 * exception and is_color() into false. The order matters, because one-letter codes are compared
 * before the text is put in lower case and the later names after it. The default cycle is built
 * from the same table that serves the "tab:" names.
 */
#include "plot/colors.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <string>

#include "plot/types.h"

namespace veltrano::plot {

namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Accepts 3, 4, 6 or 8 digits; other lengths and non-hex characters give no colour. A missing
// opacity counts as 255.
std::optional<QColor> parse_hex(std::string_view s) {
  // s without the leading '#'
  std::vector<int> d;
  for (char c : s) {
    int v = hex_digit(c);
    if (v < 0) return std::nullopt;
    d.push_back(v);
  }
  if (d.size() == 3 || d.size() == 4) {
    // Multiplying by 17 doubles the digit: a is 10, and 170 is hex aa, so "#fa0" equals "#ffaa00".
    QColor c(d[0] * 17, d[1] * 17, d[2] * 17, d.size() == 4 ? d[3] * 17 : 255);
    return c;
  }
  if (d.size() == 6 || d.size() == 8) {
    auto byte = [&](int i) { return d[2 * i] * 16 + d[2 * i + 1]; };
    return QColor(byte(0), byte(1), byte(2), d.size() == 8 ? byte(3) : 255);
  }
  return std::nullopt;
}

struct Named {
  const char* name;
  const char* hex;
};

// The default cycle, also reachable by name.
constexpr Named kTab[] = {
    {"tab:blue", "#1f77b4"}, {"tab:orange", "#ff7f0e"}, {"tab:green", "#2ca02c"},
    {"tab:red", "#d62728"},  {"tab:purple", "#9467bd"}, {"tab:brown", "#8c564b"},
    {"tab:pink", "#e377c2"}, {"tab:gray", "#7f7f7f"},   {"tab:olive", "#bcbd22"},
    {"tab:cyan", "#17becf"},
};

}  // namespace

std::optional<QColor> try_parse_color(std::string_view text) {
  std::string s(text);
  // trim blanks
  auto b = s.find_first_not_of(" \t\r\n");
  auto e = s.find_last_not_of(" \t\r\n");
  // An empty or all-blank text ends here, which makes the s[0] below valid.
  if (b == std::string::npos) return std::nullopt;
  s = s.substr(b, e - b + 1);

  // A leading '#' commits to hex, so a malformed one is refused without trying the names.
  if (s[0] == '#') return parse_hex(std::string_view(s).substr(1));

  // One-letter codes (case matters: "D" is not a colour).
  if (s.size() == 1) {
    switch (s[0]) {
      case 'b':
        return QColor(0, 0, 255);
      case 'g':
        return QColor(0, 128, 0);
      case 'r':
        return QColor(255, 0, 0);
      case 'c':
        return QColor(0, 191, 191);
      case 'm':
        return QColor(191, 0, 191);
      case 'y':
        return QColor(191, 191, 0);
      case 'k':
        return QColor(0, 0, 0);
      case 'w':
        return QColor(255, 255, 255);
      default:
        // Not a refusal yet: the digits "0" and "1" are one character long too and are handled as
        // grey levels next.
        break;
    }
  }

  // Grey level "0".."1".
  if (std::isdigit(static_cast<unsigned char>(s[0])) || s[0] == '.') {
    double v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // The number must use up the whole text and lie in 0..1, so "0.5x" and "2" are refused. "0.5"
    // gives 128, by adding a half before truncating.
    if (ec == std::errc() && p == s.data() + s.size() && v >= 0 && v <= 1) {
      int g = static_cast<int>(v * 255 + 0.5);
      return QColor(g, g, g);
    }
    return std::nullopt;
  }

  // From here on case is ignored, so "C3" and "c3" both pick entry 3 of the cycle. The single
  // digit keeps the index in 0..9, which the ten entries of kTab cover; shortening that table
  // would break this lookup.
  std::string lower = s;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (lower == "none" || lower == "transparent") return QColor(0, 0, 0, 0);
  if (lower.size() == 2 && lower[0] == 'c' && std::isdigit(static_cast<unsigned char>(lower[1])))
    return default_color_cycle()[lower[1] - '0'];
  // Adding 1 skips the '#', which parse_hex() does not accept.
  for (const auto& t : kTab)
    if (lower == t.name) return parse_hex(t.hex + 1);
  if (lower == "tab:grey") return parse_hex("7f7f7f");

  // CSS/SVG names: letters only, as Qt's table of SVG colour names holds them.
  if (!std::all_of(lower.begin(), lower.end(), [](unsigned char c) { return std::isalpha(c); }))
    return std::nullopt;
  // Only letters get this far, so Qt is asked about plain names and never about its own '#'
  // notations.
  const QString name = QString::fromStdString(lower);
  if (!QColor::isValidColorName(name)) return std::nullopt;
  return QColor::fromString(name);
}

QColor parse_color(std::string_view text) {
  if (auto c = try_parse_color(text)) return *c;
  throw PlotError("Cor desconhecida: '" + std::string(text) + "'");
}

bool is_color(std::string_view text) { return try_parse_color(text).has_value(); }

// Since opacity is lost, the result for "none" is "#000000", which reads back as opaque black.
std::string to_hex(const QColor& c) { return c.name(QColor::HexRgb).toLower().toStdString(); }

const std::vector<QColor>& default_color_cycle() {
  static const std::vector<QColor> cycle = [] {
    std::vector<QColor> v;
    // The optional is dereferenced unchecked, so each hex text in kTab has to be well formed.
    for (const auto& t : kTab) v.push_back(*parse_hex(t.hex + 1));
    return v;
  }();
  return cycle;
}

}  // namespace veltrano::plot
