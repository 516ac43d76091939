// The theoretical environment: reading the control panel into a request, the panel dispatch
// through the renderer table, the derivative axis, the integral, the conversion to a map and
// the 3D view sliders.

#include "ui/theoretical/theoretical_controller.h"

#include <QComboBox>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <set>

#include "core/plot_engine.h"
#include "core/user_error.h"
#include "numeric/integrate.h"
#include "plot/axes3d.h"
#include "plot/colorbar.h"
#include "plot/contour.h"
#include "plot/figure.h"
#include "plot/image.h"
#include "plot/line.h"
#include "plot/polar_axes.h"
#include "plot/surface.h"
#include "plot/text.h"
#include "plot/widgets/figure_canvas.h"
#include "ui/controls.h"
#include "ui/dialogs.h"
#include "ui/long_work.h"
#include "ui/mosaic_expression.h"

namespace veltrano {

namespace {

// Each piece is trimmed before the test for emptiness, so doubled or trailing separators leave no
// entry: "sin(x); ; cos(x);" split at ';' gives two strings.
std::vector<std::string> split_trimmed(const QString& text, QChar sep) {
  std::vector<std::string> out;
  for (const QString& piece : text.split(sep)) {
    const QString t = piece.trimmed();
    if (!t.isEmpty()) out.push_back(t.toStdString());
  }
  return out;
}

// A colour bar whose colours follow the mapping's normalisation. A logarithmic or symmetric-log
// mapping's continuous bar runs over the scale's positions (0 to 1, so the map's colours stand
// evenly), with ticks at round values placed where the scale puts them.
void colorbar_for(plot::Axes& ax, const plot::Artist& mapped, const plot::ColorbarProps& props) {
  const auto* cm = dynamic_cast<const plot::ColorMapped*>(&mapped);
  const plot::ColorMappingPtr m = cm ? cm->color_mapping() : nullptr;
  // Without a mapping, with a linear one, or with explicit colour boundaries, the ordinary bar is
  // used; only continuous non-linear mappings go on to the positions below. `cm` can't be null
  // once `!m` has been ruled out, so the boundaries must be asked last.
  if (!m || m->norm().linear() || !cm->colorbar_boundaries().empty()) {
    plot::colorbar(ax, mapped, props);
    return;
  }
  auto positions = std::make_shared<plot::ColorMapping>(m->cmap().name());
  positions->set_clim(0, 1);
  auto bar = plot::colorbar(ax, positions, props);
  std::vector<double> at;
  std::vector<std::string> texts;
  for (double v : plot::norm_ticks(m->norm(), m->vmin(), m->vmax())) {
    // forward() turns a value into its position along the bar: on a logarithmic scale from 1 to
    // 100, the value 10 lands at 0.5.
    const double t = m->norm().forward(v, m->vmin(), m->vmax());
    // Ticks outside the limits are dropped. The small tolerance keeps an end tick that rounding
    // put just past 0 or 1, clamp then pulls it back, and the negated test rejects NaN as well.
    if (!(t >= -1e-9 && t <= 1 + 1e-9)) continue;
    at.push_back(std::clamp(t, 0.0, 1.0));
    texts.push_back(plot::norm_tick_text(v));
  }
  bar->set_yticks(std::move(at));
  bar->set_yticklabels(std::move(texts));
}

}  // namespace

std::optional<std::vector<CrossSection>> cross_sections_from(const QString& positions, double count,
                                                             double ymin, double ymax) {
  if (!std::isfinite(count)) return std::nullopt;
  const QStringList items = positions.split(QLatin1Char(','));
  // The count is a double: 2.9 asks for two cuts, a count above the list's length takes the whole
  // list, and zero or less never enters the loop, so the result is nullopt.
  const double n = std::min(std::trunc(count), static_cast<double>(items.size()));
  const double span = ymax - ymin;
  std::vector<CrossSection> cuts;
  // The list ends at the first item that isn't a number or has no whole-number part (inf, nan).
  for (int i = 0; i < n; ++i) {
    double p;
    if (!parse_double(items[i].trimmed(), p) || !std::isfinite(p)) break;
    // Every digit of the whole-number part, however large; + 0.0 turns -0 into 0.
    const QString whole = QString::number(std::trunc(p) + 0.0, 'f', 0);
    // A position is a percentage of the span measured from ymin: with y from -10 to 10, 20 gives
    // -10 + 20 * 20 / 100 = -6. The label drops the fraction but the cut keeps it, so 12.5 is cut
    // at 12.5% and labelled 12%. Positions outside 0 to 100 aren't limited and fall beyond the
    // range.
    cuts.emplace_back(ymin + span * p / 100.0, 2.0, "Corte " + whole.toStdString() + "%");
  }
  if (cuts.empty()) return std::nullopt;
  return cuts;
}

namespace {

// The combo boxes' texts and what they stand for.
struct Choice {
  const char* text;
  const char* value;
};
constexpr Choice kColorScales[] = {
    {"Linear", "linear"}, {"Logarítmica", "log"}, {"Simétrica (symlog)", "symlog"}};
constexpr Choice kLineStyles[] = {
    {"Contínua", "-"}, {"Tracejada", "--"}, {"Pontilhada", ":"}, {"Traço-ponto", "-."}};
constexpr Choice kMarkers[] = {{"Nenhum", ""},         {"Círculo (o)", "o"}, {"Quadrado (s)", "s"},
                               {"Triângulo (^)", "^"}, {"Losango (D)", "D"}, {"Cruz (x)", "x"},
                               {"Mais (+)", "+"},      {"Ponto (.)", "."}};

// Matches the combo's trimmed text against the table's captions. A text found nowhere gives an
// empty string, the same value "Nenhum" has in kMarkers, so an empty result has to be read as no
// setting at all.
template <std::size_t N>
std::string choice_of(const Controls& c, const char* name, const Choice (&table)[N]) {
  const QString t = c.qtext(name).trimmed();
  for (const Choice& ch : table)
    if (t == QString::fromUtf8(ch.text)) return ch.value;
  return {};
}

// Markers on every sample would bury a dense curve: about 25 along it.
constexpr int kMarkersPerCurve = 25;

}  // namespace

// Reading carries on past an unusable entry, so the rest of the look is still filled in. `error`
// holds one message: the contour levels are checked first, and a clip message is stored only while
// it is empty, so pass in an empty string.
FigureLook read_figure_look(const Controls& c, std::string& error) {
  FigureLook k;
  k.log_x = c.checked("log_x", false);
  k.log_y = c.checked("log_y", false);
  k.equal_aspect = c.checked("equal_aspect", false);
  if (std::string s = choice_of(c, "color_scale", kColorScales); !s.empty()) k.color_scale = s;
  k.colorbar_label = c.text("colorbar_label");
  k.linestyle = choice_of(c, "line_style", kLineStyles);
  k.marker = choice_of(c, "marker_style", kMarkers);

  const QString levels = c.qtext("contour_levels").trimmed();
  if (!levels.isEmpty()) {
    bool ok = false;
    const int n = levels.toInt(&ok);
    if (ok && n >= 2 && n <= 500)
      k.contour_levels = n;
    else
      error = "Níveis de contorno: '" + levels.toStdString() +
              "' não serve; use um número inteiro de 2 a 500 (vazio: automático).";
  }
  const struct {
    const char* name;
    const char* caption;
    std::optional<double>* out;
  } clips[] = {{"clip_min", "mínimo", &k.clip_min}, {"clip_max", "máximo", &k.clip_max}};
  for (const auto& cl : clips) {
    const QString t = c.qtext(cl.name).trimmed();
    if (t.isEmpty()) continue;
    double v;
    if (parse_double(t, v) && std::isfinite(v))
      *cl.out = v;
    else if (error.empty())
      error = std::string("Recorte do mapa (") + cl.caption + "): '" + t.toStdString() +
              "' não é um número finito (vazio: automático).";
  }
  // Limits typed the wrong way round are exchanged: minimum 8 and maximum 2 become 2 and 8. With
  // only one end set there is nothing to compare.
  if (k.clip_min && k.clip_max && *k.clip_min > *k.clip_max) std::swap(k.clip_min, k.clip_max);
  return k;
}

void apply_axes_look(plot::Axes& ax, const FigureLook& look) {
  const bool polar = dynamic_cast<plot::PolarAxes*>(&ax) != nullptr;
  const bool flat = !polar && ax.name() == "rectilinear";
  if (flat) {
    // The log directions go first, since the aspect below is measured through to_scale() and must
    // see the final scales.
    if (look.log_x && ax.xscale() != plot::Scale::Log) ax.set_xscale("log");
    if (look.log_y && ax.yscale() != plot::Scale::Log) ax.set_yscale("log");
  }
  if (!look.equal_aspect) return;
  if (polar) {
    ax.set_box_aspect(1.0);
  } else if (flat) {
    // One unit of x as long as one of y (in the directions' own units) at the present limits.
    const auto [x0, x1] = ax.get_xlim();
    const auto [y0, y1] = ax.get_ylim();
    const double dx = std::abs(ax.to_scale(x1, true) - ax.to_scale(x0, true));
    const double dy = std::abs(ax.to_scale(y1, false) - ax.to_scale(y0, false));
    // The ratio is height over width: on linear axes with x from -10 to 10 and y from 0 to 5 it is
    // 5 / 20 = 0.25. A zero or non-finite extent leaves the aspect as it was, because no usable
    // ratio exists.
    if (std::isfinite(dx) && std::isfinite(dy) && dx > 0 && dy > 0) ax.set_box_aspect(dy / dx);
  }
}

// Copies the panel's settings into a plain value and touches neither figure nor controls. draw()
// calls it before asking for axes, so the UserError thrown at the end for a bad look entry leaves
// the figure alone.
TheoRequest TheoreticalController::read_request(const Controls& c) const {
  TheoRequest r;
  r.graph_t = c.text("graph_type", "2D");
  r.params = ctx_.plotting.parser.parse_parameters(c.text("params_box", "BOX="));
  r.cmap = c.text("cmap_selector", "viridis");
  r.res = static_cast<int>(std::trunc(c.number("resolution_slider", 200)));
  r.lw = c.number("linewidth_slider", 2.0);
  r.overlay = c.checked("overlay_mode", false);

  // One unreadable range entry resets all four.
  {
    // The loop stops at the first failure, so the rest of `v` may stay uninitialised; it is copied
    // only when all four parsed. Otherwise the request keeps the -10 to 10 that TheoRequest starts
    // with.
    double v[4];
    const char* names[4] = {"xmin", "xmax", "ymin", "ymax"};
    const char* defs[4] = {"-10", "10", "-10", "10"};
    bool ok = true;
    for (int i = 0; i < 4 && ok; ++i)
      ok = parse_double(c.qtext(names[i], QString::fromLatin1(defs[i])), v[i]);
    if (ok) {
      r.xmin = v[0];
      r.xmax = v[1];
      r.ymin = v[2];
      r.ymax = v[3];
    }
  }

  PanelOptions& opt = r.opt;
  opt.alpha_s = c.number("alpha_slider", 0.9);
  opt.alpha_f = c.number("alpha_floor_slider", 0.85);
  opt.azim = c.number("azim_slider", 250);
  opt.elev = c.number("elev_slider", 30);
  opt.style_3d = style_3d_of(c.text("axis_3d_style", "Cubo Completo"));

  const QString colors = c.qtext("curve_colors_entry").trimmed();
  if (!colors.isEmpty()) opt.custom_colors = split_trimmed(colors, QLatin1Char(','));

  // This must follow the reading of the y range, because the percentages are turned into y values
  // here.
  if (c.checked("show_cross_sections", false) && c.has("cross_section_count"))
    opt.cross_secs = cross_sections_from(c.qtext("cross_positions", QStringLiteral("20, 50, 80")),
                                         c.number("cross_section_count", 3), r.ymin, r.ymax);
  opt.show_colorbar = c.checked("show_colorbar", false);
  opt.show_floor = c.checked("show_floor_map", false);
  opt.show_derivative = c.checked("show_derivative_theo", false);
  opt.mosaic_mode = false;

  r.exprs = split_trimmed(c.qtext("expression_entry", QStringLiteral("sin(x)")), QLatin1Char(';'));

  opt.polar_degrees = c.checked("polar_degrees", false);
  std::string look_error;
  opt.look = read_figure_look(c, look_error);
  if (!look_error.empty()) throw UserError(look_error);
  return r;
}

bool TheoreticalController::draw() {
  Controls* cp = ctx_.ws.controls();
  if (!cp) return true;
  const TheoRequest r = read_request(*cp);
  const std::string& graph_t = r.graph_t;
  const PanelOptions& opt = r.opt;

  const AxesKind kind = axes_kind_of(graph_t);
  auto ax = ctx_.axes_for(kind == AxesKind::ThreeD, kind == AxesKind::Polar, r.overlay);

  // The request and the axes are captured by reference, so draw_as_work() has to finish or cancel
  // the drawing before it returns.
  const auto draw_panel = [&] {
    plot_one_panel(ax.get(), graph_t, r.exprs, r.params, r.xmin, r.xmax, r.ymin, r.ymax, r.res,
                   r.lw, r.cmap, opt);
  };
  // Panels over a grid of points can take long: they are drawn as long work, the canvas held
  // meanwhile; curves are drawn at once.
  if (panel_type_samples_grid(graph_t)) {
    if (!ctx_.draw_as_work(QStringLiteral("Desenhando…"), [&](WorkProgress&) { draw_panel(); }))
      return false;
  } else {
    draw_panel();
  }

  if (auto first = ctx_.ws.figure.first_axes()) {
    ctx_.ws.apply_labels(first.get());
    ctx_.ws.apply_style(first.get());
    ctx_.render_annotations(first.get());
  }
  return true;
}

// Draws in a fixed order: the renderer's artists, the look on those artists, then for curves the
// pickers and the derivative, and last the colour bar. Mosaic mode leaves out the derivative,
// which searches the workspace's figure for its twin axes, and the bar.
void TheoreticalController::plot_one_panel(plot::Axes* ax, const std::string& graph_t,
                                           const std::vector<std::string>& exprs,
                                           const ParameterSet& params, double xmin, double xmax,
                                           double ymin, double ymax, int res, double lw,
                                           const std::string& cmap, const PanelOptions& opt) {
  const auto type = graph_type_of(graph_t);
  if (!type) {
    // No renderer for this text (the separator of the box, a typed name): the axes says so
    // rather than standing blank.
    plot::TextProps p;
    p.coords = plot::Coords::AxesFraction;
    p.ha = "center";
    p.va = "center";
    p.fontsize = 12;
    p.color = "gray";
    plot::text(*ax, 0.5, 0.5,
               "Nenhum gráfico para o tipo '" + graph_t + "': escolha um tipo da lista.", p);
    return;
  }
  const GraphRenderer& r = renderer_of(*type);
  const bool degrees = opt.polar_degrees;
  const PanelJob job{ctx_.plotting, *ax,    panel_expressions(r, exprs),
                     params,        xmin,   xmax,
                     ymin,          ymax,   res,
                     r.grid(res),   lw,     cmap,
                     opt,           degrees};
  // Artists already present from an overlaid drawing lie below this index, so the new look doesn't
  // restyle them. It must be taken before the renderer draws.
  const std::size_t first = ax->artists().size();
  const std::shared_ptr<plot::Artist> mapped = r.draw(job);
  // This has to precede the colour bar: colorbar_for() chooses its kind and ticks from the
  // mapping's normalisation and limits, which are settled here.
  apply_panel_look(*ax, first, r.curves, opt.look);

  if (r.curves) {
    // Every curve on the axes, earlier overlaid ones too, can be picked for dragging.
    for (const auto& line : ax->lines()) line->set_picker(8.0);
    if (opt.show_derivative && !opt.mosaic_mode)
      draw_derivative(ax, exprs, params, xmin, xmax, res);
  }
  if (!mapped || !opt.show_colorbar || opt.mosaic_mode || r.colorbar == ColorbarRule::None) return;
  plot::ColorbarProps cb;
  cb.label = opt.look.colorbar_label;
  if (r.colorbar == ColorbarRule::Beside) {
    colorbar_for(*ax, *mapped, cb);
    return;
  }
  // Under the remaining rule the bar is shrunk to half, and a failure to add it is swallowed; in
  // the Beside case above, an exception reaches the caller.
  try {
    cb.shrink = 0.5;
    colorbar_for(*ax, *mapped, cb);
  } catch (const std::exception&) {
    // The surface stays without its bar.
  }
}

namespace {

// The smallest positive value a mapped artist shows, or NaN: the low end of a logarithmic scale
// whose data reach zero or below.
double smallest_positive(const plot::Artist& a) {
  // Images and surfaces are searched through their data, contour sets through their levels; other
  // artists yield NaN. The test v > 0 also drops NaN samples. Data of -1, 0, 0.02 and 5 give 0.02.
  const Eigen::ArrayXXd* z = nullptr;
  if (const auto* img = dynamic_cast<const plot::Image*>(&a)) z = &img->data();
  if (const auto* surf = dynamic_cast<const plot::Surface*>(&a)) z = &surf->zdata();
  double lo = INFINITY;
  if (z) {
    for (Eigen::Index i = 0; i < z->size(); ++i)
      if (const double v = z->data()[i]; v > 0 && v < lo) lo = v;
  } else if (const auto* cs = dynamic_cast<const plot::ContourSet*>(&a)) {
    for (double v : cs->levels())
      if (v > 0 && v < lo) lo = v;
  }
  return std::isfinite(lo) ? lo : NAN;
}

}  // namespace

void TheoreticalController::apply_panel_look(plot::Axes& ax, std::size_t first, bool curves,
                                             const FigureLook& look) {
  const auto& artists = ax.artists();
  std::set<const plot::ColorMapping*> done;  // mappings shared by several artists: once
  for (std::size_t i = first; i < artists.size(); ++i) {
    plot::Artist& a = *artists[i];
    if (curves)
      if (auto* line = dynamic_cast<plot::Line*>(&a)) {
        if (!look.linestyle.empty()) line->set_linestyle(look.linestyle);
        if (!look.marker.empty()) {
          line->set_marker(look.marker);
          // Integer division spaces the markers: 1000 samples mark each 40th one, while 10 samples
          // would give 0 and are raised to 1, marking all of them.
          line->set_markevery(std::max<int>(1, line->xdata().size() / kMarkersPerCurve));
        }
      }
    const auto* cm = dynamic_cast<const plot::ColorMapped*>(&a);
    const plot::ColorMappingPtr m = cm ? cm->color_mapping() : nullptr;
    // A shared mapping would otherwise be clipped and normalised again from limits that the first
    // pass had already changed.
    if (!m || !done.insert(m.get()).second) continue;
    // An end left empty keeps the mapping's present limit. The clip goes before the scale, as the
    // log check and the symlog threshold are both worked out from the clipped limits.
    if (look.clip_min || look.clip_max)
      m->set_clim(look.clip_min.value_or(m->vmin()), look.clip_max.value_or(m->vmax()));
    if (look.color_scale == "log") {
      // A log scale needs a positive low end. When vmin isn't positive it is raised to the
      // smallest positive value: limits 0 to 5 with 0.02 as that value become 0.02 to 5. The
      // negated comparison below throws for a value above vmax and also for NaN, the answer when
      // nothing is positive.
      if (!(m->vmin() > 0)) {
        const double lo = smallest_positive(a);
        if (!(lo <= m->vmax()))
          throw UserError(
              "Escala de cores logarítmica: o mapa não tem valores positivos; "
              "escolha a escala Linear ou Simétrica (symlog).");
        m->set_clim(lo, m->vmax());
      }
      m->set_norm({plot::NormKind::Log, 1});
    } else if (look.color_scale == "symlog") {
      m->set_norm({plot::NormKind::SymLog, plot::default_linthresh(m->vmin(), m->vmax())});
    }
  }
  apply_axes_look(ax, look);
}

// The derivatives are numerical, taken from the samples and not from the expression, so their
// accuracy depends on `res`. They go on a second y axis laid over `ax`.
void TheoreticalController::draw_derivative(plot::Axes* ax, const std::vector<std::string>& exprs,
                                            const ParameterSet& params, double xmin, double xmax,
                                            int res) {
  std::shared_ptr<plot::Axes> twin;
  for (const auto& other : ctx_.ws.figure.axes())
    if (other.get() != ax && other->position() == ax->position()) {
      twin = other;
      break;
    }
  if (!twin) twin = ax->twinx();

  const ArrayXd x = linspace(xmin, xmax, res);
  const Eigen::Index n = x.size();
  twin->clear_lines();
  for (std::size_t i = 0; i < exprs.size(); ++i) {
    const Function1D f = ctx_.plotting.parser.build_1d_function(exprs[i], &params);
    const ArrayXXd y2 = f(Value(x)).real_part();
    // The differences need one value per sample and at least two samples; with fewer, the end
    // formulas would read outside the arrays.
    if (y2.size() != n || n < 2)
      throw UserError("Derivada: a expressão '" + exprs[i] + "' não dá um valor por amostra");
    const ArrayXd y = Eigen::Map<const ArrayXd>(y2.data(), n);
    ArrayXd d(n);
    // One-sided differences serve the two ends, central ones the inside. With x = 0, 1, 2 and y =
    // 0, 1, 4 the result is 1, 2, 3: (1 - 0) / 1, (4 - 0) / 2 and (4 - 1) / 1.
    d[0] = (y[1] - y[0]) / (x[1] - x[0]);
    d[n - 1] = (y[n - 1] - y[n - 2]) / (x[n - 1] - x[n - 2]);
    for (Eigen::Index k = 1; k + 1 < n; ++k) d[k] = (y[k + 1] - y[k - 1]) / (x[k + 1] - x[k - 1]);
    plot::LineProps lp;
    lp.linestyle = ":";
    lp.linewidth = 1.5;
    lp.alpha = 0.75;
    lp.color = PlotEngine::DERIVATIVE_PALETTE[i % PlotEngine::DERIVATIVE_PALETTE.size()];
    plot::plot(*twin, x, d, lp);
  }
  twin->set_ylabel("d/dx", 10);
}

namespace {

// The shortest text that reads back as the same double, always with a decimal point or an
// exponent: -10.0, 0.5, 1e-05, 1e+16.
std::string float_text(double v) {
  if (std::isnan(v)) return "nan";
  if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
  char buf[64];
  // to_chars supplies the shortest exact digits, which are then laid out by exponent: fixed
  // notation from 1e-4 to below 1e16, scientific outside. So -10 arrives as "-1e+01", becomes
  // digits "1" with exponent 1, is padded to "10", gets ".0" and takes its sign back last.
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  const std::string sci(buf, r.ptr);  // [-]d[.ddd]e±XX
  const auto epos = sci.find('e');
  const int exp = std::stoi(sci.substr(epos + 1));
  std::string mant = sci.substr(0, epos);
  const bool neg = !mant.empty() && mant[0] == '-';
  if (neg) mant.erase(0, 1);
  std::string digits;
  for (char ch : mant)
    if (ch != '.') digits += ch;
  std::string out;
  if (exp >= -4 && exp < 16) {
    if (exp < 0) {
      // 0.00012 arrives as 1.2e-04, so exponent -4 puts three zeros between "0." and the digits
      // "12".
      out.assign("0.").append(static_cast<size_t>(-exp - 1), '0').append(digits);
    } else if (static_cast<int>(digits.size()) <= exp + 1) {
      out = digits + std::string(static_cast<size_t>(exp + 1) - digits.size(), '0') + ".0";
    } else {
      out = digits.substr(0, static_cast<size_t>(exp + 1)) + "." +
            digits.substr(static_cast<size_t>(exp + 1));
    }
  } else {
    out = digits.substr(0, 1);
    if (digits.size() > 1) out.append(1, '.').append(digits, 1);
    char e[16];
    std::snprintf(e, sizeof e, "e%c%02d", exp < 0 ? '-' : '+', std::abs(exp));
    out += e;
  }
  if (neg) out.insert(out.begin(), '-');
  return out;
}

}  // namespace

// Works straight from the controls and leaves the figure alone: a dialog shows either the value or
// the error. Unreadable limits are reported here, whereas the drawing falls back to its default
// range.
void TheoreticalController::show_integral() {
  Controls* cp = ctx_.ws.controls();
  if (!cp) return;
  const Controls& c = *cp;
  try {
    const QString entry = c.qtext("expression_entry");
    const std::string expr = entry.section(QLatin1Char(';'), 0, 0).trimmed().toStdString();
    if (expr.empty()) throw UserError("Digite uma expressão de x para integrar.");
    double a, b;
    if (!parse_double(c.qtext("xmin"), a) || !parse_double(c.qtext("xmax"), b))
      throw UserError("Os limites x mín e x máx precisam ser números.");
    const ParameterSet params = ctx_.plotting.parser.parse_parameters(c.text("params_box"));
    const ArrayXd x = linspace(a, b, 2000);
    const Function1D f = ctx_.plotting.parser.build_1d_function(expr, &params);
    const ArrayXXd y2 = f(Value(x)).real_part();
    // The Map below pairs each abscissa with one value, so an expression that yields a single
    // number has to be refused first.
    if (y2.size() != x.size())
      throw UserError("A expressão '" + expr + "' dá um só número em vez de um valor por ponto " +
                      "(ela depende de x?)");
    const double area = numeric::simpson(x, Eigen::Map<const ArrayXd>(y2.data(), y2.size()));
    char value[64];
    std::snprintf(value, sizeof value, "%.6e", area);
    std::string v = value;
    // How printf spells NaN and infinity depends on the C library, so these texts are set by hand.
    if (std::isnan(area))
      v = "nan";
    else if (std::isinf(area))
      v = area > 0 ? "inf" : "-inf";
    ctx_.ws.dialogs.info(ctx_.ws.owner, QStringLiteral("Integral Teórica"),
                         QStringLiteral("∫ f(x) dx  =  ") + QString::fromStdString(v) +
                             QStringLiteral("\n[") + QString::fromStdString(float_text(a)) +
                             QStringLiteral(",  ") + QString::fromStdString(float_text(b)) +
                             QStringLiteral("]"));
  } catch (const std::exception& e) {
    ctx_.ws.dialogs.error(ctx_.ws.owner, QStringLiteral("Erro"),
                          QString::fromStdString(error_text(e)));
  }
}

void TheoreticalController::convert_to_2d_map() {
  Controls* cp = ctx_.ws.controls();
  if (!cp) return;
  // The combo box is changed first because redraw() takes no arguments: the new type reaches the
  // drawing through the controls.
  if (cp->get<QComboBox>("graph_type")) cp->set("graph_type", "Contourf");
  ctx_.redraw();
}

void TheoreticalController::on_view_slider() {
  Controls* cp = ctx_.ws.controls();
  if (!cp || ctx_.ws.work.busy()) return;
  const double elev = cp->number("elev_slider", 30);
  const double azim = cp->number("azim_slider", 250);
  const double alpha_s = cp->number("alpha_slider", 0.9);
  const double alpha_f = cp->number("alpha_floor_slider", 0.85);
  bool any = false;
  // If the rotation came back through on_view_dragged(), the sliders would be rewritten while the
  // user moves one. The flag makes that method return at once, and it must be lowered again after
  // the loop or later drags would be ignored.
  view_syncing_ = true;
  for (const auto& ax : ctx_.ws.figure.axes())
    if (auto* a3 = dynamic_cast<plot::Axes3D*>(ax.get())) {
      ctx_.plotting.rotate_3d(*a3, elev, azim);
      // The opacities too, as the drawing gives them: a mapped surface takes the surface's, the
      // floor map and a plain floor plane the floor's.
      for (const auto& a : a3->artists()) {
        if (auto* surf = dynamic_cast<plot::Surface*>(a.get()))
          surf->set_alpha(surf->color_mapping() ? alpha_s : alpha_f);
        else if (dynamic_cast<plot::PlaneContourf*>(a.get()))
          a->set_alpha(alpha_f);
      }
      any = true;
    }
  view_syncing_ = false;
  if (any) ctx_.ws.canvas.draw();
}

void TheoreticalController::on_view_dragged(plot::Axes3D& ax, double elev, double azim) {
  if (view_syncing_) return;
  Controls* cp = ctx_.ws.controls();
  if (!cp) return;
  Controls& c = *cp;
  // The axes report angles within half a turn; the sliders take the turn nearest to where they
  // stand, so that a drag moves them smoothly.
  auto near_slider = [&c](const char* name, double v) {
    // Adds the whole turns that bring the angle closest to the slider: at 250 with -100 reported,
    // round(350 / 360) is 1 and the result is 260. Without the slider the angle passes unchanged.
    if (auto* sl = c.get<StepSlider>(name)) v += 360 * std::round((sl->value_f() - v) / 360);
    return v;
  };
  // The elevation slider ends at the poles: the drag stops there, so that the sliders (and a
  // saved project) always hold the view on screen.
  const double e = std::clamp(near_slider("elev_slider", elev), -90.0, 90.0);
  double a = near_slider("azim_slider", azim);
  // The nearest turn can lie past the slider's end, so whole turns bring it back: on a slider from
  // 0 to 360 standing at 350, a reported 10 first becomes 370 and then 10 again.
  if (auto* sl = c.get<StepSlider>("azim_slider")) {
    while (a > sl->to()) a -= 360;
    while (a < sl->from()) a += 360;
  }
  // remainder() is 0 when the two elevations differ by whole turns, so the view is set again only
  // if the clamp changed it: with the slider at 80 and 100 reported, `e` is 90 and -10 is left
  // over. The flag keeps view_init() from coming back into this method.
  if (std::remainder(e - elev, 360) != 0) {
    view_syncing_ = true;
    ax.view_init(e, azim);
    view_syncing_ = false;
  }
  c.set("elev_slider", e);
  c.set("azim_slider", a);
}

}  // namespace veltrano
