#pragma once

// The export size and resolution chosen in the style tab ("export_width", "export_height" in
// inches, "export_dpi"); empty entries keep the figure's own size and the format's resolution.

#include <optional>
#include <string>

namespace veltrano {

class Controls;

inline constexpr double kMinExportInches = 0.5, kMaxExportInches = 100;
inline constexpr double kMinExportDpi = 20, kMaxExportDpi = 2400;
// Pixels of a PNG export (a 4-byte image of this size still fits in memory comfortably).
inline constexpr double kMaxExportPixels = 150e6;

struct ExportSize {
  std::optional<double> width_in, height_in, dpi;
};

// UserError naming the entry when one is not a number in its range, or when only one of width
// and height is given.
ExportSize read_export_size(const Controls& c);
// UserError when a raster of this size would be too large to make.
void check_export_pixels(double width_in, double height_in, double dpi);

}  // namespace veltrano
