#include "plot/export.h"

#include <QBuffer>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <array>
#include <cmath>
#include <cstring>

#include "io/save_file.h"

namespace veltrano::plot {

namespace {

void set_dpi(QImage& img, double dpi) {
  const int dpm = static_cast<int>(std::lround(dpi / 0.0254));
  img.setDotsPerMeterX(dpm);
  img.setDotsPerMeterY(dpm);
}

// The tight box in figure pixels: content plus the margin, inside the figure.
QRectF tight_rect(const QRectF& content, const Figure& fig, double pad_inches) {
  const double pad = pad_inches * fig.dpi();
  QRectF r = content.adjusted(-pad, -pad, pad, pad);
  return r;
}

void write_file(const QString& path, const QByteArray& bytes) {
  try {
    io::save_file(path, bytes);
  } catch (const io::SaveError& e) {
    throw PlotError("Não foi possível gravar o arquivo em:\n" + path.toStdString() +
                    "\n\nMotivo: " + e.what() + ".");
  }
}

}  // namespace

namespace {
void check_options(const ExportOptions& opts) {
  if (!std::isfinite(opts.dpi) || opts.dpi < 0) throw PlotError("Resolução (dpi) inválida.");
  if (!std::isfinite(opts.pad_inches)) throw PlotError("Margem de recorte inválida.");
}
}  // namespace

QImage render_image(const Figure& fig, const ExportOptions& opts) {
  check_options(opts);
  const double dpi = opts.dpi > 0 ? opts.dpi : fig.dpi();
  const double s = dpi / fig.dpi();
  const QSizeF fsz = fig.pixel_sizef();
  // The area of the figure to paint, in figure pixels: all of it, or the content plus margin
  // (measured first, so that only the cropped image is ever painted).
  QRectF area(QPointF(0, 0), fsz);
  if (opts.tight) {
    const QRectF content = fig.tight_bbox();
    if (!content.isEmpty()) area = tight_rect(content, fig, opts.pad_inches);
  }
  // Sizes in doubles first: content far outside the figure would overflow int pixel counts.
  const double left = std::floor(area.left() * s), top = std::floor(area.top() * s);
  const double wd = opts.tight ? std::ceil(area.right() * s) - left : std::round(fsz.width() * s);
  const double ht = opts.tight ? std::ceil(area.bottom() * s) - top : std::round(fsz.height() * s);
  const bool opaque = fig.facecolor().alpha() == 255;
  // Past a few hundred megapixels the allocation may fail or the encoder overflow.
  constexpr double kMaxPixels = 400e6;
  if (!(wd >= 1) || !(ht >= 1))
    throw PlotError("Não foi possível gerar a imagem: ela não teria nenhum pixel nessa resolução.");
  if (wd * ht > kMaxPixels || std::abs(left) > kMaxPixels || std::abs(top) > kMaxPixels)
    throw PlotError("Não foi possível gerar a imagem: tamanho ou resolução grande demais.");
  const QPoint origin(static_cast<int>(left), static_cast<int>(top));
  const QSize size(static_cast<int>(wd), static_cast<int>(ht));
  QImage img(size, opaque ? QImage::Format_RGB32 : QImage::Format_ARGB32_Premultiplied);
  if (img.isNull())
    throw PlotError("Não foi possível gerar a imagem: memória insuficiente para esse tamanho.");
  // Fonts are sized against the figure's dpi; the painter scales up to the export's.
  set_dpi(img, fig.dpi());
  // Beyond the figure (the margin may reach past it) the face colour continues.
  img.fill(opaque ? fig.facecolor() : QColor(Qt::transparent));
  {
    QPainter p(&img);
    p.translate(-origin);
    p.scale(s, s);
    fig.render(p);
  }
  set_dpi(img, dpi);
  return img;
}

namespace {

uint32_t crc32(const uint8_t* data, size_t n, uint32_t crc = 0) {
  static const auto table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  crc = ~crc;
  for (size_t i = 0; i < n; ++i) crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

void put32(QByteArray& out, uint32_t v) {
  const char b[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
  out.append(b, 4);
}

void chunk(QByteArray& out, const char* type, const QByteArray& data) {
  put32(out, static_cast<uint32_t>(data.size()));
  const int at = static_cast<int>(out.size());
  out.append(type, 4);
  out.append(data);
  put32(out, crc32(reinterpret_cast<const uint8_t*>(out.constData()) + at, data.size() + 4));
}

}  // namespace

// Plots are mostly flat colour: rows filtered by their difference to the row above ("Up") turn
// into runs of zeros that the fastest deflate level packs tightly, several times faster than the
// general image writer with its adaptive filters.
QByteArray encode_png(const QImage& src) {
  const bool alpha = src.hasAlphaChannel();
  const QImage img = src.convertToFormat(alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
  const int w = img.width(), h = img.height(), bpp = alpha ? 4 : 3;
  const qsizetype row = static_cast<qsizetype>(w) * bpp;
  QByteArray raw((row + 1) * h, Qt::Uninitialized);
  for (int y = 0; y < h; ++y) {
    uint8_t* dst = reinterpret_cast<uint8_t*>(raw.data()) + y * (row + 1);
    const uint8_t* cur = img.constScanLine(y);
    dst[0] = 2;  // Up
    if (y == 0) {
      std::memcpy(dst + 1, cur, static_cast<size_t>(row));
    } else {
      const uint8_t* prev = img.constScanLine(y - 1);
      for (qsizetype i = 0; i < row; ++i) dst[1 + i] = static_cast<uint8_t>(cur[i] - prev[i]);
    }
  }
  QByteArray z = qCompress(raw, 1);
  z.remove(0, 4);  // qCompress prefixes the uncompressed length; the rest is a zlib stream
  QByteArray out("\x89PNG\r\n\x1a\n", 8);
  QByteArray ihdr;
  put32(ihdr, static_cast<uint32_t>(w));
  put32(ihdr, static_cast<uint32_t>(h));
  ihdr.append(char(8)).append(char(alpha ? 6 : 2)).append(char(0)).append(char(0)).append(char(0));
  chunk(out, "IHDR", ihdr);
  QByteArray phys;
  put32(phys, static_cast<uint32_t>(img.dotsPerMeterX()));
  put32(phys, static_cast<uint32_t>(img.dotsPerMeterY()));
  phys.append(char(1));
  chunk(out, "pHYs", phys);
  chunk(out, "IDAT", z);
  chunk(out, "IEND", QByteArray());
  return out;
}

void save_png(const Figure& fig, const QString& path, const ExportOptions& opts) {
  write_file(path, encode_png(render_image(fig, opts)));
}

void save_pdf(const Figure& fig, const QString& path, const ExportOptions& opts) {
  check_options(opts);
  QRectF area(QPointF(0, 0), fig.pixel_sizef());
  if (opts.tight) {
    const QRectF content = fig.tight_bbox();
    if (!content.isEmpty()) area = tight_rect(content, fig, opts.pad_inches);
  }
  if (area.isEmpty()) throw PlotError("Não foi possível gerar o PDF: a página não teria área.");
  // The format's readers stop at 14 400 points (200 in) a side.
  if (std::max(area.width(), area.height()) / fig.dpi() > 200)
    throw PlotError("Não foi possível gerar o PDF: a página passaria de 200 polegadas por lado.");
  QByteArray bytes;
  QBuffer buf(&bytes);
  buf.open(QIODevice::WriteOnly);
  {
    QPdfWriter w(&buf);
    w.setResolution(static_cast<int>(std::lround(fig.dpi())));
    const QSizeF in(area.width() / fig.dpi(), area.height() / fig.dpi());
    w.setPageSize(QPageSize(in, QPageSize::Inch));
    w.setPageMargins(QMarginsF(0, 0, 0, 0));
    w.setCreator("VELTRANO");
    QPainter p;
    if (!p.begin(&w)) throw PlotError("Falha ao gerar o PDF.");
    p.fillRect(QRectF(QPointF(0, 0), area.size()), fig.facecolor());
    p.translate(-area.topLeft());
    fig.render(p);
    p.end();
  }
  write_file(path, bytes);
}

}  // namespace veltrano::plot
