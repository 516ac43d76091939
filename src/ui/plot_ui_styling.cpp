// Styling of an axes after a drawing routine has drawn on it: labels first, then the style.

#include <cmath>

#include "plot/art3d.h"
#include "plot/axes3d.h"
#include "plot/colorbar.h"
#include "plot/figure.h"
#include "plot/polar_axes.h"
#include "ui/plot_ui.h"
#include "ui/sidebar_ui.h"
#include "ui/theoretical/theoretical_controller.h"

namespace veltrano {

namespace {

bool is_3d(const plot::Axes* ax) { return dynamic_cast<const plot::Axes3D*>(ax) != nullptr; }
bool is_polar(const plot::Axes* ax) { return dynamic_cast<const plot::PolarAxes*>(ax) != nullptr; }

plot::GridProps grid_of(const std::string& style, double alpha, const std::string& color) {
  plot::GridProps g;
  g.linestyle.assign(style);
  g.alpha = alpha;
  g.color.assign(color);
  return g;
}

int font_size(const Controls& c) {
  return static_cast<int>(std::trunc(c.number("font_size_slider", 14)));
}

}  // namespace

void PlotUI::_apply_labels(plot::Axes* ax, const SidebarUI* s) {
  if (!ax || !s) return;
  const Controls& c = s->controls();
  const int F = font_size(c);
  if (c.has("title_entry")) ax->set_title(c.text("title_entry"), F + 2, 10);
  if (is_polar(ax)) return;
  if (c.has("xlabel_entry")) ax->set_xlabel(c.text("xlabel_entry"), F);
  if (c.has("ylabel_entry")) ax->set_ylabel(c.text("ylabel_entry"), F);
  if (auto* a3 = dynamic_cast<plot::Axes3D*>(ax); a3 && c.has("zlabel_entry"))
    a3->set_zlabel(c.text("zlabel_entry"), F);
}

void PlotUI::apply_style(plot::Axes* ax, const SidebarUI* s) {
  if (!ax || !s) return;
  const Controls& c = s->controls();
  const int F = font_size(c);
  const bool dark = c.checked("dark_mode", false);
  const std::string fg = dark ? "white" : "black";
  const std::string bg = dark ? "#1a1a2e" : "white";
  const QColor fgc(QString::fromStdString(fg)), bgc(QString::fromStdString(bg));

  auto* a3 = dynamic_cast<plot::Axes3D*>(ax);
  // Ticks and tick numbers.
  std::vector<plot::AxisStyle*> axes_styles = {&ax->xaxis(), &ax->yaxis()};
  if (a3) axes_styles.push_back(&a3->zaxis());
  for (plot::AxisStyle* a : axes_styles) {
    a->tick_color = fgc;
    a->label_color = fgc;
    a->labelsize = F - 2;
  }
  // Every text of the axes reads on its background: title and axis labels too.
  ax->title().color = fgc;
  ax->xlabel().color = fgc;
  ax->ylabel().color = fgc;
  if (a3) a3->zlabel().color = fgc;
  // Free texts and lines of the drawing in plain black or white (the floor captions and arrows
  // of a 3D style) follow too; texts in boxes (the note) keep their colours.
  for (const auto& a : ax->artists()) {
    plot::Text* t = dynamic_cast<plot::Text*>(a.get());
    if (auto* t3 = dynamic_cast<plot::Text3D*>(a.get())) t = &t3->text();
    if (t && !t->bbox() && (t->color() == QColor(Qt::black) || t->color() == QColor(Qt::white)))
      t->set_color(fgc);
    if (auto* l3 = dynamic_cast<plot::Line3D*>(a.get());
        l3 && (l3->line().color() == QColor(Qt::black) || l3->line().color() == QColor(Qt::white)))
      l3->line().set_color(fgc);
  }
  // The colour bars and the derivative axis beside these axes take the same colours.
  if (plot::Figure* fig = ax->figure())
    for (const auto& other : fig->axes()) {
      auto* bar = dynamic_cast<plot::ColorbarAxes*>(other.get());
      const bool twin = other.get() != ax && other->position() == ax->position();
      if (!twin && !(bar && bar->parent_axes() == ax)) continue;
      for (plot::AxisStyle* a : {&other->xaxis(), &other->yaxis()}) {
        a->tick_color = fgc;
        a->label_color = fgc;
      }
      other->ylabel().color = fgc;
      if (twin) other->set_facecolor(QColor(0, 0, 0, 0));
      for (auto side : {plot::Side::Top, plot::Side::Bottom, plot::Side::Left, plot::Side::Right})
        other->spine(side).color = fgc;
    }

  // Frame lines.
  if (!is_3d(ax)) {
    for (auto side : {plot::Side::Top, plot::Side::Bottom, plot::Side::Left, plot::Side::Right})
      ax->spine(side).color = fgc;
    if (!is_polar(ax) && c.has("box_style") && !c.checked("box_style", false)) {
      ax->spine(plot::Side::Top).visible = false;
      ax->spine(plot::Side::Right).visible = false;
    }
  }

  // Backgrounds (on 3D axes the panes as well).
  ax->set_facecolor(bgc);
  if (a3) a3->set_pane_color(dark ? QColor(QStringLiteral("#2a2a40")) : QColor(242, 242, 242));
  if (plot::Figure* fig = ax->figure()) fig->set_facecolor(bgc);

  // Grid.
  if (c.checked("show_grid", false))
    ax->grid(true, grid_of("--", 0.5, fg));
  else if (is_polar(ax))
    ax->grid(true, grid_of(":", 0.4, fg));

  // Legend, from the labelled artists that can stand in one (a text can't).
  if (!ax->legend_handles().empty()) {
    plot::LegendProps lp;
    lp.loc = c.text("legend_position", "best");
    lp.fontsize = c.has("legend_fontsize_slider")
                      ? std::trunc(c.number("legend_fontsize_slider", F - 2))
                      : F - 2;
    lp.frameon = c.checked("legend_frame_cb", true);
    lp.shadow = c.checked("legend_shadow_cb", false);
    lp.facecolor = bg;
    lp.textcolor = fg;
    lp.edgecolor = fg;
    lp.picker = 5.0;
    auto legend = ax->legend(lp);
    legend->set_visible(c.checked("show_legend", true));
  }

  // Fixed axis window; an unreadable entry ends this step.
  if (c.checked("fix_axis_window", false) && !is_3d(ax) && !is_polar(ax)) {
    double lo, hi;
    if (parse_double(c.qtext("xmin"), lo) && parse_double(c.qtext("xmax"), hi)) {
      try {
        ax->set_xlim(lo, hi);
        if (parse_double(c.qtext("ymin"), lo) && parse_double(c.qtext("ymax"), hi))
          ax->set_ylim(lo, hi);
      } catch (const std::exception&) {
      }
    }
  }

  // Tick numbers hidden on request (the tick marks stay).
  if (!is_polar(ax)) {
    if (c.has("show_x_labels") && !c.checked("show_x_labels", true))
      ax->xaxis().labels_visible = false;
    if (c.has("show_y_labels") && !c.checked("show_y_labels", true))
      ax->yaxis().labels_visible = false;
  }
  if (a3 && c.has("show_z_labels") && !c.checked("show_z_labels", true))
    a3->zaxis().labels_visible = false;

  // Log directions and the equal aspect last, over the limits the steps above set (an
  // unreadable map entry concerns the drawing, which has said so).
  std::string look_error;
  try {
    apply_axes_look(*ax, read_figure_look(c, look_error));
  } catch (const std::exception&) {
    // Limits a logarithmic direction refuses (a fixed window below zero) keep it linear.
  }
}

}  // namespace veltrano
