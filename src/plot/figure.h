#pragma once

// The figure: size, dpi, face colour, axes in creation order, subplot grids, figure-level texts.

#include <QColor>
#include <QPainter>
#include <QSize>
#include <memory>
#include <optional>
#include <vector>

#include "plot/axes.h"

namespace veltrano::plot {

struct SubplotParams {
  double left = 0.125, right = 0.9, bottom = 0.11, top = 0.88;
  double wspace = 0.2;  // horizontal gap, as a fraction of the mean panel width
  double hspace = 0.2;  // vertical gap, as a fraction of the mean panel height
  // Margins no caller has set keep at least room for tick numbers and axis labels in a small
  // figure; one set by subplots_adjust is taken as given.
  bool left_set = false, right_set = false, bottom_set = false, top_set = false;
};

struct SubplotsOptions {
  bool sharex = false;
  bool sharey = false;
  std::vector<double> height_ratios{};  // one per row (empty: equal)
  std::vector<double> width_ratios{};   // one per column (empty: equal)
  std::optional<double> wspace{}, hspace{};
};

class Figure {
 public:
  explicit Figure(double width_in = 10, double height_in = 7, double dpi = 100);
  ~Figure();
  Figure(const Figure&) = delete;
  Figure& operator=(const Figure&) = delete;

  double width_inches() const { return w_in_; }
  double height_inches() const { return h_in_; }
  void set_size_inches(double w, double h);
  double dpi() const { return dpi_; }
  void set_dpi(double dpi);
  // Size in pixels at the figure's dpi.
  QSize pixel_size() const;
  QSizeF pixel_sizef() const { return {w_in_ * dpi_, h_in_ * dpi_}; }

  QColor facecolor() const { return face_; }
  void set_facecolor(const QColor& c) { face_ = c; }
  void set_facecolor(std::string_view c);
  void set_facecolor(const char* c) { set_facecolor(std::string_view(c)); }

  // A new axes of a kind (Axes, PolarAxes, Axes3D: any made from the figure and a position) at
  // (left, bottom, width, height) in figure fractions.
  template <class AxesT = Axes>
  std::shared_ptr<AxesT> add_axes(QRectF rect) {
    auto ax = std::make_shared<AxesT>(this, rect);
    add_axes(std::shared_ptr<Axes>(ax));
    return ax;
  }
  // Adds axes made by the caller with this figure.
  std::shared_ptr<Axes> add_axes(std::shared_ptr<Axes> ax);
  // The same in cell `index` (1-based, row by row) of an nrows x ncols grid.
  template <class AxesT = Axes>
  std::shared_ptr<AxesT> add_subplot(int nrows = 1, int ncols = 1, int index = 1) {
    const Axes::GridSpot spot = grid_spot(nrows, ncols, index);
    auto ax = add_axes<AxesT>(grid_cell(spot));
    ax->set_grid_spot(spot);
    return ax;
  }
  // The whole grid, row by row. Shared x numbers only the bottom row, shared y the left column.
  std::vector<std::shared_ptr<Axes>> subplots(int nrows, int ncols,
                                              const SubplotsOptions& opts = {});
  // Axes in creation order.
  const std::vector<std::shared_ptr<Axes>>& axes() const { return axes_; }
  std::shared_ptr<Axes> first_axes() const { return axes_.empty() ? nullptr : axes_.front(); }
  std::shared_ptr<Axes> last_axes() const { return axes_.empty() ? nullptr : axes_.back(); }
  void remove_axes(Axes* ax);
  // The topmost axes whose box holds the figure pixel (last created first).
  std::shared_ptr<Axes> axes_at(QPointF px) const;
  // Every axes that holds the figure pixel, topmost first (an axes and its twins, insets).
  std::vector<std::shared_ptr<Axes>> axes_under(QPointF px) const;
  std::shared_ptr<Axes> shared_from(const Axes* ax) const;

  SubplotParams& subplot_params() { return params_; }
  const SubplotParams& subplot_params() const { return params_; }
  void subplots_adjust(std::optional<double> left, std::optional<double> right = {},
                       std::optional<double> bottom = {}, std::optional<double> top = {},
                       std::optional<double> wspace = {}, std::optional<double> hspace = {});
  // Position of a grid cell in figure fractions, under the present subplot parameters.
  QRectF grid_cell(const Axes::GridSpot& spot) const;
  // The spot of cell `index` (1-based, row by row) of an nrows x ncols grid; refuses a bad one.
  static Axes::GridSpot grid_spot(int nrows, int ncols, int index);

  // Artists placed on the figure itself (text(fig, ...) makes texts here).
  void add_artist(std::shared_ptr<Artist> a);
  void remove_artist(Artist* a);
  const std::vector<std::shared_ptr<Artist>>& artists() const { return artists_; }

  // Removes every axes and artist; size, dpi and face colour stay.
  void clear();

  // Paints the figure in figure pixels (the painter may be scaled for other resolutions).
  // Returns the union of what was painted (for the tight bounding box).
  QRectF render(QPainter& p, bool paint_background = true) const;
  // The drawn content's box in figure pixels.
  QRectF tight_bbox() const;

  // Counter bumped by changes that need a relayout (size, dpi, axes added or removed).
  unsigned revision() const { return revision_; }

 private:
  friend class Axes;
  double w_in_, h_in_, dpi_;
  QColor face_ = Qt::white;
  std::vector<std::shared_ptr<Axes>> axes_;
  std::vector<std::shared_ptr<Artist>> artists_;
  SubplotParams params_;
  unsigned revision_ = 0;
};

}  // namespace veltrano::plot
