#pragma once

// PNG at any dpi and vector PDF, each optionally cropped to the drawn content plus a margin.

#include <QImage>
#include <QString>

#include "plot/figure.h"

namespace veltrano::plot {

struct ExportOptions {
  double dpi = 0;           // 0: the figure's dpi
  bool tight = false;       // crop to the drawn content
  double pad_inches = 0.1;  // margin around the content when tight
};

// The figure as an image at opts.dpi (tight: cropped).
QImage render_image(const Figure& fig, const ExportOptions& opts = {});
// PNG bytes of an image (8-bit RGB, or RGBA when it has alpha), with its dpi.
QByteArray encode_png(const QImage& img);
// Both write through io::save_file (the old file stays whole on failure); PlotError with the
// Portuguese reason on failure.
void save_png(const Figure& fig, const QString& path, const ExportOptions& opts = {});
// Text stays text; opts.dpi is the resolution of raster parts (none yet).
void save_pdf(const Figure& fig, const QString& path, const ExportOptions& opts = {});

}  // namespace veltrano::plot
