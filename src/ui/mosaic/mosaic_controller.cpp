#include "ui/mosaic/mosaic_controller.h"

#include <QString>
#include <algorithm>
#include <cmath>
#include <exception>
#include <mutex>

#include "core/experimental_engine.h"
#include "core/user_error.h"
#include "numeric/cancel.h"
#include "numeric/parallel.h"
#include "plot/axes3d.h"
#include "plot/figure.h"
#include "plot/line.h"
#include "plot/polar_axes.h"
#include "plot/render.h"
#include "plot/text.h"
#include "plot/ticker.h"
#include "plot/widgets/figure_canvas.h"
#include "ui/controls.h"
#include "ui/dialogs.h"
#include "ui/long_work.h"
#include "ui/theoretical/theoretical_controller.h"

namespace veltrano {

namespace {

// Reads the named entries as numbers; false (and `out` untouched) when any one is not a number.
template <std::size_t N>
bool read_all(const Controls& c, const char* const (&names)[N], double (&out)[N]) {
  double v[N];
  for (std::size_t i = 0; i < N; ++i)
    if (!parse_double(c.qtext(names[i]), v[i])) return false;
  std::copy(v, v + N, out);
  return true;
}

// The shared values of every panel, read once per drawing.
void read_panel_values(const Controls& c, MosaicRequest& v) {
  v.res = static_cast<int>(std::trunc(c.number("resolution_slider", 200)));
  v.lw = c.number("linewidth_slider", 2.0);
  v.cmap = c.text("cmap_selector", "viridis");
  v.opt.alpha_s = c.number("alpha_slider", 0.9);
  v.opt.alpha_f = c.number("alpha_floor_slider", 0.85);
  v.opt.azim = c.number("azim_slider", 250);
  v.opt.elev = c.number("elev_slider", 30);
  v.opt.style_3d = style_3d_of(c.text("axis_3d_style", "Cubo Completo"));
  // No colour bar, derivative axis, floor map, cuts or custom colours in a panel.
  v.opt.mosaic_mode = true;
  v.opt.polar_degrees = c.checked("polar_degrees", false);
  v.opt.look = read_figure_look(c, v.look_error);
  v.font = static_cast<int>(std::trunc(c.number("font_size_slider", 11)));
}

// The message broken at blanks into lines of about `width` characters, so that it stays inside
// a narrow panel.
std::string wrapped(const std::string& message, int width) {
  QString out;
  int len = 0;
  for (const QString& word : QString::fromStdString(message).split(QLatin1Char(' '))) {
    if (len > 0 && len + 1 + word.size() > width) {
      out += QLatin1Char('\n');
      len = 0;
    } else if (len > 0) {
      out += QLatin1Char(' ');
      ++len;
    }
    out += word;
    len += static_cast<int>(word.size());
  }
  return out.toStdString();
}

// The panel's failure in red at its centre.
void show_panel_error(plot::Axes& ax, const std::string& message) {
  plot::TextProps p;
  p.fontsize = 8;
  p.color = "red";
  p.ha = "center";
  p.va = "center";
  p.coords = plot::Coords::AxesFraction;
  plot::BoxProps box;
  box.facecolor = "white";
  box.alpha = 0.85;
  p.bbox = box;
  // About 0.6 em per character at 8 points.
  const double char_px = 0.6 * p.fontsize * ax.figure()->dpi() / 72.0;
  const int width = std::max(20, static_cast<int>(ax.rect_pixels().width() * 0.95 / char_px));
  plot::text(ax, 0.5, 0.5, "Erro:\n" + wrapped(message, width), p);
}

std::string failure_text(const std::exception_ptr& e) {
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& ex) {
    return error_text(ex);
  } catch (...) {
    return "falha desconhecida";
  }
}


// Polar and 3D panels carry numbers on every side of their box: in a crowded grid the title and
// the numbers of one panel would run over its neighbours. Sizes follow the panel: smaller tick
// numbers, fewer of them, a smaller title, and none of them where even that does not fit.
void fit_to_panel(plot::Axes& ax, const std::string& title, int font, double ticks) {
  auto* ax3 = dynamic_cast<plot::Axes3D*>(&ax);
  auto* pol = dynamic_cast<plot::PolarAxes*>(&ax);
  if (!ax3 && !pol) return;
  const plot::Figure& fig = *ax.figure();
  const double dpi = fig.dpi();
  const QSizeF px = fig.pixel_sizef();
  const QRectF pos = ax.position();
  const double w = pos.width() * px.width() * 72 / dpi, h = pos.height() * px.height() * 72 / dpi;
  const double side = std::min(w, h);
  // The mosaic's gaps between panels, as fractions of a panel (hspace, wspace); a polar disc in
  // a tall cell leaves the rest of the cell free too.
  const double gap_h = 0.45 * h + (pol ? std::max(0.0, h - w) : 0.0);
  const double gap_w = 0.35 * w;
  constexpr double kTicks = 5, kTitle = 6;  // smallest readable sizes, in points

  // Numbers: one row of them below a panel and (polar) one above the next one share a gap
  // with the title. Numbers shrink first, down to where the title is no smaller than they are.
  const double num_rows = pol ? 2 : 1;
  const double num_pad = 5.5;  // tick pad and the circle's clearance, in points
  auto numbers_h = [&](double size) { return num_rows * (num_pad + 1.2 * size); };
  const QString q = QString::fromStdString(title);
  const double w_unit =
      title.empty() ? 0 : plot::text_width(plot::make_font({"", 1, true}, 72), q, 72);
  auto title_size = [&](double numbers_room) {
    double f = std::min<double>(font, (gap_h - numbers_room - 5) / 1.2);
    if (w_unit > 0) f = std::min(f, (w + gap_w * 0.8) / w_unit);
    return f;
  };
  double t = std::min(ticks, side / 12);
  double f = title_size(numbers_h(t));
  while (t > kTicks && f < t) {
    t = std::max(kTicks, t - 0.5);
    f = title_size(numbers_h(t));
  }
  const bool numbers = t >= kTicks && numbers_h(t) < 0.8 * gap_h && (title.empty() || f >= kTitle);
  if (!numbers) f = title_size(0);
  if (!title.empty()) {
    if (f < kTitle)
      ax.set_title("", font, 5);
    else if (f < font)
      ax.title().fontsize = std::floor(f * 2) / 2;
  }

  const auto hide = [](plot::AxisStyle& a) { a.labels_visible = false; };
  if (!numbers) {
    hide(ax.xaxis());
    hide(ax.yaxis());
    if (ax3) hide(ax3->zaxis());
    return;
  }
  ax.tick_params(std::nullopt, t);
  if (ax3) {
    ax3->zaxis().labelsize = t;
    return;
  }
  // Polar: angle numbers around the circle need about three ems each; radius numbers along
  // their ray about two.
  const double r = side / 2;
  if (2 * M_PI * r / 8 < 3 * t) {
    if (2 * M_PI * r / 4 >= 3 * t)
      pol->set_thetagrids({0, 90, 180, 270});
    else
      hide(ax.xaxis());
  }
  const int n = static_cast<int>(r / (2.2 * t));
  if (n < 4) {
    if (n < 1) {
      hide(ax.yaxis());
    } else {
      const auto [lo, hi] = pol->get_rlim();
      ax.yaxis().fixed_ticks = plot::nice_ticks(std::min(lo, hi), std::max(lo, hi), n);
    }
  }
}

}  // namespace

