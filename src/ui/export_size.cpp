/*
 * Turns the export entries into optional numbers and limits the raster they lead to. Each entry is
 * read on its own, then width and height are checked as a pair. The pixel check is a separate call
 * on plain numbers, so empty entries must be resolved before it.
 */
#include "ui/export_size.h"

#include <QString>
#include <cmath>
#include <cstdio>

#include "core/user_error.h"
#include "ui/controls.h"

namespace veltrano {

namespace {

std::string number_text(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", v);
  return buf;
}

std::optional<double> read_entry(const Controls& c, const char* name, const char* caption,
                                 double lo, double hi, const char* unit) {
  const QString t = c.qtext(name).trimmed();
  if (t.isEmpty()) return std::nullopt;
  double v;
  // The range test is negated so that NaN, which fails both comparisons, is rejected too.
  if (!parse_double(t, v) || !(v >= lo && v <= hi))
    throw UserError(std::string("Exportação: ") + caption + " '" + t.toStdString() +
                    "' não serve; use um número de " + number_text(lo) + " a " + number_text(hi) +
                    " " + unit + " (vazio: automático).");
  return v;
}

}  // namespace

ExportSize read_export_size(const Controls& c) {
  ExportSize s;
  s.width_in =
      read_entry(c, "export_width", "a largura", kMinExportInches, kMaxExportInches, "polegadas");
  s.height_in =
      read_entry(c, "export_height", "a altura", kMinExportInches, kMaxExportInches, "polegadas");
  s.dpi = read_entry(c, "export_dpi", "a resolução", kMinExportDpi, kMaxExportDpi, "dpi");
  // The resolution may be given alone.
  if (s.width_in.has_value() != s.height_in.has_value())
    throw UserError("Exportação: dê a largura e a altura juntas, ou deixe as duas vazias.");
  return s;
}

void check_export_pixels(double width_in, double height_in, double dpi) {
  // Each side is rounded up to whole pixels: 10 × 8 inches at 300 dpi make 3000 × 2400, or 7.2
  // million.
  const double px = std::ceil(width_in * dpi) * std::ceil(height_in * dpi);
  if (px > kMaxExportPixels)
    throw UserError("Exportação: " + number_text(std::ceil(width_in * dpi)) + " × " +
                    number_text(std::ceil(height_in * dpi)) +
                    " pixels é grande demais; diminua o tamanho ou a resolução.");
}

}  // namespace veltrano
