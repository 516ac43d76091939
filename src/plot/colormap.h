#pragma once

// Named colour maps (compiled in, with reversed "_r" variants) and the one colour-mapping object
// (map + linear normalisation + colours for NaN and out-of-range values) that images, contours,
// quivers, streamlines, surfaces and colour bars share.

#include <QColor>
#include <QRgb>
#include <array>
#include <cmath>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plot/norms.h"

namespace veltrano::plot {

class Colormap {
 public:
  static constexpr int kSize = 256;  // samples per map
  Colormap(std::string name, const std::array<QRgb, kSize>& lut)
      : name_(std::move(name)), lut_(lut) {}

  const std::string& name() const { return name_; }
  // Colour of t in [0, 1] (clamped): the sample of the bin t falls in, as mainstream maps do.
  QRgb rgb(double t) const { return lut_[index(t)]; }
  QColor color(double t) const { return QColor::fromRgb(rgb(t)); }
  QRgb sample(int i) const { return lut_[static_cast<size_t>(i)]; }
  static int index(double t) {
    if (!(t > 0)) return 0;  // NaN too
    if (t >= 1) return kSize - 1;
    return static_cast<int>(t * kSize);
  }

 private:
  std::string name_;
  std::array<QRgb, kSize> lut_;
};

// The 20 maps in the order the style tab lists them; each also exists reversed as name + "_r".
const std::vector<std::string>& colormap_names();
// Throws PlotError("Mapa de cores desconhecido: '<name>'") for a name that is not a map.
const Colormap& get_colormap(std::string_view name);
bool is_colormap(std::string_view name);

// Map + normalisation. Values are mapped linearly from [vmin, vmax] onto the map; below vmin
// they take the under colour (default: the map's first colour), above vmax the over colour
// (default: the last), NaN the NaN colour (default: transparent). Artists and their colour bar
// hold the same object, so changing the map or the limits changes both.
class ColorMapping {
 public:
  explicit ColorMapping(std::string_view cmap = "viridis");

  const Colormap& cmap() const { return *cmap_; }
  void set_cmap(std::string_view name);  // PlotError when unknown (the mapping stays as it was)

  double vmin() const { return vmin_; }
  double vmax() const { return vmax_; }
  bool scaled() const { return scaled_; }
  // Fixed limits (PlotError unless finite); equal limits map everything to the first colour.
  void set_clim(double vmin, double vmax);
  // Limits from the finite values of data; a mapping already scaled keeps its limits (so that
  // artists sharing one mapping keep one scale). No finite value: 0 to 1.
  void autoscale(const double* data, size_t n);
  void autoscale(const std::vector<double>& v) { autoscale(v.data(), v.size()); }

  // Position of v in [vmin, vmax] as 0..1 (outside: below 0 or above 1; NaN stays NaN).
  double normalize(double v) const {
    if (!norm_.linear()) return norm_.forward(v, vmin_, vmax_);
    const double span = vmax_ - vmin_;
    return span > 0 ? (v - vmin_) / span : (std::isnan(v) ? v : 0.0);
  }
  QRgb rgba(double v, double alpha = 1) const;
  QColor color(double v, double alpha = 1) const { return QColor::fromRgba(rgba(v, alpha)); }
  // n values at once (the fast path of images and surfaces).
  void map(const double* v, size_t n, QRgb* out, double alpha = 1) const;

  QColor nan_color() const { return nan_; }
  void set_nan_color(const QColor& c) {
    nan_ = c;
    ++revision_;
  }
  std::optional<QColor> under_color() const { return under_; }
  std::optional<QColor> over_color() const { return over_; }
  void set_under_color(std::optional<QColor> c) {
    under_ = c;
    ++revision_;
  }
  void set_over_color(std::optional<QColor> c) {
    over_ = c;
    ++revision_;
  }

  // Linear unless set; a logarithmic one gives values <= 0 the NaN colour.
  const Norm& norm() const { return norm_; }
  void set_norm(const Norm& n) {
    norm_ = n;
    ++revision_;
  }

  // Bumped by every change: artists key their cached colours on it.
  unsigned revision() const { return revision_; }

 private:
  const Colormap* cmap_;
  double vmin_ = 0, vmax_ = 1;
  bool scaled_ = false;
  QColor nan_ = QColor(0, 0, 0, 0);
  std::optional<QColor> under_, over_;
  unsigned revision_ = 0;
  Norm norm_;
};

using ColorMappingPtr = std::shared_ptr<ColorMapping>;

// The mapping an artist uses: the given one as it stands (shared with other artists), or a new
// one of the named map whose limits are vmin/vmax where given and the finite range of the data
// elsewhere.
ColorMappingPtr make_mapping(ColorMappingPtr given, std::string_view cmap,
                             std::optional<double> vmin, std::optional<double> vmax,
                             const double* data, size_t n);

class Axes;
struct DataBounds;
// Grids drawn edge to edge (images, contours, streamlines) fill their axes: the directions still
// on autoscale take the grid's limits exactly, without the margins lines get.
void fit_limits_to(Axes& ax, const DataBounds& b);

// Artists whose colours come from a mapping; a colour bar can be made from any of them.
class ColorMapped {
 public:
  virtual ~ColorMapped() = default;
  virtual ColorMappingPtr color_mapping() const = 0;
  // Band edges for a bar of discrete colours (filled contours); empty for a continuous bar.
  virtual std::vector<double> colorbar_boundaries() const { return {}; }
  // Values at which a bar of lines (contour lines) draws its level marks; empty for none.
  virtual std::vector<double> colorbar_lines() const { return {}; }
};

}  // namespace veltrano::plot
