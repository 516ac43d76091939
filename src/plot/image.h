#pragma once

// A grid of values drawn as an image over a rectangle of data: first row at the bottom, cells
// stretched to fill the rectangle, nearest or smooth sampling. In PDF it is an embedded image.

#include <Eigen/Core>
#include <QImage>
#include <array>
#include <memory>
#include <optional>
#include <string>

#include "plot/artist.h"
#include "plot/colormap.h"

namespace veltrano::plot {

class Axes;

struct ImageProps {
  std::string cmap = "viridis";
  ColorMappingPtr mapping{};  // share this mapping (cmap, vmin and vmax are then ignored)
  std::optional<double> vmin{}, vmax{};
  std::string interpolation = "nearest";  // "nearest", or "bilinear" / "smooth"
  // x0, x1, y0, y1 of the outer edges; default: cells of size 1 centred on column/row numbers.
  std::optional<std::array<double, 4>> extent{};
  double alpha = 1;
  std::optional<double> zorder{};  // default 0
  std::string label{};
  std::optional<double> picker{};
};

class Image : public Artist, public ColorMapped {
 public:
  // z(row, col): row 0 is the bottom (y0) edge, column 0 the left (x0) edge.
  Image(Eigen::ArrayXXd z, const ImageProps& props);

  std::string kind() const override { return "image"; }
  // Colours the values again when they, the mapping or the opacity changed.
  void prepare(const PrepareContext& ctx) override;
  void draw(RenderContext& ctx) const override;
  std::optional<QRectF> extent() const override;
  bool contains(QPointF p, double tol_px) const override;
  DataBounds data_bounds() const override;
  ColorMappingPtr color_mapping() const override { return mapping_; }

  const Eigen::ArrayXXd& data() const { return z_; }
  // Replaces the values (any size); the mapping keeps its limits once set.
  void set_data(Eigen::ArrayXXd z);
  const std::array<double, 4>& image_extent() const { return ext_; }
  void set_extent(const std::array<double, 4>& e);
  bool smooth() const { return smooth_; }
  void set_interpolation(std::string_view name);
  // The value under the data point (x, y), NaN outside the image.
  double value_at(double x, double y) const;
  // The colour image of the last prepare (row 0 at the top, as images are stored).
  const QImage& rgba_image() const { return cache_; }

 private:
  QRectF pixel_rect() const;
  Eigen::ArrayXXd z_;
  std::array<double, 4> ext_{};
  ColorMappingPtr mapping_;
  bool smooth_ = false;
  QImage cache_;
  unsigned cache_rev_ = ~0u;
  double cache_alpha_ = -1;
  bool cache_dirty_ = true;
};

// Adds an image of z to ax (PlotError for an empty grid, an unknown map or bad limits).
std::shared_ptr<Image> imshow(Axes& ax, Eigen::ArrayXXd z, const ImageProps& props = {});

}  // namespace veltrano::plot
