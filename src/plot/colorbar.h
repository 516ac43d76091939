#pragma once

// Colour bars: a real axes of the figure beside a parent axes, taking its room from the parent,
// showing the shared colour mapping of an artist (continuous, or the bands of filled contours)
// with ticks and a label of its own.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "plot/axes.h"
#include "plot/colormap.h"

namespace veltrano::plot {

struct ColorbarProps {
  // "vertical" (beside the parent, at its right) or "horizontal" (below it); PlotError otherwise.
  std::string orientation = "vertical";
  double fraction = 0.15;  // of the parent's width (height, horizontal) given to the bar's slot
  // Of the parent's width between parent and bar; default 0.05, below the parent 0.15 (room for
  // its x numbers and label).
  std::optional<double> pad{};
  double shrink = 1.0;     // bar length as a fraction of the parent's height (width, horizontal)
  double aspect = 20;      // bar length / bar thickness
  std::string label{};
  double labelsize = 10;  // points, of the label
  // Points, of the tick numbers; by default those of the parent's numbers, at every drawing.
  std::optional<double> ticksize{};
};

// The axes of a colour bar. Its value axis (y, or x for a horizontal bar) follows the mapping (or
// the band edges) at every drawing; it is otherwise plain axes: texts and arrows can be added to
// it.
class ColorbarAxes : public Axes {
 public:
  ColorbarAxes(Figure* fig, QRectF position, ColorMappingPtr mapping,
               std::vector<double> boundaries, Axes* parent, bool horizontal = false);
  std::string name() const override { return "colorbar"; }
  void prepare(const PrepareContext& ctx) override;
  // Its value axis follows the mapping: navigation would be undone at the next drawing.
  bool can_pan() const override { return false; }
  bool can_zoom() const override { return false; }

  const ColorMappingPtr& mapping() const { return mapping_; }
  const std::vector<double>& boundaries() const { return bounds_; }
  Axes* parent_axes() const { return parent_; }
  // Whether the values run across (x) rather than up (y).
  bool horizontal() const { return horizontal_; }
  void set_label(std::string text, double fontsize = 10) {
    if (horizontal_)
      set_xlabel(std::move(text), fontsize);
    else
      set_ylabel(std::move(text), fontsize);
  }
  // Limits of the value axis from the mapping or the band edges (each drawing's prepare too).
  void sync_limits();
  // Whether its tick numbers take the parent's size at every drawing (until set explicitly).
  void set_ticks_follow_parent(bool on) { follow_ticks_ = on; }

 private:
  ColorMappingPtr mapping_;
  std::vector<double> bounds_;
  Axes* parent_;
  bool follow_ticks_ = false;
  bool horizontal_ = false;
};

// The colour strip inside a colour bar's axes.
class ColorbarStrip : public Artist {
 public:
  ColorbarStrip(ColorMappingPtr mapping, std::vector<double> boundaries);
  std::string kind() const override { return "colorbar"; }
  void draw(RenderContext& ctx) const override;
  std::optional<QRectF> extent() const override;

 private:
  ColorMappingPtr mapping_;
  std::vector<double> bounds_;
};

// A colour bar for a colour-mapped artist (image, contour set, quiver, streamlines, surface) beside
// parent (and its twins), which shrinks to make room. PlotError when the artist has no mapping
// or the parent belongs to no figure.
std::shared_ptr<ColorbarAxes> colorbar(Axes& parent, const Artist& mappable,
                                       const ColorbarProps& props = {});
std::shared_ptr<ColorbarAxes> colorbar(Axes& parent, ColorMappingPtr mapping,
                                       const ColorbarProps& props = {},
                                       std::vector<double> boundaries = {});

}  // namespace veltrano::plot
