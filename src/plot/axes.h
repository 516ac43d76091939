#pragma once

// Plain 2D axes. Polar and 3D axes derive from Axes and override its hooks: the data-to-pixel
// transform, the frame (clip and face), the spines, the axis decorations and the navigation
// (pan, zoom, view). The base class keeps the artist loop; artists talk to their axes only
// through the virtual interface below. Factories of artists live beside the artists
// (plot/line.h, plot/text.h, plot/patches.h, ...), not here.

#include <QColor>
#include <QPainterPath>
#include <QRectF>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "plot/artist.h"
#include "plot/legend.h"
#include "plot/ticker.h"
#include "plot/transforms.h"

namespace veltrano::plot {

class Figure;
class Line;
class Text;

enum class Side { Left, Right, Bottom, Top };

struct Spine {
  bool visible = true;
  QColor color = Qt::black;
  double linewidth = 0.8;  // points
};

// Ticks and labels of one direction.
struct AxisStyle {
  bool ticks_visible = true;
  bool labels_visible = true;  // tick numbers
  QColor tick_color = Qt::black;
  QColor label_color = Qt::black;  // tick numbers
  double labelsize = 10;           // points
  double tick_length = 3.5;        // points
  double tick_width = 0.8;         // points
  double tick_pad = 3.5;           // points between tick and number
  bool ticks_out = true;
  Side side;  // where ticks and numbers go (Left/Right or Bottom/Top)
  std::optional<std::vector<double>> fixed_ticks{};
  std::optional<std::vector<std::string>> fixed_labels{};
  // Minor ticks (unlabelled, between the major ones); nullopt: shown on logarithmic directions
  // only, so that the linear look stays as it is.
  std::optional<bool> minor_visible{};
  double minor_length = 2;   // points
  double minor_width = 0.6;  // points
};

struct GridProps {
  bool on = false;
  std::string linestyle = "-";
  double alpha = 1;
  std::string color = "#b0b0b0";
  double linewidth = 0.8;
  std::string which_axis = "both";  // "x", "y" or "both"
};

// A title or axis label.
struct Caption {
  std::string text{};
  double fontsize = 10;
  double pad = 4;  // points between the axes (or tick numbers) and the caption
  QColor color = Qt::black;
  bool bold = false;
  std::string family{};
};

// The navigation state of an axes, opaque to the tools that keep it (2D: x0, x1, y0, y1).
struct ViewState {
  std::vector<double> values;
  bool operator==(const ViewState&) const = default;
};

// How values of a direction are laid out: evenly, or evenly in their logarithm.
enum class Scale { Linear, Log };

// The limits of one direction; shared between axes that share that direction.
struct AxisLimits {
  Scale scale = Scale::Linear;
  double lo = 0, hi = 1;
  bool autoscale = true;
  bool valid = false;  // lo/hi reflect the data (autoscale) or the caller
  double margin = 0.05;
  std::vector<class Axes*> members;
};

class Axes {
 public:
  Axes(Figure* fig, QRectF position);
  virtual ~Axes();
  Axes(const Axes&) = delete;
  Axes& operator=(const Axes&) = delete;

  // "rectilinear" here; "polar" and "3d" later.
  virtual std::string name() const { return "rectilinear"; }
  Figure* figure() const { return figure_; }

  // Position in figure fractions as QRectF(left, bottom, width, height): y() is the bottom edge
  // (QRectF::top() therefore returns the bottom fraction).
  QRectF position() const;
  void set_position(QRectF frac);
  // The plotting box in figure pixels (after box aspect).
  virtual QRectF rect_pixels() const;
  // Whether the figure pixel is in the plotting area (the frame).
  virtual bool contains_pixel(QPointF px) const { return rect_pixels().contains(px); }

  // Limits. Setting them switches autoscale off for that direction; equal limits widen, NaN or
  // infinite limits are a PlotError.
  std::pair<double, double> get_xlim() const;
  std::pair<double, double> get_ylim() const;
  void set_xlim(double lo, double hi);
  void set_ylim(double lo, double hi);
  void set_autoscale(bool on);  // both directions
  void set_autoscalex(bool on);
  void set_autoscaley(bool on);
  bool autoscalex() const { return xlim_->autoscale; }
  bool autoscaley() const { return ylim_->autoscale; }
  // Autoscale again from the artists now on the axes (as adding artists does).
  void relim();
  void set_margins(double x, double y);
  // "linear" or "log" (PlotError otherwise). A logarithmic direction autoscales over the
  // positive data, refuses limits that are not positive, shows decades and draws values that
  // are not positive as missing. Shared directions share their scale.
  void set_xscale(std::string_view name);
  void set_yscale(std::string_view name);
  Scale xscale() const { return xlim_->scale; }
  Scale yscale() const { return ylim_->scale; }
  // A value in the units the direction is laid out in (its log10 on a logarithmic direction,
  // NaN for values that are not positive there), and back.
  double to_scale(double v, bool xdir) const;
  double from_scale(double s, bool xdir) const;

