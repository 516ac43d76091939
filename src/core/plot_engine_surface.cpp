// The surface renderer of the theoretical 3D type and its view.

#include <algorithm>
#include <cmath>

#include "core/plot_engine.h"
#include "core/plot_engine_grid.h"
#include "plot/art3d.h"
#include "plot/axes3d.h"
#include "plot/contour.h"
#include "plot/surface.h"

namespace veltrano {

// Evaluates an expression over a grid and draws it as a coloured surface, with optional floor map
// and cut lines. Evaluation and the finite-range check come first, so a refused expression leaves
// the axes untouched. One colour mapping, limited to the finite range, is shared by surface and
// floor map, so equal values have equal colours on both. The Wigner style then builds its own
// floor, arrows and limits, while the other styles keep the axes box; cuts and the note box follow
// for every style.
const std::vector<std::string> PlotEngine::CUT_PALETTE = {"#c0392b", "#2c3e50", "#8e44ad",
                                                          "#27ae60", "#e67e22"};

namespace {

// The arrow of one axis on the floor: shaft, head and caption.
void floor_arrow(plot::Axes3D& ax, double x0, double y0, double x1, double y1, double z, double tx,
                 double ty, const std::string& caption) {
  plot::LineProps shaft;
  shaft.color = "black";
  shaft.linewidth = 1.5;
  shaft.zorder = 0;
  // The maps only point into the temporary arrays, which live until this call ends; a map kept in
  // a variable would outlive its data.
  plot::plot3d(ax, ArrayXd::Map(std::array{x0, x1}.data(), 2),
               ArrayXd::Map(std::array{y0, y1}.data(), 2), ArrayXd::Constant(2, z), shaft);
  // The head is a one-point line at the tip, so only its marker shows; copying the shaft keeps
  // colour and order the same.
  plot::LineProps head = shaft;
  head.marker.assign(1, '>');
  head.markersize = 7;
  plot::plot3d(ax, ArrayXd::Constant(1, x1), ArrayXd::Constant(1, y1), ArrayXd::Constant(1, z),
               head);
  plot::TextProps t;
  t.color = "black";
  t.fontsize = 18;
  t.ha = "center";
  t.va = "center";
  t.zorder = 0;
  plot::text3d(ax, tx, ty, z, caption, t);
}

}  // namespace

std::shared_ptr<plot::Surface> PlotEngine::plot_surface_3d_advanced(
    plot::Axes3D& ax, const std::string& expr, double xmin, double xmax, double ymin, double ymax,
    int res, const ParameterSet& params, const std::string& cmap, double alpha_surface,
    double alpha_floor, bool floor_projection,
    const std::optional<std::vector<CrossSection>>& cross_secs, Style3D style_3d) const {
  const Grid2D g = evaluate_grid(parser, expr, xmin, xmax, ymin, ymax, res, params);
  // Holes where Z is not finite; the colours and limits come from the finite values.
  const auto [z_min, z_max] = finite_range(g.Z, expr);
  auto mapping = std::make_shared<plot::SurfaceMapping>(cmap);
  mapping->set_clim(z_min, z_max);

  std::shared_ptr<plot::Surface> surf;
  if (style_3d == Style3D::Wigner) {
    // A 20 × 20 flat sheet laid out like the main grid: x varies along the columns, y along the
    // rows.
    const ArrayXd fx = linspace(xmin, xmax, 20), fy = linspace(ymin, ymax, 20);
    plot::SurfaceProps plane;
    plane.color = "whitesmoke";
    plane.rstride = plane.cstride = 1;
    plane.alpha = alpha_floor;
    plane.zorder = 1;
    plot::plot_surface(ax, fx.transpose().replicate(20, 1), fy.replicate(1, 20),
                       ArrayXXd::Constant(20, 20, z_min), plane);

    plot::PlaneContourProps floor;
    // The map lies at the same height as the plane, so its higher zorder is what puts it on top.
    floor.offset = z_min;
    floor.levels = plot::contour_levels(z_min, z_max, 15, true);
    floor.mapping = mapping;
    floor.alpha = alpha_floor;
    floor.zorder = 2;
    plot::contourf_on_plane(ax, g.X, g.Y, g.Z, floor);

    plot::SurfaceProps sp;
    sp.mapping = mapping;
    // Thins fine grids: res 250 draws every 2nd row and column, while res 80 would give 0 and is
    // raised to 1.
    sp.rstride = sp.cstride = std::max(1, res / 100);
    sp.alpha = alpha_surface;
    sp.antialiased = true;
    sp.zorder = 4;
    surf = plot::plot_surface(ax, g.X, g.Y, g.Z, sp);

    ax.set_box_visible(false);
    ax.set_panes_visible(false);
    ax.set_ticks_visible(false);
    ax.zaxis().labels_visible = false;
    ax.xaxis().labels_visible = false;
    ax.yaxis().labels_visible = false;
    ax.grid(false);
    ax.set_axis_labels_visible(false);

    // Carries the arrow past the data on either side of zero: an xmax of 4 gives 5, and -5 gives
    // -4, where a factor of 1.25 would fall short at -6.25.
    const double ext_x = xmax > 0 ? 1.25 * xmax : 0.8 * xmax;
    const double ext_y = ymax > 0 ? 1.25 * ymax : 0.8 * ymax;
    // The x arrow runs along y = 0 and the y arrow along x = 0. Captions come from the text
    // parameters _xlabel and _ylabel, with plain letters when these are absent.
    floor_arrow(ax, xmin, 0, ext_x, 0, z_min, 1.12 * ext_x, 0,
                params.text("_xlabel").value_or("x"));
    floor_arrow(ax, 0, ymin, 0, ext_y, z_min, 0, 1.15 * ext_y,
                params.text("_ylabel").value_or("y"));
    ax.set_xlim(xmin, 1.1 * ext_x);
    ax.set_ylim(ymin, 1.1 * ext_y);
    // A constant surface has z_min equal to z_max, which would make an empty range, so the limits
    // are then left alone.
    if (z_max > z_min) ax.set_zlim(z_min, z_max);
  } else {
    plot::SurfaceProps sp;
    sp.mapping = mapping;
    sp.alpha = alpha_surface;
    sp.antialiased = false;
    sp.linewidth = 0;
    surf = plot::plot_surface(ax, g.X, g.Y, g.Z, sp);
    if (floor_projection && style_3d != Style3D::Invisible) {
      // The floor sits a fifth of the height below the surface: values from 0 to 10 put it at -2,
      // and the lower z limit moves there too.
      const double offset = z_min - 0.2 * (z_max - z_min);
      plot::PlaneContourProps floor;
      floor.offset = offset;
      floor.mapping = mapping;
      floor.alpha = alpha_floor;
      plot::contourf_on_plane(ax, g.X, g.Y, g.Z, floor);
      if (z_max > offset) ax.set_zlim(offset, z_max);
    }
  }

  if (cross_secs) {
    for (std::size_t i = 0; i < cross_secs->size(); ++i) {
      const auto& [yv, width, label] = (*cross_secs)[i];
      // A cut follows an existing grid row, without interpolation: with y at 0, 0.25, 0.5 and so
      // on, a cut at 0.3 uses the row at 0.25. A value outside the range takes the nearest edge
      // row.
      Eigen::Index row = 0;
      (g.y - yv).abs().minCoeff(&row);  // the first nearest row
      plot::LineProps lp;
      lp.color = CUT_PALETTE[i % CUT_PALETTE.size()];
      lp.linewidth = width;
      lp.label = label;
      lp.zorder = 10;
      plot::plot3d(ax, g.X.row(row).transpose(), g.Y.row(row).transpose(), g.Z.row(row).transpose(),
                   lp);
    }
  }
  _draw_textbox(ax, params);
  return surf;
}

// Changes only the viewing angles; the expression is not evaluated again.
void PlotEngine::rotate_3d(plot::Axes3D& ax, double elev, double azim) const {
  ax.view_init(elev, azim);
}

}  // namespace veltrano