void MosaicController::draw_command(const Controls& c, const QString& text) {
  const ParameterSet shared = ctx_.parser.parse_parameters(c.text("params_box"));
  auto parsed = parse_mosaic_command(text, c.text("graph_type", "2D"), shared, ctx_.parser);
  if (auto* err = std::get_if<MosaicSyntaxError>(&parsed)) {
    ctx_.dialogs.error(ctx_.owner, QStringLiteral("Erro de Sintaxe"), err->message);
    return;
  }
  MosaicRequest r;
  r.grid = std::move(std::get<MosaicGrid>(parsed));
  {
    static const char* const names[4] = {"xmin", "xmax", "ymin", "ymax"};
    double v[4];
    if (read_all(c, names, v)) {
      r.xmin = v[0];
      r.xmax = v[1];
      r.ymin = v[2];
      r.ymax = v[3];
    }
  }
  read_panel_values(c, r);
  if (ctx_.env == Environment::Experimental) r.x_col = c.text("col_x_selector");
  draw(r);
}

void MosaicController::draw_section(const Controls& c) {
  if (!c.has("mosaic_rows") || !c.has("mosaic_expressions")) {
    ctx_.dialogs.warning(ctx_.owner, QStringLiteral("Aviso"),
                         QStringLiteral("Expanda a seção Mosaico na aba Gráfico primeiro."));
    return;
  }
  GridBuilderTexts in;
  in.rows = c.qtext("mosaic_rows");
  in.cols = c.qtext("mosaic_cols");
  in.panels = c.qtext("mosaic_expressions");
  in.titles = c.qtext("mosaic_titles");
  in.shared_params = c.qtext("mosaic_params");
  if (ctx_.env == Environment::Theoretical) {
    in.main_expr = c.qtext("expression_entry");
    in.default_type = c.text("graph_type", "2D");
  } else {
    // The experimental panel has no expression entry: a panel names the selected Y column.
    in.main_expr = c.qtext("col_y_selector").trimmed();
    if (in.main_expr.isEmpty()) in.main_expr = QStringLiteral("dados");
    in.default_type = "2D";
  }
  auto built = build_grid_panels(in, ctx_.parser);
  if (auto* why = std::get_if<QString>(&built)) {
    ctx_.dialogs.warning(ctx_.owner, QStringLiteral("Aviso"), *why);
    return;
  }

  MosaicRequest r;
  r.grid = std::move(std::get<MosaicGrid>(built));
  {
    static const char* const own[2] = {"mosaic_xmin", "mosaic_xmax"};
    static const char* const tab_x[2] = {"xmin", "xmax"};
    static const char* const tab_y[2] = {"ymin", "ymax"};
    double v[2];
    if (read_all(c, own, v) || read_all(c, tab_x, v)) {
      r.xmin = v[0];
      r.xmax = v[1];
    }
    if (read_all(c, tab_y, v)) {
      r.ymin = v[0];
      r.ymax = v[1];
    }
  }
  r.share_x = c.checked("mosaic_share_x", false);
  r.share_y = c.checked("mosaic_share_y", false);
  r.title_failed = true;
  read_panel_values(c, r);
  if (ctx_.env == Environment::Experimental) r.x_col = c.text("col_x_selector");
  draw(r);
}

