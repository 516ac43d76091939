#pragma once

// A stand-in for the shared colour-mapping object (map + linear normalisation) until that one is
// on the main line: viridis only, with the same calls the 3D artists make of the real one, so that
// switching is a change of the alias in surface.h.

#include <QColor>
#include <QRgb>
#include <memory>
#include <string_view>

namespace veltrano::plot::interim {

class ColorMapping {
 public:
  explicit ColorMapping(std::string_view cmap = "viridis");

  double vmin() const { return vmin_; }
  double vmax() const { return vmax_; }
  bool scaled() const { return scaled_; }
  void set_clim(double vmin, double vmax);
  // Limits from the finite values; a mapping already scaled keeps its limits.
  void autoscale(const double* data, size_t n);
  double normalize(double v) const {
    const double span = vmax_ - vmin_;
    return span > 0 ? (v - vmin_) / span : (v != v ? v : 0.0);
  }
  QRgb rgba(double v, double alpha = 1) const;
  QColor color(double v, double alpha = 1) const { return QColor::fromRgba(rgba(v, alpha)); }
  unsigned revision() const { return revision_; }

 private:
  double vmin_ = 0, vmax_ = 1;
  bool scaled_ = false;
  bool reversed_ = false;
  unsigned revision_ = 0;
};

using ColorMappingPtr = std::shared_ptr<ColorMapping>;

}  // namespace veltrano::plot::interim