  // Data -> figure pixels of the present limits and layout. Axes whose projection is not affine
  // (polar, logarithmic directions) return false from affine() and map points through
  // data_to_pixels; data_transform() is then the affine part, in the scaled units.
  virtual Transform data_transform() const;
  virtual bool affine() const {
    return xlim_->scale == Scale::Linear && ylim_->scale == Scale::Linear;
  }
  virtual QPointF data_to_pixels(QPointF d) const;
  virtual QPointF pixels_to_data(QPointF px) const;
  // Into how many straight pieces a line joining two data points is cut so that it follows the
  // projection (polar axes: arcs where the angle changes); 1 where lines stay straight.
  virtual int segment_pieces(QPointF, QPointF) const { return 1; }
  // How artists map many data points at once when affine() is false: here the affine part
  // after the logarithms of the logarithmic directions, or, for a kind of axes with its own
  // projection (linear scales but not affine), point by point through data_to_pixels. A kind
  // whose projection is not separable and that allows logarithmic scales overrides this.
  virtual PointMap data_point_map() const;
  Transform transform_for(Coords c) const;
  QPointF to_pixels(QPointF p, Coords c) const;
  QPointF from_pixels(QPointF px, Coords c) const;

  // Artists, in stable insertion order; adding one autoscales. The factories beside each artist
  // (plot(ax, ...), text(ax, ...), ...) make the artist and add it here.
  void add_artist(std::shared_ptr<Artist> a);
  // The colour of a new artist: the requested one (PlotError when unknown) or the cycle's next.
  QColor color_or_cycle(const std::string& requested) const;
  // Adds an artist coloured by color_or_cycle(requested); the cycle moves on only now, once
  // the artist exists (a refused artist leaves it alone).
  template <class A>
  std::shared_ptr<A> add_cycled(std::shared_ptr<A> a, const std::string& requested) {
    if (requested.empty()) ++color_index_;
    add_artist(a);
    return a;
  }
  // Removes a from the axes (no-op when it is not here).
  void remove_artist(Artist* a);
  const std::vector<std::shared_ptr<Artist>>& artists() const { return artists_; }
  std::vector<std::shared_ptr<Line>> lines() const;
  std::vector<std::shared_ptr<Text>> texts() const;
  void clear_lines();  // removes every Line
  // Artists in drawing order: by z order, ties in insertion order.
  std::vector<Artist*> draw_order() const;
  QColor next_color();

  // Legend from the labelled artists (in insertion order), or from given handles and labels.
  std::shared_ptr<Legend> legend(const LegendProps& props = {});
  std::shared_ptr<Legend> legend(std::vector<std::shared_ptr<Artist>> handles,
                                 std::vector<std::string> labels, const LegendProps& props = {});
  std::shared_ptr<Legend> get_legend() const { return legend_; }
  void remove_legend();
  std::vector<std::shared_ptr<Artist>> legend_handles() const;

  // Decorations.
  void set_title(std::string t, double fontsize = 12, double pad = 6);
  void set_xlabel(std::string t, double fontsize = 10, double pad = 4);
  void set_ylabel(std::string t, double fontsize = 10, double pad = 4);
  Caption& title() { return title_; }
  Caption& xlabel() { return xlabel_; }
  Caption& ylabel() { return ylabel_; }
  const Caption& title() const { return title_; }
  const Caption& xlabel() const { return xlabel_; }
  const Caption& ylabel() const { return ylabel_; }
  AxisStyle& xaxis() { return xaxis_; }
  AxisStyle& yaxis() { return yaxis_; }
  const AxisStyle& xaxis() const { return xaxis_; }
  const AxisStyle& yaxis() const { return yaxis_; }
  // Both directions at once (tick colour, number size, tick length).
  void tick_params(std::optional<QColor> color, std::optional<double> labelsize = {},
                   std::optional<double> length = {});
  Spine& spine(Side s) { return spines_[static_cast<int>(s)]; }
  const Spine& spine(Side s) const { return spines_[static_cast<int>(s)]; }
  void grid(bool on, const GridProps& props = {});
  const GridProps& grid_props() const { return grid_; }
  QColor facecolor() const { return face_; }
  void set_facecolor(const QColor& c) { face_ = c; }
  void set_facecolor(std::string_view c);
  void set_facecolor(const char* c) { set_facecolor(std::string_view(c)); }
  // Height / width of the plotting box (1 for a square box); nullopt fills the position.
  void set_box_aspect(std::optional<double> ratio) { box_aspect_ = ratio; }
  std::optional<double> box_aspect() const { return box_aspect_; }

  // The tick positions and labels the axes draw now.
  std::vector<double> xticks() const;
  std::vector<double> yticks() const;
  TickLabels xtick_labels() const;
  TickLabels ytick_labels() const;
  // Minor ticks drawn now (none while the major ticks are fixed or minor ticks are off).
  std::vector<double> xminorticks() const { return minor_ticks_for(true); }
  std::vector<double> yminorticks() const { return minor_ticks_for(false); }
  // Both directions at once.
  void minorticks_on() { xaxis_.minor_visible = yaxis_.minor_visible = true; }
  void minorticks_off() { xaxis_.minor_visible = yaxis_.minor_visible = false; }
  void set_xticks(std::vector<double> t) { xaxis_.fixed_ticks = std::move(t); }
  void set_yticks(std::vector<double> t) { yaxis_.fixed_ticks = std::move(t); }
  // Texts for the fixed ticks (one per tick, in order), e.g. category names.
  void set_xticklabels(std::vector<std::string> l) { xaxis_.fixed_labels = std::move(l); }
  void set_yticklabels(std::vector<std::string> l) { yaxis_.fixed_labels = std::move(l); }

