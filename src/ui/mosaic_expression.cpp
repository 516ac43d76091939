/*
 * Turns mosaic texts into a MosaicGrid, from either the typed command or the lines of the mosaic
 * section. Both paths check the counts first, then pass each panel's text through the same
 * helpers: type prefix, fields cut at bars, expressions cut at semicolons, and parameters merged
 * over the shared ones. A successful result has exactly rows × cols panels, each with at least one
 * expression. Bad counts or command syntax come back as messages in the variant. No state is kept
 * between calls.
 */
#include "ui/mosaic_expression.h"

#include <algorithm>
#include <optional>

#include "ui/graph_types.h"

namespace veltrano {

bool is_known_panel_type(const QString& name) {
  return graph_type_of(name.toStdString()).has_value();
}

bool is_3d_panel_type(const std::string& t) { return axes_kind_of(t) == AxesKind::ThreeD; }

bool is_polar_panel_type(const std::string& t) { return axes_kind_of(t) == AxesKind::Polar; }

// An unknown name counts as not sampling, while a known type not listed in the switch counts as
// sampling, so a new cheap type has to be added to the cases.
bool panel_type_samples_grid(const std::string& t) {
  const auto type = graph_type_of(t);
  if (!type) return false;
  switch (*type) {
    case GraphType::Curves2D:
    case GraphType::Polar:
    case GraphType::Parametric:
      return false;
    default:
      return true;
  }
}

bool mosaic_is_mixed(const std::vector<PanelSpec>& panels) {
  return std::any_of(panels.begin(), panels.end(), [](const PanelSpec& p) {
    return is_3d_panel_type(p.graph_t) || is_polar_panel_type(p.graph_t);
  });
}

// Example: "2,1,f(x,y),,cos(x)" gives "2", "1", "f(x,y)", "" and "cos(x)". Only round parentheses
// protect a comma, and an empty piece in the middle is kept.
QStringList split_mosaic_tokens(const QString& text) {
  QStringList out;
  QString cur;
  int depth = 0;
  for (const QChar ch : text) {
    if (ch == QLatin1Char('(')) {
      ++depth;
    } else if (ch == QLatin1Char(')')) {
      --depth;
    } else if (ch == QLatin1Char(',') && depth == 0) {
      out.push_back(cur);
      cur.clear();
      continue;
    }
    cur.push_back(ch);
  }
  if (!cur.isEmpty()) out.push_back(cur);
  return out;
}

namespace {

// Blanks around the number are accepted; empty text, "2.0" or a value too large for int gives
// nullopt.
std::optional<int> whole_number(const QString& s) {
  bool ok = false;
  const int v = s.trimmed().toInt(&ok, 10);
  if (!ok) return std::nullopt;
  return v;
}

// A returned text means failure, nullopt means the counts are fine. Passing this check also bounds
// rows × cols to 144, so the callers' product can't overflow.
std::optional<QString> count_problem(int rows, int cols) {
  if (rows >= 1 && cols >= 1 && rows <= kMaxMosaicSide && cols <= kMaxMosaicSide)
    return std::nullopt;
  // One arg() call fills both %1 markers.
  return QStringLiteral("O mosaico precisa de 1 a %1 linhas e de 1 a %1 colunas.")
      .arg(kMaxMosaicSide);
}

// The first `n` characters (not UTF-16 units), so a title never ends in half a character.
QString first_chars(const QString& s, int n) {
  // UCS-4 holds one element per code point, so a surrogate pair counts as one and is never cut in
  // two.
  const QList<uint> cps = s.toUcs4();
  if (cps.size() <= n) return s;
  return QString::fromUcs4(reinterpret_cast<const char32_t*>(cps.constData()), n);
}

// A type prefix ends at the first colon when the text before it names a known type; `rest`
// is then what follows the colon.
std::optional<QString> type_prefix(const QString& text, QString& rest) {
  const qsizetype colon = text.indexOf(QLatin1Char(':'));
  if (colon < 0) return std::nullopt;
  const QString name = text.left(colon).trimmed();
  // With an unknown name `rest` stays untouched and the caller keeps the whole text, colon
  // included, as the panel's body.
  if (!is_known_panel_type(name)) return std::nullopt;
  rest = text.mid(colon + 1);
  return name;
}

struct Fields {
  QString expr_text;
  // Unset when the panel has no bar, but set and empty for "sin(x)|", which asks for a blank
  // title.
  std::optional<QString> title;
  QString param_text;
};

// "sin(x) | Seno | P" gives the expression, the title and the parameter text; further fields are
// ignored. split() returns at least one piece, so f[0] exists even for an empty body. Every bar
// separates, so an expression can't contain one.
Fields split_fields(const QString& body) {
  const QStringList f = body.split(QLatin1Char('|'));
  Fields out;
  out.expr_text = f[0].trimmed();
  if (f.size() > 1) out.title = f[1].trimmed();
  if (f.size() > 2) out.param_text = f[2].trimmed();
  return out;
}

// Blank pieces vanish: "sin(x); ;cos(x);" gives two expressions. The result may be empty, and the
// callers then put in a default.
std::vector<std::string> split_expressions(const QString& text) {
  std::vector<std::string> out;
  for (const QString& piece : text.split(QLatin1Char(';'))) {
    const QString t = piece.trimmed();
    if (!t.isEmpty()) out.push_back(t.toStdString());
  }
  return out;
}

ParameterSet panel_params(const ParameterSet& shared, const QString& param_text,
                          const ParserEngine& parser) {
  // Works on a copy, so one panel's parameters don't reach the next.
  ParameterSet p = shared;
  // The panel's own parse carries its own note, which replaces the shared one.
  if (!param_text.isEmpty()) p.merge(parser.parse_parameters(param_text.toStdString()));
  return p;
}

}  // namespace

std::variant<MosaicGrid, MosaicSyntaxError> parse_mosaic_command(const QString& text_in,
                                                                 const std::string& default_type,
                                                                 const ParameterSet& shared,
                                                                 const ParserEngine& parser) {
  const QString text = text_in.trimmed();
  if (!text.startsWith(QStringLiteral("mosaic("), Qt::CaseInsensitive) ||
      !text.endsWith(QLatin1Char(')')))
    return MosaicSyntaxError{QStringLiteral("Use: mosaic(LINHAS, COLUNAS, painel1, painel2, ...)")};
  // Drops the 7 characters of "mosaic(" and the closing parenthesis: for "mosaic(1,1,x)", 13 long,
  // mid(7, 5) leaves "1,1,x".
  const QStringList tokens = split_mosaic_tokens(text.mid(7, text.size() - 8));
  // Together with the count check, this ensures that the loop below stores at least one panel,
  // which the padding by panels.back() relies on.
  if (tokens.size() < 3)
    return MosaicSyntaxError{
        QStringLiteral("mosaic() requer ao menos: linhas, colunas e 1 painel.\n"
                       "Ex: mosaic(2,2, sin(x), cos(x), tan(x), exp(x))")};
  const auto rows = whole_number(tokens[0]);
  const auto cols = whole_number(tokens[1]);
  if (!rows || !cols)
    return MosaicSyntaxError{
        QStringLiteral("Os dois primeiros argumentos devem ser inteiros (linhas, colunas).\n"
                       "Ex: mosaic(2,2, sin(x), cos(x))")};
  if (auto why = count_problem(*rows, *cols)) return MosaicSyntaxError{*why};

  MosaicGrid g;
  g.rows = *rows;
  g.cols = *cols;
  const int n = g.rows * g.cols;
  // Panels start at the third token. For a 2 × 2 grid with panels a and b the result is a, b, b,
  // b; a fifth panel would not be read.
  for (qsizetype t = 2; t < tokens.size() && static_cast<int>(g.panels.size()) < n; ++t) {
    QString token = tokens[t].trimmed();
    PanelSpec p;
    p.graph_t = default_type;
    QString rest;
    if (token.indexOf(QLatin1Char(':')) > 0)
      if (auto name = type_prefix(token, rest)) {
        p.graph_t = name->toStdString();
        token = rest;
      }
    const Fields f = split_fields(token);
    p.exprs = split_expressions(f.expr_text);
    if (p.exprs.empty()) p.exprs = {"sin(x)"};
    // A title field wins even when empty; otherwise the expression text, cut to 30 characters, is
    // the title.
    p.title = (f.title ? *f.title : first_chars(f.expr_text, 30)).toStdString();
    p.params = panel_params(shared, f.param_text, parser);
    g.panels.push_back(std::move(p));
  }
  while (static_cast<int>(g.panels.size()) < n) g.panels.push_back(g.panels.back());
  return g;
}

std::variant<MosaicGrid, QString> build_grid_panels(const GridBuilderTexts& in,
                                                    const ParserEngine& parser) {
  int rows = 2, cols = 2;
  const auto r = whole_number(in.rows);
  const auto c = whole_number(in.cols);
  // Both or neither: "3" with "x" keeps 2 × 2, while "0" with "2" is taken as typed and refused
  // below.
  if (r && c) {
    rows = *r;
    cols = *c;
  }
  if (auto why = count_problem(rows, cols)) return *why;

  // Only the first line loses its leading blanks here, so a later indented "#" is a panel.
  QStringList lines;
  for (const QString& line : in.panels.trimmed().split(QLatin1Char('\n'))) {
    // Skipped lines take no cell, so the index into `lines` counts real panels.
    if (line.trimmed().isEmpty() || line.startsWith(QLatin1Char('#'))) continue;
    lines.push_back(line.trimmed());
  }
  // Unlike panel lines, blank lines between titles are kept, so that title i still belongs to
  // panel i.
  QStringList titles;
  for (const QString& line : in.titles.trimmed().split(QLatin1Char('\n')))
    titles.push_back(line.trimmed());

  const QString param_block = in.shared_params.trimmed();
  const ParameterSet shared = param_block.isEmpty()
                                  ? ParameterSet::empty()
                                  : parser.parse_parameters(param_block.toStdString());
  // Only the first expression of the main entry is used: "sin(x);cos(x)" gives "sin(x)".
  QString main_expr = in.main_expr.section(QLatin1Char(';'), 0, 0).trimmed();
  if (main_expr.isEmpty()) main_expr = QStringLiteral("sin(x)");

  MosaicGrid g;
  g.rows = rows;
  g.cols = cols;
  const int n = rows * cols;
  for (int i = 0; i < n; ++i) {
    // Lines beyond the last cell are ignored. The main expression, when it stands in, goes through
    // the same prefix and field parsing as a typed line.
    QString line = i < lines.size() ? lines[i] : main_expr;
    PanelSpec p;
    p.graph_t = in.default_type;
    QString rest;
    // Looks for the colon in the first field only, so one in a title or parameter field starts no
    // prefix.
    if (line.section(QLatin1Char('|'), 0, 0).contains(QLatin1Char(':')))
      if (auto name = type_prefix(line, rest)) {
        p.graph_t = name->toStdString();
        line = rest;
      }
    const Fields f = split_fields(line);
    if (f.title)
      p.title = f.title->toStdString();
    else if (i < titles.size())
      p.title = titles[i].toStdString();
    else
      p.title = f.expr_text.toStdString();
    p.params = panel_params(shared, f.param_text, parser);
    p.exprs = split_expressions(f.expr_text);
    // A line with a title but no expression, such as "| Seno", draws the main expression.
    if (p.exprs.empty()) p.exprs = {main_expr.toStdString()};
    g.panels.push_back(std::move(p));
  }
  return g;
}

}  // namespace veltrano