void MosaicController::draw(const MosaicRequest& r) {
  if (!r.look_error.empty()) {
    ctx_.dialogs.error(ctx_.owner, QStringLiteral("Erro na Plotagem"),
                       QString::fromStdString(r.look_error));
    return;
  }
  const MosaicGrid& grid = r.grid;
  plot::Figure& figure = ctx_.figure;
  figure.clear();
  // Each mosaic starts anew: earlier text boxes and arrows are forgotten.
  ctx_.forget_annotations();
  std::vector<std::shared_ptr<plot::Axes>> axes;
  const bool mixed = mosaic_is_mixed(grid.panels);
  if (!mixed) {
    plot::SubplotsOptions so;
    so.sharex = r.share_x;
    so.sharey = r.share_y;
    so.hspace = 0.45;
    so.wspace = 0.35;
    axes = figure.subplots(grid.rows, grid.cols, so);
  } else {
    figure.subplots_adjust(std::nullopt, std::nullopt, std::nullopt, std::nullopt, 0.35, 0.45);
    for (int i = 0; i < grid.rows * grid.cols; ++i) {
      const std::string& t = grid.panels[i].graph_t;
      if (is_3d_panel_type(t))
        axes.push_back(figure.add_subplot<plot::Axes3D>(grid.rows, grid.cols, i + 1));
      else if (is_polar_panel_type(t))
        axes.push_back(figure.add_subplot<plot::PolarAxes>(grid.rows, grid.cols, i + 1));
      else
        axes.push_back(figure.add_subplot(grid.rows, grid.cols, i + 1));
    }
  }

  // In the experimental environment a 2D panel that names a column of the loaded data draws
  // that column against the selected X column.
  const ExperimentalEngine* eng =
      ctx_.env == Environment::Experimental && ctx_.data ? ctx_.data() : nullptr;
  const DataTable* data = eng && eng->df() ? &*eng->df() : nullptr;
  auto data_column = [&](const PanelSpec& p) {
    if (!data || p.exprs.size() != 1 || p.graph_t != "2D") return false;
    return std::find(data->names.begin(), data->names.end(), p.exprs[0]) != data->names.end();
  };

  const std::size_t n = axes.size();
  std::vector<std::exception_ptr> failed(n);
  auto draw_panel = [&](std::size_t i) {
    const PanelSpec& p = grid.panels[i];
    try {
      if (data_column(p)) {
        auto [x, y] = eng->get_data_xy(r.x_col, p.exprs[0]);
        plot::LineProps lp;
        lp.color = "#2980b9";
        lp.linewidth = r.lw;
        lp.label = p.exprs[0];
        lp.picker = 8.0;
        plot::plot(*axes[i], std::move(x), std::move(y), lp);
        return;
      }
      ctx_.draw_panel(*axes[i], p, r);
    } catch (...) {
      failed[i] = std::current_exception();
    }
  };

  // Panels over a grid of points (maps, contours, surfaces, fields) are drawn side by side on
  // the pool: each renderer draws only on its own axes. Curves cost less than a thread and axes
  // that share a direction share its limits, so those are drawn one after another. The outcome
  // is the same as drawing one panel after the other. All of it is long work: the window shows
  // its progress and a cancel clears the figure.
  std::vector<std::size_t> here, side;
  for (std::size_t i = 0; i < n; ++i)
    (!r.share_x && !r.share_y && panel_type_samples_grid(grid.panels[i].graph_t) ? side : here)
        .push_back(i);
  const bool drawn =
      ctx_.draw_as_work(QStringLiteral("Desenhando o mosaico…"), [&](WorkProgress& progress) {
        std::mutex m;
        int finished = 0;
        const int total = static_cast<int>(n);
        auto one = [&](std::size_t i) {
          if (numeric::cancel_requested()) return;
          draw_panel(i);
          std::lock_guard l(m);
          progress.step(++finished, total);
        };
        for (std::size_t i : here) one(i);
        numeric::parallel_indices(side.size(), [&](std::size_t k) { one(side[k]); });
      });
  if (!drawn) return;

  for (std::size_t i = 0; i < n; ++i) {
    plot::Axes& ax = *axes[i];
    const std::string& title = grid.panels[i].title;
    try {
      if (failed[i]) std::rethrow_exception(failed[i]);
      ax.set_title(title, r.font, 5);
      ax.title().bold = true;
      const double ticks = std::max(7, r.font - 3);
      ax.tick_params(std::nullopt, ticks);
      if (auto* ax3 = dynamic_cast<plot::Axes3D*>(&ax)) ax3->zaxis().labelsize = ticks;
      // Again once every panel is drawn: shared directions have their final limits now.
      apply_axes_look(ax, r.opt.look);
      fit_to_panel(ax, title, r.font, ticks);
    } catch (...) {
      show_panel_error(ax, failure_text(std::current_exception()));
      if (r.title_failed) {
        ax.set_title(title, r.font, 5);
        ax.title().bold = false;
      }
    }
  }
  ctx_.canvas.draw();
}

}  // namespace veltrano