  // Removes every artist and the legend, forgets limits, captions and styling (position, twins
  // and sharing stay); the colour cycle starts again.
  void clear();
  // Hides (or shows) the face, spines, ticks, numbers and axis labels; artists still draw.
  void set_axis_visible(bool on) { axis_on_ = on; }
  bool axis_visible() const { return axis_on_; }

  // A new axes in the same place sharing this x axis, its own y axis on the right.
  std::shared_ptr<Axes> twinx();
  bool is_twin() const { return twin_of_ != nullptr; }
  Axes* twin_of() const { return twin_of_; }
  void sharex(Axes& other);
  void sharey(Axes& other);
  bool shares_x_with(const Axes& o) const { return xlim_ == o.xlim_; }
  bool shares_y_with(const Axes& o) const { return ylim_ == o.ylim_; }

  // Drawing in two phases (plot/render.h): prepare() lets every artist work out what this
  // drawing needs; draw() then paints face, artists (clipped to the frame, grid among them at
  // z order 1.5), spines, axis decorations and title, through the hooks below.
  virtual void prepare(const PrepareContext& ctx);
  virtual void draw(RenderContext& ctx) const;

  // Navigation: the toolbar's tools call these, each axes kind answers in its own way (polar
  // turns its radius, 3D rotates). The 2D axes pan and zoom their limits.
  virtual ViewState view() const;
  virtual void set_view(const ViewState& v);
  // The pointer moved from `from` to `to` (figure pixels) since the press, when the view was
  // `start`.
  virtual void pan(const ViewState& start, QPointF from, QPointF to);
  // Zooms the pixel box onto the whole frame; a side shorter than 5 px keeps that direction.
  virtual void zoom_to_rect(QRectF box_px);
  // Whether the navigation tools may drag this axes (pan, or what the kind makes of a drag) and
  // zoom a rectangle onto it.
  virtual bool can_pan() const { return true; }
  virtual bool can_zoom() const { return true; }

  // Box of the axes with its decorations (tick numbers, labels, title), in figure pixels.
  QRectF tight_rect();

  // Called by the figure when the axes leaves it.
  void detach();
  // Grid position when made by a subplot grid (rows, cols, row span, col span).
  struct GridSpot {
    int nrows = 1, ncols = 1, row0 = 0, row1 = 0, col0 = 0, col1 = 0;
    std::vector<double> height_ratios, width_ratios;
  };
  void set_grid_spot(std::optional<GridSpot> s) { spot_ = std::move(s); }
  const std::optional<GridSpot>& grid_spot() const { return spot_; }

 protected:
  // Drawing hooks of an axes kind.
  // Paints one artist of the loop (a kind may paint shared passes around it).
  virtual void draw_artist(RenderContext& ctx, const Artist& a) const { a.draw(ctx); }
  // The outline of the plotting area in figure pixels (2D: the box).
  virtual QPainterPath frame_path() const;
  // Clips the painter to the frame for the artists that clip.
  virtual void clip_to_frame(QPainter& p) const;
  virtual void draw_face(RenderContext& ctx) const;
  virtual void draw_grid(RenderContext& ctx) const;
  virtual void draw_spines(RenderContext& ctx) const;
  // Ticks, tick numbers and axis labels.
  virtual void draw_decorations(RenderContext& ctx) const;
  virtual void draw_title(RenderContext& ctx) const;

  void update_limits(AxisLimits& lim, bool xdir) const;
  void set_scale(AxisLimits& lim, std::string_view name);
  void set_limits(AxisLimits& lim, double lo, double hi);
  // Pixel coordinate (x or y) of a value of the direction.
  double axis_pixel(double v, bool xdir, const Transform& t) const;
  void draw_axis(RenderContext& ctx, bool xdir, const Transform& t) const;
  int max_intervals(bool xdir) const;
  std::vector<double> ticks_for(bool xdir) const;
  std::vector<double> minor_ticks_for(bool xdir) const;
  double ticklabel_extent(bool xdir, double dpi) const;

  Figure* figure_;
  QRectF pos_;
  std::optional<GridSpot> spot_;
  std::shared_ptr<AxisLimits> xlim_, ylim_;
  std::vector<std::shared_ptr<Artist>> artists_;
  std::shared_ptr<Legend> legend_;
  Caption title_, xlabel_, ylabel_;
  AxisStyle xaxis_, yaxis_;
  Spine spines_[4];
  GridProps grid_;
  QColor face_ = Qt::white;
  std::optional<double> box_aspect_;
  Axes* twin_of_ = nullptr;
  size_t color_index_ = 0;
  bool axis_on_ = true;
};

}  // namespace veltrano::plot
