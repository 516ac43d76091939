#pragma once

// Plain 2D axes. Polar and 3D axes derive from Axes and override the drawing, the transforms and
// the decorations; artists talk to their axes only through the virtual interface below.

#include <Eigen/Core>
#include <QColor>
#include <QRectF>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "plot/artist.h"
#include "plot/legend.h"
#include "plot/line.h"
#include "plot/patches.h"
#include "plot/text.h"
#include "plot/ticker.h"
#include "plot/transforms.h"

namespace veltrano::plot {

class Figure;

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

// The limits of one direction; shared between axes that share that direction.
struct AxisLimits {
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
  bool contains_pixel(QPointF px) const { return rect_pixels().contains(px); }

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

  // Data -> figure pixels of the present limits and layout. Axes whose projection is not affine
  // (polar) return false from affine() and map points through data_to_pixels.
  virtual Transform data_transform() const;
  virtual bool affine() const { return true; }
  virtual QPointF data_to_pixels(QPointF d) const { return data_transform().map(d); }
  virtual QPointF pixels_to_data(QPointF px) const { return data_transform().inverted(px); }
  Transform transform_for(Coords c) const;
  QPointF to_pixels(QPointF p, Coords c) const;
  QPointF from_pixels(QPointF px, Coords c) const;

  // Artists. Each factory adds the artist (stable insertion order) and autoscales.
  std::shared_ptr<Line> plot(Eigen::ArrayXd x, Eigen::ArrayXd y, const LineProps& props = {});
  std::shared_ptr<Text> text(double x, double y, std::string s, const TextProps& props = {});
  std::shared_ptr<Arrow> arrow(QPointF tail, QPointF head, const ArrowProps& props = {});
  std::shared_ptr<FillBetween> fill_between(Eigen::ArrayXd x, Eigen::ArrayXd y1, Eigen::ArrayXd y2,
                                            const FillProps& props = {});
  std::shared_ptr<HLine> axhline(double y, const LineProps& props = {}, double xmin = 0,
                                 double xmax = 1);
  std::shared_ptr<ErrorBar> errorbar(Eigen::ArrayXd x, Eigen::ArrayXd y, Eigen::ArrayXd yerr,
                                     const ErrorBarProps& props = {},
                                     Eigen::ArrayXd xerr = Eigen::ArrayXd());
  void add_artist(std::shared_ptr<Artist> a);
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

  virtual void draw(RenderContext& ctx);
  // Box of the axes with its decorations (tick numbers, labels, title), in figure pixels.
  QRectF tight_rect() const;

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
  void update_limits(AxisLimits& lim, bool xdir) const;
  void draw_grid(RenderContext& ctx, const Transform& t, const std::vector<double>& xt,
                 const std::vector<double>& yt) const;
  void draw_axis(RenderContext& ctx, bool xdir, const Transform& t);
  void draw_title(RenderContext& ctx) const;
  int max_intervals(bool xdir) const;
  QColor color_or_cycle(const std::string& requested) const;
  std::vector<double> ticks_for(bool xdir) const;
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
