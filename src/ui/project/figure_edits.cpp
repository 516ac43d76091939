/*
 * Reads the hand-made changes off a figure into a JSON array, one object per axes, and puts them
 * on a figure drawn afresh. capture_figure_edits notes each axes' index and kind, and
 * reapply_figure_edits touches an axes only when both agree. View, legend and curves are then
 * treated apart, so one that does not fit does not hold back the others. Entries that cannot be
 * matched are passed over without an error.
 */
#include "ui/project/figure_edits.h"

#include <QColor>
#include <cmath>

#include "plot/axes.h"
#include "plot/figure.h"
#include "plot/legend.h"
#include "plot/line.h"
#include "plot/types.h"
#include "ui/project_file.h"

namespace veltrano::project {

namespace {

using ojson = nlohmann::ordered_json;
using json = nlohmann::json;

// Curves kept per axes; a figure with more is no figure anyone shifts by hand.
constexpr std::size_t kMaxCurves = 1000;

// Keeps the alpha, which the plain colour name would lose: opaque red becomes "#ffff0000", a form
// that QColor's string constructor in color_of reads back.
std::string hex(const QColor& c) { return c.name(QColor::HexArgb).toStdString(); }

// Empty when the key is missing, is not a string or names no colour; the callers then leave the
// legend's present colour.
std::optional<QColor> color_of(const json& j, const char* key) {
  const auto it = j.find(key);
  if (it == j.end() || !it->is_string()) return std::nullopt;
  const QColor c(QString::fromStdString(it->get<std::string>()));
  return c.isValid() ? std::optional(c) : std::nullopt;
}

// The first and the last finite point of a curve: enough to see a uniform vertical shift.
std::optional<std::pair<Eigen::Index, Eigen::Index>> ends(const Eigen::ArrayXd& y) {
  // For {NaN, 2, NaN, 5, NaN} the result is 1 and 3; a single finite point gives the same index
  // twice. An empty curve, or one without a finite value, ends with a == y.size() and gives
  // nothing.
  Eigen::Index a = 0, b = y.size() - 1;
  while (a < y.size() && !std::isfinite(y[a])) ++a;
  while (b > a && !std::isfinite(y[b])) --b;
  if (a >= y.size()) return std::nullopt;
  return std::pair{a, b};
}

// The legend as the editor left it: removed (null), restyled, or made where the drawing gives
// the axes none.
void reapply_legend(plot::Axes& ax, const json& lj) {
  // Null is an explicit removal. A missing "legend" member never gets here, and the drawing's
  // legend stays.
  if (lj.is_null()) {
    if (ax.get_legend()) ax.remove_legend();
    return;
  }
  if (!lj.is_object()) return;
  std::vector<std::string> texts;
  const auto t = lj.find("texts");
  if (t != lj.end() && t->is_array())
    for (const auto& s : *t) {
      if (texts.size() == kMaxCurves) break;
      // An entry that is not a string still takes its place as an empty text; dropping it would
      // move the later texts onto the wrong curves.
      texts.push_back(s.is_string() ? s.get<std::string>().substr(0, kMaxMemberBytes) : "");
    }
  auto lg = ax.get_legend();
  if (!lg) {
    const auto handles = ax.legend_handles();
    if (handles.empty()) return;
    // One text for each handle: two texts over three handles leave the third empty, and surplus
    // texts are dropped.
    texts.resize(handles.size());
    plot::LegendProps lp;
    lp.picker = 5.0;  // pickable, so the editor opens on it again
    lg = ax.legend(handles, texts, lp);
  } else if (t != lj.end() && t->is_array()) {
    lg->set_texts(texts);
  }
  // From here each property is set only when it is present with the right type, so a partial
  // object leaves the rest of the legend as it was.
  if (const auto v = lj.find("loc"); v != lj.end() && v->is_string()) {
    try {
      lg->set_loc(v->get_ref<const std::string&>());
    } catch (const plot::PlotError&) {
      // A place this version does not know keeps the drawing's.
    }
  }
  if (const auto v = lj.find("fontsize");
      v != lj.end() && v->is_number() && v->get<double>() > 0 && v->get<double>() < 1000)
    lg->set_fontsize(v->get<double>());
  if (const auto c = color_of(lj, "textcolor")) lg->set_textcolor(*c);
  if (const auto c = color_of(lj, "facecolor")) lg->set_facecolor(*c);
  if (const auto c = color_of(lj, "edgecolor")) lg->set_edgecolor(*c);
  if (const auto v = lj.find("frameon"); v != lj.end() && v->is_boolean())
    lg->set_frameon(v->get<bool>());
  if (const auto v = lj.find("shadow"); v != lj.end() && v->is_boolean())
    lg->set_shadow(v->get<bool>());
  if (const auto v = lj.find("framealpha"); v != lj.end() && v->is_number())
    lg->set_framealpha(std::clamp(v->get<double>(), 0.0, 1.0));
  if (const auto v = lj.find("visible"); v != lj.end() && v->is_boolean())
    lg->set_visible(v->get<bool>());
}

}  // namespace

ojson capture_figure_edits(const plot::Figure& fig) {
  ojson axes = ojson::array();
  const auto& all = fig.axes();
  for (std::size_t i = 0; i < all.size(); ++i) {
    const plot::Axes& ax = *all[i];
    ojson a = {{"index", i}, {"kind", ax.name()}};
    // The view as panned or zoomed (plain axes only: the others neither zoom nor keep limits).
    if (ax.name() == "rectilinear") {
      const auto [x0, x1] = ax.get_xlim();
      const auto [y0, y1] = ax.get_ylim();
      if (std::isfinite(x0) && std::isfinite(x1) && std::isfinite(y0) && std::isfinite(y1))
        a["view"] = {x0, x1, y0, y1};
    }
    if (const auto lg = ax.get_legend()) {
      a["legend"] = {{"texts", lg->texts()},
                     {"loc", lg->loc_name()},
                     {"fontsize", lg->fontsize()},
                     {"textcolor", hex(lg->textcolor())},
                     {"facecolor", hex(lg->facecolor())},
                     {"edgecolor", hex(lg->edgecolor())},
                     {"frameon", lg->frameon()},
                     {"shadow", lg->shadow()},
                     {"framealpha", lg->framealpha()},
                     {"visible", lg->visible()}};
    } else {
      // Written as null, not left out, so that reapply_legend removes the legend a new drawing
      // would bring back.
      a["legend"] = nullptr;
    }
    ojson curves = ojson::array();
    for (const auto& l : ax.lines()) {
      if (curves.size() == kMaxCurves) break;
      const auto& y = l->ydata();
      const auto e = ends(y);
      // The null keeps the array in step with the lines: curve k is matched to line k by position
      // alone.
      if (!e) {
        curves.push_back(nullptr);
        continue;
      }
      // Point count, index and value of the first finite point, then index and value of the last;
      // reapply_figure_edits reads the five by position.
      curves.push_back({y.size(), e->first, y[e->first], e->second, y[e->second]});
    }
    a["curves"] = std::move(curves);
    axes.push_back(std::move(a));
  }
  return axes;
}

void reapply_figure_edits(plot::Figure& fig, const json& edits) {
  if (!edits.is_array()) return;
  const auto& all = fig.axes();
  for (const auto& a : edits) {
    if (!a.is_object()) continue;
    const auto index = a.find("index");
    const auto kind = a.find("kind");
    // Accepts only an index stored as an unsigned integer, which rules out negative and fractional
    // ones before the conversion.
    if (index == a.end() || !index->is_number_unsigned() || kind == a.end() || !kind->is_string())
      continue;
    const auto i = index->get<std::size_t>();
    if (i >= all.size() || all[i]->name() != kind->get_ref<const std::string&>()) continue;
    plot::Axes& ax = *all[i];
    if (const auto v = a.find("view"); v != a.end() && v->is_array() && v->size() == 4 &&
                                       ax.name() == "rectilinear") {
      double l[4];
      bool ok = true;
      for (int k = 0; k < 4; ++k) {
        ok = ok && (*v)[k].is_number() && std::isfinite((*v)[k].get<double>());
        if (ok) l[k] = (*v)[k].get<double>();
      }
      // Equal limits would leave a view of no width or height, so the drawing's view is kept. One
      // bad number also drops all four.
      if (ok && l[0] != l[1] && l[2] != l[3]) {
        if (ax.get_xlim() != std::pair{l[0], l[1]}) ax.set_xlim(l[0], l[1]);
        if (ax.get_ylim() != std::pair{l[2], l[3]}) ax.set_ylim(l[2], l[3]);
      }
    }
    if (const auto lj = a.find("legend"); lj != a.end()) reapply_legend(ax, *lj);
    const auto cj = a.find("curves");
    if (cj == a.end() || !cj->is_array()) continue;
    const auto lines = ax.lines();
    for (std::size_t k = 0; k < lines.size() && k < cj->size(); ++k) {
      const auto& c = (*cj)[k];
      if (!c.is_array() || c.size() != 5) continue;
      bool numbers = true;
      for (const auto& v : c) numbers = numbers && v.is_number();
      if (!numbers) continue;
      const auto& y = lines[k]->ydata();
      const auto e = ends(y);
      // The two curves are comparable only with the same length and with finite points starting
      // and ending at the same places. The counts come back as JSON numbers, hence the comparison
      // as doubles.
      if (!e || c[0].get<double>() != static_cast<double>(y.size()) ||
          c[1].get<double>() != static_cast<double>(e->first) ||
          c[3].get<double>() != static_cast<double>(e->second))
        continue;
      // Stored ends 3 and 7 against drawn ends 1 and 5 give dy = dy_last = 2, and the curve moves
      // up by 2. Stored ends 3 and 8 give 2 and 3; their difference of 1 is far over the tolerance
      // of 1e-9 * (2 + 5), so the curve stays. The tolerance grows with the values because the
      // rounding of the subtraction does.
      const double dy = c[2].get<double>() - y[e->first];
      const double dy_last = c[4].get<double>() - y[e->second];
      // Only a shift of the whole curve; anything else is another curve.
      if (dy == 0 || !std::isfinite(dy) ||
          std::abs(dy_last - dy) > 1e-9 * (std::abs(dy) + std::abs(y[e->second])))
        continue;
      lines[k]->set_ydata(y + dy);
    }
  }
}

}  // namespace veltrano::project
